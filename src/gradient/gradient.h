#pragma once
// Gradient stops and colours, and the two kinds the vector rasteriser cannot draw directly:
// Shape gradients (distance from the outline) and Conic gradients (angle around the start),
// rendered here into premultiplied RGBA textures or a distance field.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "document/style.h"
#include "geom/geom.h"

namespace tsr {
struct Shape;
}

namespace tsr::gradient {

// Non-finite offsets dropped, offsets clamped to 0..1, stable sort; an empty list becomes opaque
// black at 0 and 1, a single stop gets a copy at 1.
void normalize_stops(Gradient& gradient);

// The colour at t after the spread rule, interpolated with alpha weighting.
Rgba sample_color(const Gradient& gradient, float t);

// 0 at the point farthest inside the geometry, 1 on the outline, outside and on the border;
// none when the mask image cannot be made.
std::optional<std::vector<float>> shape_distance_field(const Shape& shape, const Geom& geometry,
                                                       std::uint32_t width, std::uint32_t height,
                                                       const Bounds& box);

// A parameter field for Shape gradients over `box` (absolute units).
struct ShapeField {
    std::vector<float> values;  // width × height, row-major
    Bounds box;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // Bilinear, clamped to the grid.
    float sample(float x, float y) const;
};

// The field of a Shape gradient over the shape's bounds grown by 1, at `scale` pixels per unit.
std::optional<ShapeField> shape_field(const Gradient& gradient, const Shape& shape, float scale);

// Premultiplied RGBA8 pixels and the rectangle (absolute units) they cover.
struct GradientPixels {
    std::shared_ptr<const std::vector<std::uint8_t>> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bounds rect;
};

// Shape and Conic gradients only; the bounds grown by max(padding, 1), the longer side
// 16..4096 pixels, a power of two. Cached per thread.
std::optional<GradientPixels> render_gradient_pixels(const Gradient& gradient, const Shape& shape,
                                                     float padding, float scale);

// The geometry a gradient follows: its silhouette when it has one, else the shape's own.
Geom gradient_geometry(const Gradient& gradient, const Shape& shape);

}  // namespace tsr::gradient
