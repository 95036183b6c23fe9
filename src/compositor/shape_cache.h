#pragma once
// Per-thread reuse of rendered shape rasters while a shape's geometry, paint, effects and
// placement stay the same.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "raster/pixmap.h"

namespace tsr {
struct Shape;
}

namespace tsr::compositor {

inline constexpr std::uint64_t kShapeCacheBytes = 268'435'456;
inline constexpr std::size_t kShapeCacheEntries = 256;

enum class ShapeRasterKind : std::uint8_t { Full, Content, Offscreen };

// Compared field by field, floats exactly.
struct ShapeRenderParams {
    std::optional<float> stroke_progress;
    std::optional<float> fill_progress;
    std::array<float, 6> transform{1, 0, 0, 1, 0, 0};  // shape coordinates to raster pixels
    std::uint32_t width = 0, height = 0;
    ShapeRasterKind kind = ShapeRasterKind::Full;
    friend bool operator==(const ShapeRenderParams&, const ShapeRenderParams&) = default;
};

// Renders on a miss; none when it cannot make its raster.
using ShapeRasterRenderer = std::function<std::optional<raster::Pixmap>()>;

// The stored raster when the shape and placement match it, else a fresh one, stored when the
// cache admits it. A shape without an outline is rendered every time and never stored.
std::shared_ptr<const raster::Pixmap> cached_shape_raster(const Shape& shape, const ShapeRenderParams& params,
                                                          const ShapeRasterRenderer& render);

struct ShapeCacheStats {
    std::size_t entries = 0;
    std::uint64_t total_cost = 0;
    std::uint64_t renders = 0;  // misses that ran the renderer
};
ShapeCacheStats shape_cache_stats();

}  // namespace tsr::compositor
