#pragma once
// Shape outlines and paints as the animation samplers and writers see them.
#include <cstdint>
#include <optional>
#include <vector>

#include "document/style.h"
#include "geom/geom.h"

namespace tsr::document {

// A gradient fill copied; the two-colour shorthands as two-stop gradients (the radial one centred
// in the box); none for every other fill.
std::optional<Gradient> fill_to_gradient(const Fill& fill);

}  // namespace tsr::document
