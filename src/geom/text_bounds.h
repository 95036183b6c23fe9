#pragma once
// Bounds of a text geometry.
#include <optional>

#include "geom/primitives.h"
#include "text/type_run.h"

namespace tsr::text_geometry {

// The box of the text frame (the origin with an ascent of 0.85 times the size above the
// baseline, through the object matrix when one is set); none for text without a frame.
std::optional<Bounds> text_frame_bounds(const TypeRun& run);

}  // namespace tsr::text_geometry

namespace tsr::geom::detail {

Bounds text_bounds(const TypeRun& run);

}  // namespace tsr::geom::detail
