#pragma once
// Bounds of a text geometry (internal to the geometry module).
#include "geom/primitives.h"
#include "text/type_run.h"

namespace tsr::geom::detail {

Bounds text_bounds(const TypeRun& run);

}  // namespace tsr::geom::detail
