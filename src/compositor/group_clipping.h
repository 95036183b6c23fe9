#pragma once
// Clipping runs: layers clipped to a base show only where the base has coverage and blend into
// its colour; the result composites as the base layer would.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "compositor/groups.h"

namespace tsr::compositor::group_clipping {

// `indices` holds the base first, then its clipped layers.
std::expected<void, std::string> composite_clipping_run(const LayerRenderContext& context, raster::Pixmap& target,
                                                        std::span<const std::size_t> indices, std::uint32_t depth);

// Composites a rendered buffer onto the target the way the layer is composited: its effects
// (scaled by the render scale), blend mode, blend_interior, opacity and fill opacity.
std::expected<void, std::string> composite_buffer_as_layer(raster::Pixmap& target, raster::Pixmap buffer,
                                                           const Layer& layer, float render_scale);

float render_scale(const raster::Transform& transform);

}  // namespace tsr::compositor::group_clipping
