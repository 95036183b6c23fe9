#pragma once
// Compositing rendered content and the planes of its layer-style effects onto a target.
#include <expected>
#include <span>
#include <string>

#include "document/effects.h"
#include "raster/geometry.h"
#include "raster/mask.h"
#include "raster/paint.h"
#include "raster/pixmap.h"

namespace tsr::filter {

// Equal-size source-over of premultiplied bytes, over min(lengths) / 4 pixels.
void source_over_buffers(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source);

bool is_layer_style(const Fx& fx);

}  // namespace tsr::filter

namespace tsr::appearance {

// Draws content that already carries its chained effects, with the planes of its layer-style
// effects (behind planes first, front planes after the content), onto the target.
std::expected<void, std::string> composite_with_effects(raster::Pixmap& target, raster::Pixmap content,
                                                        const FilterStack& stack, const raster::Transform& transform,
                                                        raster::BlendMode blend, bool blend_interior, float opacity,
                                                        float fill_opacity, const raster::Mask* mask);

}  // namespace tsr::appearance
