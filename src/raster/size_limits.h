#pragma once
// Internal to the raster module: the sizes pixmaps and masks may take.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tsr::raster::detail {

// Rows and pixel counts stay within the 32-bit offsets pixman addresses with.
inline std::optional<std::string> check_size(std::uint32_t width, std::uint32_t height,
                                             std::uint32_t bytes_per_pixel) {
    if (width == 0 || height == 0) return std::string("Pixmap size must be positive");
    constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (std::uint64_t{width} * bytes_per_pixel > kMax || height > kMax ||
        std::uint64_t{width} * height > kMax) {
        return std::string("Pixmap size is too large");
    }
    return std::nullopt;
}

}  // namespace tsr::raster::detail
