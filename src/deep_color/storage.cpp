#include "deep_color/storage.h"

namespace tsr::deep_color {

std::expected<std::uint64_t, std::string> checked_pixel_buffer_len(std::uint32_t width,
                                                                   std::uint32_t height,
                                                                   std::uint64_t per_pixel) {
    if (width == 0 || height == 0) {
        return std::unexpected(std::string("Pixel dimensions must be positive"));
    }
    const unsigned __int128 product =
        static_cast<unsigned __int128>(std::uint64_t{width} * height) * per_pixel;
    if ((product >> 64) != 0 || static_cast<std::uint64_t>(product) >= (std::uint64_t{1} << 61)) {
        return std::unexpected(std::string("Pixel dimensions overflow addressable memory"));
    }
    return static_cast<std::uint64_t>(product);
}

}  // namespace tsr::deep_color
