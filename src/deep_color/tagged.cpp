#include "deep_color/tagged.h"

#include <png.h>

#include <algorithm>
#include <cmath>

namespace tsr::tagged {

std::expected<std::vector<std::uint8_t>, std::string> encode_gray_png(std::uint32_t width, std::uint32_t height,
                                                                      std::span<const std::uint8_t> premultiplied) {
    const std::size_t n = std::size_t{width} * height;
    if (width == 0 || height == 0 || premultiplied.size() < n * 4) {
        return std::unexpected(std::string("Invalid grey PNG image"));
    }
    std::vector<std::uint8_t> pairs(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t v = premultiplied[i * 4], a = premultiplied[i * 4 + 3];
        std::uint8_t grey = v;
        if (a == 0) {
            grey = 0;
        } else if (a != 255) {
            const double g = std::floor(v / (a / 255.0) + 0.5);
            grey = static_cast<std::uint8_t>(std::clamp(g, 0.0, 255.0));
        }
        pairs[i * 2] = grey;
        pairs[i * 2 + 1] = a;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_GA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pairs.data(), 0, nullptr)) {
        std::string text = image.message;
        png_image_free(&image);
        return std::unexpected(text);
    }
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pairs.data(), 0, nullptr)) {
        std::string text = image.message;
        png_image_free(&image);
        return std::unexpected(text);
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace tsr::tagged
