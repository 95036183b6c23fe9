#pragma once
// Shape masks in target pixels: the mask image placed over the shape and read as luminance,
// kept per thread while the image, target size and placement stay the same.
#include <cstdint>
#include <expected>
#include <string>

#include "raster/geometry.h"
#include "raster/mask.h"
#include "raster/pixmap.h"

namespace tsr {
struct Shape;
}

namespace tsr::compositor {

inline constexpr std::uint64_t kShapeMaskCacheBytes = 33'554'432;
inline constexpr std::size_t kShapeMaskCacheEntries = 256;

// The map from the mask's pixel grid onto the shape's geometry bounds (each side at least
// 1e-6), turned by the shape's rotation about the bounds' centre.
raster::Transform shape_mask_grid_transform(const Shape& shape);

// Rec. 709 luminance of the unpremultiplied colour times alpha, rounded.
std::expected<raster::Mask, std::string> luminance_mask(const raster::Pixmap& pixmap);

struct ShapeMaskCacheStats {
    std::size_t entries = 0;
    std::uint64_t total_cost = 0;
    std::uint64_t renders = 0;  // masks resampled, stored or not
};
ShapeMaskCacheStats shape_mask_cache_stats();

}  // namespace tsr::compositor
