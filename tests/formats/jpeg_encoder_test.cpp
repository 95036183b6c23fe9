#include "formats/jpeg_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>
#include <vector>

#include "formats/decode_image.h"

namespace tsr::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Two flat colour blocks side by side: flat areas decode close to their value at high quality.
Bytes two_blocks(std::uint32_t w, std::uint32_t h) {
    Bytes rgb;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            if (x < w / 2)
                rgb.insert(rgb.end(), {200, 40, 10});
            else
                rgb.insert(rgb.end(), {20, 90, 230});
        }
    return rgb;
}

std::expected<Bytes, std::string> encoded(const Bytes& rgb, std::uint32_t w, std::uint32_t h, JpegOptions options) {
    auto output = resources::LeasedOutput::with_capacity(0);
    if (!output) return std::unexpected(output.error());
    if (auto ok = encode_jpeg(rgb, w, h, *output, options); !ok) return std::unexpected(ok.error());
    return Bytes(output->samples().begin(), output->samples().end());
}

// The JFIF APP0 segment: density unit and the two densities.
std::tuple<int, int, int> jfif_density(const Bytes& jpeg) {
    EXPECT_GE(jpeg.size(), 20u);
    EXPECT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 10), "JFIF");
    return {jpeg[13], (jpeg[14] << 8) | jpeg[15], (jpeg[16] << 8) | jpeg[17]};
}

TEST(JpegEncoder, DecodesToTheSamplesWithinTolerance) {
    const Bytes rgb = two_blocks(32, 16);
    const auto file = encoded(rgb, 32, 16, {});
    ASSERT_TRUE(file) << file.error();
    const auto decoded = decode_image(*file);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->pixels.width, 32u);
    ASSERT_EQ(decoded->pixels.height, 16u);
    const auto rgba = decoded->pixels.rgba.bytes();
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x : {0u, 7u, 8u, 24u, 31u}) {  // away from the colour edge
            const std::size_t i = y * 32 + x;
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(rgba[i * 4 + c], rgb[i * 3 + c], 3) << x << "," << y;
            ASSERT_EQ(rgba[i * 4 + 3], 255);
        }
}

TEST(JpegEncoder, DensityAndQualityLimits) {
    const Bytes rgb = two_blocks(16, 8);
    EXPECT_EQ(jfif_density(*encoded(rgb, 16, 8, {})), std::make_tuple(0, 1, 1));
    EXPECT_EQ(jfif_density(*encoded(rgb, 16, 8, {.density = 300})), std::make_tuple(1, 300, 300));

    // Quality is held to 1..100: the extremes give the bytes of the limits, which differ.
    const auto one = encoded(rgb, 16, 8, {.quality = 1});
    const auto hundred = encoded(rgb, 16, 8, {.quality = 100});
    ASSERT_TRUE(one && hundred);
    EXPECT_NE(*one, *hundred);
    EXPECT_EQ(*encoded(rgb, 16, 8, {.quality = 0}), *one);
    EXPECT_EQ(*encoded(rgb, 16, 8, {.quality = -5}), *one);
    EXPECT_EQ(*encoded(rgb, 16, 8, {.quality = 255}), *hundred);
}

TEST(JpegEncoder, Refusals) {
    const Bytes rgb = two_blocks(4, 4);
    struct Case {
        const char* name;
        std::span<const std::uint8_t> samples;
        std::uint32_t w, h;
        std::string error;
    };
    const Bytes wide(70000 * 3, 0);
    const Case cases[] = {
        {"short samples", std::span(rgb).first(rgb.size() - 1), 4, 4, "JPEG image needs width × height RGB samples"},
        {"overflowing size", rgb, 0x10000, 0x10000, "JPEG image needs width × height RGB samples"},
        {"empty", {}, 0, 4, "Empty JPEG image (DNL not supported)"},
        {"too wide", wide, 70000, 1, "Maximum supported image dimension is 65500 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto output = resources::LeasedOutput::with_capacity(0);
        ASSERT_TRUE(output);
        const auto got = encode_jpeg(c.samples, c.w, c.h, *output);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.error);
    }
}

}  // namespace
}  // namespace tsr::formats
