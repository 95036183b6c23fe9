#include "deep_color/tagged.h"

#include <gtest/gtest.h>
#include <png.h>

namespace tsr::tagged {
namespace {

// The (grey, alpha) pairs of a grey-with-alpha PNG, read back with libpng.
std::vector<std::uint8_t> read_pairs(const std::vector<std::uint8_t>& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_GA));
    image.format = PNG_FORMAT_GA;
    std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    return out;
}

TEST(GrayPng, FirstChannelUnpremultiplied) {
    // Transparent; opaque (200, 10, 10); half-covered 100 (premultiplied) at alpha 128.
    const std::vector<std::uint8_t> image = {0, 0, 0, 0, 200, 10, 10, 255, 100, 7, 7, 128};
    auto png = encode_gray_png(3, 1, image);
    ASSERT_TRUE(png) << png.error();
    // 100 / (128 / 255) + 0.5 = 199.7 → 199.
    EXPECT_EQ(read_pairs(*png), (std::vector<std::uint8_t>{0, 0, 200, 255, 199, 128}));
    EXPECT_FALSE(encode_gray_png(2, 1, image.size() > 4 ? std::span(image).first(4) : std::span(image)));
}

}  // namespace
}  // namespace tsr::tagged
