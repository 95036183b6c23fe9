// Decoding images that embed an ICC profile. Colour management holds a working lease of 64 MiB,
// so this program runs on a budget of its own, larger than the other decoding tests'.

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "deep_color/profiles.h"
#include "formats/decode_fixtures.h"

namespace tsr::testing {
namespace {

using formats::decode_image;
using formats::DecodedImage;

constexpr float k16 = 1.0f / 65535.0f;

const bool kBudgetConfigured = [] {
    PixelBudget::Options options;
    options.budget_bytes = 256 * kMiB;
    options.check_available = false;
    return PixelBudget::configure_global(std::move(options));
}();

class Decode : public BudgetReleased {
protected:
    void SetUp() override { ASSERT_TRUE(kBudgetConfigured); }
};

DecodedImage decoded(const Bytes& file) {
    auto image = decode_image(file);
    if (!image) ADD_FAILURE() << image.error();
    return std::move(image).value();
}

// A 1 × 1 version 5 BMP of (1, 2, 3) whose profile follows the pixels.
Bytes bmp_with_profile(const Bytes& profile) {
    Bytes b;
    auto u16 = [&](std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    b.insert(b.end(), {'B', 'M'});
    u32(14 + 124 + 4 + static_cast<std::uint32_t>(profile.size()));
    u32(0);
    u32(14 + 124);
    u32(124), u32(1), u32(1), u16(1), u16(24), u32(0), u32(4), u32(0), u32(0), u32(0), u32(0);
    for (int i = 0; i < 4; ++i) u32(0);  // masks
    u32(0x4D424544);                      // 'MBED'
    for (int i = 0; i < 12; ++i) u32(0);  // endpoints and gammas
    u32(4);                               // intent
    u32(124 + 4);                         // profile offset from the info header
    u32(static_cast<std::uint32_t>(profile.size()));
    u32(0);
    b.insert(b.end(), {3, 2, 1, 0});
    b.insert(b.end(), profile.begin(), profile.end());
    return b;
}

TEST_F(Decode, EmbeddedProfilesTagThePixels) {
    const Bytes linear = linear_rgb_profile();
    const Bytes rgba = {10, 20, 30, 255};
    const Bytes files[] = {
        write_png({.color_type = PNG_COLOR_TYPE_RGB, .samples = {10, 20, 30}, .icc = linear}),
        write_jpeg({.samples = {10, 20, 30}, .icc = linear}),
        write_webp(1, 1, rgba, false, linear),
        write_gif({.palette = {0, 0, 0, 10, 20, 30}, .indices = {1}, .icc = linear}),
        write_tiff({.samples = {10, 20, 30}, .icc = linear}),
    };
    for (const Bytes& file : files) {
        const formats::ImageFormat format = *formats::guess_format(file);
        SCOPED_TRACE(static_cast<int>(format));
        const DecodedImage image = decoded(file);
        EXPECT_EQ(image.icc_profile, linear);
        ASSERT_TRUE(image.pixels.native.has_value());
        EXPECT_EQ(*image.pixels.native->icc_profile, linear);
        EXPECT_EQ(image.pixels.native->depth, SampleDepth::U8);
        EXPECT_EQ(image.pixels.native->intent, 1u);
        EXPECT_FALSE(image.pixels.native->cmyk.has_value());
        const std::vector<float> samples = samples_of(image);
        ASSERT_EQ(samples.size(), 4u);
        EXPECT_EQ(samples[3], 1.0f);
        if (format != formats::ImageFormat::Jpeg) {
            // The file's values, in the profile's space.
            EXPECT_EQ(samples, (std::vector<float>{10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1}));
            // Shown through the linear profile: dark linear values encode far brighter.
            const Bytes shown = rgba_of(image);
            EXPECT_GT(shown[0], 50);
            EXPECT_GT(shown[2], shown[1]);
            EXPECT_EQ(shown[3], 255);
        }
    }

    // Deep samples keep their depth and values and take the profile too.
    const DecodedImage deep = decoded(write_png(
        {.color_type = PNG_COLOR_TYPE_RGB, .bit_depth = 16, .samples = u16_bytes({0, 65535, 32768}), .icc = linear}));
    EXPECT_EQ(deep.pixels.native->depth, SampleDepth::U16);
    EXPECT_EQ(samples_of(deep), (std::vector<float>{0, 1, 32768 * k16, 1}));
    EXPECT_EQ(*deep.pixels.native->icc_profile, linear);

    // Without a profile the pixels stay plain.
    EXPECT_FALSE(decoded(write_png({.color_type = PNG_COLOR_TYPE_RGB, .samples = {1, 2, 3}})).pixels.native.has_value());
}

TEST_F(Decode, ProfilesThatCannotApplyAreRefused) {
    const std::pair<Bytes, std::string> cases[] = {
        // A grey profile does not describe the RGB pixels the decoder makes.
        {write_png({.color_type = PNG_COLOR_TYPE_GRAY, .samples = {1}, .icc = fake_icc_profile("GRAY")}),
         "Embedded ICC profile is invalid or does not match the document color model"},
        // A well-formed header without any colour tags.
        {write_png({.color_type = PNG_COLOR_TYPE_RGB, .samples = {1, 2, 3}, .icc = fake_icc_profile("RGB ")}),
         "The ICC profile lacks the requested color transform"},
    };
    for (const auto& [file, text] : cases) EXPECT_EQ(error_of(decode_image(file)), text);
}

TEST_F(Decode, BmpProfileIsKept) {
    // sRGB itself, so the display pixels come back as stored.
    const Bytes profile = srgb_profile();
    const DecodedImage image = decoded(bmp_with_profile(profile));
    EXPECT_EQ(image.icc_profile, profile);
    EXPECT_EQ(*image.pixels.native->icc_profile, profile);
    EXPECT_EQ(rgba_of(image), (Bytes{1, 2, 3, 255}));
}

// Pixels tagged with a profile hold leases for their float samples and the profile bytes besides
// the display pixels (shared lists count as reserved, not in use); every lease of the decode
// itself is gone.
TEST_F(Decode, TaggedPixelsHoldTheirSamplesAndProfile) {
    const Bytes profile = linear_rgb_profile();
    const DecodedImage tagged = decoded(write_png(
        {.width = 16, .height = 16, .color_type = PNG_COLOR_TYPE_RGB, .samples = Bytes(16 * 16 * 3, 9), .icc = profile}));
    const std::uint64_t held = 16 * 16 * 4 + 16 * 16 * 4 * 4 + profile.size();
    EXPECT_EQ(budget_totals(), (BudgetTotals{held, 16 * 16 * 4}));
}

TEST_F(Decode, DamagedProfileFilesNeverCrash) {
    const Bytes files[] = {
        write_png({.width = 3, .height = 3, .color_type = PNG_COLOR_TYPE_RGBA, .bit_depth = 16,
                   .samples = Bytes(3 * 3 * 8, 77), .icc = linear_rgb_profile()}),
        write_webp(2, 2, Bytes(16, 90), true, srgb_profile()),
        bmp_with_profile(srgb_profile()),
    };
    for (const Bytes& file : files) {
        ASSERT_TRUE(decode_image(file).has_value()) << error_of(decode_image(file));
        for (std::size_t keep = 0; keep < file.size(); keep += 7) {
            const auto result = decode_image(std::span(file).first(keep));
            EXPECT_TRUE(result || !result.error().empty());
        }
        for (std::size_t at = 0; at < file.size(); at += 5) {
            Bytes bad = file;
            bad[at] ^= 0x5A;
            const auto result = decode_image(bad);
            EXPECT_TRUE(result || !result.error().empty());
        }
    }
}

}  // namespace
}  // namespace tsr::testing
