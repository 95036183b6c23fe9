#pragma once
// Paints of direct shape rendering that the compositor shares: gradient shaders laid out over a
// shape's bounding box.
#include "document/style.h"
#include "raster/paint.h"

namespace tsr::inline_ {

// The box a gradient is laid out in, in the target's coordinates.
struct GradientBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Linear from `from` to `to`; any other kind as a two-point conical gradient whose end circle
// reaches `to` along the main axis and `radial_axis` (else the main axis turned a quarter) along
// the second. Points are fractions of the box. A gradient the rasteriser rejects becomes the
// solid colour at offset 0.
raster::Shader gradient_shader(const Gradient& gradient, const GradientBox& box);

}  // namespace tsr::inline_
