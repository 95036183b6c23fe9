#pragma once
// Vector content: fill paints, the shape painter, shape rendering and vector layers.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "compositor/compositor.h"
#include "raster/mask.h"
#include "raster/paint.h"
#include "raster/path.h"

namespace tsr {
struct Shape;
struct Fill;
struct Geom;
}  // namespace tsr

namespace tsr::compositor {

// An image stretched over a rectangle (left, top, right, bottom).
struct ImageFillPaint {
    const raster::Pixmap* image = nullptr;
    FloatBounds rect{};
};

raster::Paint fill_paint(const Fill& fill, const Geom& geom, const ImageFillPaint* image = nullptr);

// The shape's outline as a rasteriser path in document units, without its own rotation, for
// callers that place the rotation themselves; none when the geometry yields no path. Drawing
// uses the kept Shape::render_path.
std::optional<raster::Path> shape_render_path(const Shape& shape);
// Bounds in document units including the shape's own rotation.
FloatBounds shape_bounds(const Shape& shape);

std::optional<FloatBounds> shape_device_bounds(const Shape& shape, const raster::Transform& transform,
                                               const LayerDisplayState& state);

void apply_display_state_to_shape(Shape& shape, const LayerDisplayState& state);

std::expected<void, std::string> paint_shape(raster::Pixmap& target, const Shape& shape,
                                             const raster::Transform& transform, raster::BlendMode op,
                                             const LayerDisplayState& state, const raster::Mask* mask,
                                             float opacity);

// The display-state matrix about the centre of the shape's bounds, and its own rotation.
raster::Transform shape_state_matrix(const Shape& shape, const LayerDisplayState& state);
raster::Transform shape_own_rotation(const Shape& shape);

std::expected<void, std::string> render_shape(raster::Pixmap& target, const Shape& shape,
                                              const raster::Transform& transform, raster::BlendMode op,
                                              const LayerDisplayState& state, const raster::Mask* mask,
                                              float opacity);

std::expected<void, std::string> render_vector_layer(raster::Pixmap& target, std::span<const Shape> shapes,
                                                     const raster::Transform& transform, raster::BlendMode op,
                                                     bool animated, float opacity, float time,
                                                     const Document& document, const DisplayStateMap& states,
                                                     std::optional<std::uint64_t> mask_owner,
                                                     const MaskSources& mask_sources);

// The canvas's light path: shapes straight onto the target, neutral state, no artwork masks.
void draw_layer_shapes_direct(raster::Pixmap& target, std::span<const Shape> shapes, const Layer& layer,
                              const raster::Transform& transform);
// The canvas's entry for one layer of any kind.
std::expected<void, std::string> composite_canvas_layer(raster::Pixmap& target, const Layer& layer,
                                                        const raster::Transform& view, const raster::Pixmap* pending,
                                                        float pending_opacity, bool animated, float time,
                                                        const DisplayStateMap& states, const Document& document,
                                                        float opacity);
// The source drawn through its transform into a new pixmap, as a luminance mask.
std::optional<raster::Mask> resample_pixmap(std::uint32_t width, std::uint32_t height, const raster::Pixmap& source,
                                            const raster::Transform& transform);

}  // namespace tsr::compositor
