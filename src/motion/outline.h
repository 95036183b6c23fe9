#pragma once
// Shape outlines and paints as the animation samplers and writers see them.
#include <cstdint>
#include <optional>
#include <vector>

#include "document/style.h"
#include "geom/geom.h"

namespace tsr {
struct Shape;
}

namespace tsr::motion {

// The outline in document coordinates, rotated with the shape about the centre of its unrotated
// bounds; a rectangle takes the shape's per-corner radii when any exceeds 0.05. `n` samples ellipses.
std::vector<geom::Polyline> flattened_outline(const Shape& shape, std::uint32_t n);

}  // namespace tsr::motion

namespace tsr::document {

// A gradient fill copied; the two-colour shorthands as two-stop gradients (the radial one centred
// in the box); none for every other fill.
std::optional<Gradient> fill_to_gradient(const Fill& fill);

}  // namespace tsr::document
