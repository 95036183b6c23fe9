#pragma once
// In-place effect kernels over premultiplied RGBA8 pixmaps; a pixmap never changes size.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "document/effects.h"
#include "raster/pixmap.h"

namespace tsr::filter {

// Applies one effect in place. Fails only when the pixel budget refuses a working buffer.
std::expected<void, std::string> apply_effect(raster::Pixmap& pixmap, const Fx& effect);
// The whole stack in place: legacy stacks item by item, others as chained effects and then their
// layer-style planes behind and in front of the content.
std::expected<void, std::string> apply_filter_stack(raster::Pixmap& pixmap, const FilterStack& stack);

void blur_rgba(raster::Pixmap& pixmap, float sigma);
void blur_alpha(raster::Pixmap& pixmap, float sigma);
void box_blur_pass(raster::Pixmap& pixmap, std::int32_t radius);
void morphology(raster::Pixmap& pixmap, bool erode, float radius);
void offset_pixels(raster::Pixmap& pixmap, float dx, float dy);
void apply_color_matrix(std::span<std::uint8_t> bytes, const std::array<float, 20>& m);
// The matrix a colour kind applies; none for other kinds.
std::optional<std::array<float, 20>> color_matrix_of(const Fx& effect);

}  // namespace tsr::filter
