#pragma once
// Document rendering: the render entry, the layer stack and per-layer compositing.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "document/blend_mode.h"
#include "geom/primitives.h"
#include "raster/geometry.h"
#include "raster/paint.h"
#include "raster/pixmap.h"

namespace tsr {
struct Document;
struct Layer;
}  // namespace tsr

namespace tsr::compositor {

struct RenderView {
    float pan_x = 0;
    float pan_y = 0;
    float zoom = 1;
};

// Strokes being painted but not yet written into the raster layer at `layer_index`.
struct PendingPixels {
    const raster::Pixmap* pixels = nullptr;
    std::size_t layer_index = 0;
    float opacity = 1;
};

// The animated state of one object at one time.
struct LayerDisplayState {
    std::optional<float> opacity_override;
    std::optional<float> stroke_progress;
    std::optional<float> fill_progress;
    std::optional<float> gradient_angle_change;
    std::optional<float> stroke_width_change;
    std::optional<float> dash_length_change;
    std::optional<float> dash_gap_change;
    std::optional<float> dash_offset_change;
    float offset_x = 0;
    float offset_y = 0;
    float rotation = 0;  // radians
    float scale = 1;
    float scale_x = 1;
    float scale_y = 1;
    std::optional<std::uint32_t> fill_color_override;
};

using DisplayStateMap = std::unordered_map<std::uint64_t, LayerDisplayState>;
using MaskSources = std::unordered_set<std::uint64_t>;

// Process-wide canvas surround colour, 0xRRGGBB.
std::uint32_t surround_color();
void set_surround_color(std::uint32_t rgb);

raster::BlendMode blend_mode_operator(BlendMode mode);

// None when the pixmap cannot be created or the layer stack fails.
std::optional<raster::Pixmap> render_to_pixmap(const Document& document, const RenderView& view,
                                               std::uint32_t width, std::uint32_t height,
                                               const PendingPixels& pending, float time,
                                               bool animated,
                                               const DisplayStateMap* overrides = nullptr);
// The outcome of the latest render_to_pixmap on this thread.
std::optional<std::string> last_render_error();

std::expected<void, std::string> render_layer_stack(raster::Pixmap& target,
                                                    const Document& document,
                                                    const raster::Transform& transform,
                                                    const PendingPixels& pending, bool animated,
                                                    float time, const DisplayStateMap& states);

// Straight-alpha RGBA8 at a document point; none over nothing or on failure.
std::optional<raster::Rgba8> sample_composite_color(const Document& document, float x, float y);

void draw_page_backgrounds(raster::Pixmap& target, const Document& document,
                           const RenderView& view);
// Opaque colour as bytes R, G, B, A from the lowest byte up.
void fill_device_rect(raster::Pixmap& target, std::uint32_t color, float x, float y, float w,
                      float h);
void fill_device_quad(raster::Pixmap& target, const raster::Point (&corners)[4],
                      std::uint32_t color);

// Per-layer compositing. Errors are texts the render reports (a layer mask or buffer that
// cannot be made fails the render rather than drawing the layer unmasked).
std::expected<void, std::string> composite_layer(raster::Pixmap& target, const Layer& layer,
                                                 const raster::Transform& view,
                                                 const raster::Pixmap* pending,
                                                 float pending_opacity, bool animated, float time,
                                                 const Document& document,
                                                 const DisplayStateMap& states,
                                                 const MaskSources& mask_sources);

std::expected<void, std::string> draw_layer_content(
    raster::Pixmap& target, const Layer& layer, const raster::Transform& transform,
    const raster::Pixmap* pending, float pending_opacity, raster::BlendMode op, float opacity,
    float time, bool animated, const Document& document, const DisplayStateMap& states,
    const MaskSources& mask_sources);

std::optional<LayerDisplayState> object_display_state(std::uint64_t id, bool animated,
                                                      const Document& document,
                                                      const DisplayStateMap* states, float time);
raster::Transform layer_transform_matrix(const LayerDisplayState& state, float cx, float cy);

struct FloatBounds {
    float left, top, right, bottom;
    friend bool operator==(const FloatBounds&, const FloatBounds&) = default;
};
std::optional<FloatBounds> transformed_rect_bounds(const FloatBounds& rect,
                                                   const raster::Transform& transform);
bool mask_outside_target(const Layer& layer, const raster::Transform& transform,
                         std::uint32_t width, std::uint32_t height);

// A document affine in the rasteriser's form (same map).
inline raster::Transform raster_transform(const AffineTransform& t) { return {t.a, t.c, t.b, t.d, t.e, t.f}; }

}  // namespace tsr::compositor
