#pragma once
// Compositing a finished layer buffer through the rectangle that holds its content.
#include <cstdint>
#include <optional>

#include "document/blend_mode.h"
#include "raster/geometry.h"
#include "raster/pixmap.h"

namespace tsr::compositor {

struct ContentBounds {
    std::int32_t left, top, right, bottom;
    friend bool operator==(const ContentBounds&, const ContentBounds&) = default;
};

std::optional<ContentBounds> content_bounds(const raster::Pixmap& buffer);

void blit_layer_buffer(raster::Pixmap& target, const raster::Pixmap& buffer,
                       const std::optional<ContentBounds>& bounds, BlendMode blend,
                       const raster::Transform& placement, float opacity);

}  // namespace tsr::compositor
