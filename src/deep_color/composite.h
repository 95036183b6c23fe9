#pragma once
// The native float compositor: per-pixel blending and sampling, the layer walk with groups,
// clipping runs and masks, and the document pass in RGB or as CMYK ink passes.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "deep_color/cms.h"
#include "deep_color/color_pixels.h"
#include "deep_color/composite/shapes.h"
#include "deep_color/storage.h"

namespace tsr::composite {

using deep_color::Pixel;

// Maps (x, y) to (sx·x + kx·y + tx, ky·x + sy·y + ty).
struct Affine {
    float sx = 1, kx = 0, ky = 0, sy = 1, tx = 0, ty = 0;
    std::optional<Affine> inverted() const;
    std::array<float, 2> map(float x, float y) const { return {sx * x + kx * y + tx, ky * x + sy * y + ty}; }
};

// The layer fields the float compositor reads; the document model is mapped onto this form.
struct FloatLayer {
    std::uint64_t id = 0;
    std::optional<std::uint64_t> parent;
    bool visible = true;
    float opacity = 1;
    float fill_opacity = 1;
    BlendMode blend = BlendMode::Normal;
    bool pass_through = false;
    bool clipped = false;
    bool is_group = false;
    bool is_vector = false;
    std::vector<FloatShape> shapes;            // vector content, in list order
    std::optional<deep_color::Raster> pixels;  // raster content
    Affine content_transform;                  // content pixels to document units
    std::optional<deep_color::Raster> mask;
    std::array<float, 2> mask_origin{0, 0};
    std::array<float, 2> mask_size{0, 0};
    bool has_effects = false;
    bool has_svg_filter = false;
    bool has_artwork_masks = false;
};

struct FloatDocument {
    float width = 0;
    float height = 0;
    bool transparent = false;
    std::vector<FloatLayer> layers;  // flat; children in list order, lowest first
    deep_color::ColorSettings color;
    bool has_motion_or_3d = false;
};

struct NativeRenderSize {
    float scale = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One float pixel per output pixel, R, G, B, A each.
struct WorkBuffer {
    std::span<float> samples;  // 4n values
    std::size_t n = 0;
    float scale = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

Pixel blend_pixel(const Pixel& backdrop, const Pixel& source, BlendMode mode, float opacity);
float layer_mask_coverage(const FloatLayer& layer, std::optional<std::array<float, 2>> mask_point,
                          float x, float y);

std::expected<void, std::string> composite_children(const FloatDocument& doc,
                                                    std::optional<std::uint64_t> parent,
                                                    const WorkBuffer& buffer, std::uint32_t depth,
                                                    const Progress& progress);
std::expected<void, std::string> composite_layer(const FloatDocument& doc, const FloatLayer& layer,
                                                 const WorkBuffer& buffer, std::uint32_t depth,
                                                 const Progress& progress);
std::expected<deep_color::Raster, std::string> composite_document(const FloatDocument& doc,
                                                                  NativeRenderSize size,
                                                                  const Progress& progress);

}  // namespace tsr::composite

namespace tsr::deep_color {

Pixel sample_bilinear(const Raster& raster, float x, float y);

// The document at an integer scale limited to 1..8.
std::expected<Raster, std::string> render_native_float(const composite::FloatDocument& doc,
                                                       std::uint32_t scale,
                                                       const composite::Progress& progress);

// The document at an export scale: each side max(1, round(side × scale)).
std::expected<Raster, std::string> render_native_float_scaled(const composite::FloatDocument& doc,
                                                              const composite::Progress& progress,
                                                              double export_scale);

}  // namespace tsr::deep_color
