#include "deep_color/color_pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "deep_color/profiles.h"

namespace tsr::deep_color {
namespace {

FloatStorage floats(std::vector<float> v) {
    auto s = FloatStorage::from_vec(std::move(v));
    EXPECT_TRUE(s.has_value());
    return *s;
}

std::vector<float> values(const FloatStorage& s) { return {s.values().begin(), s.values().end()}; }
std::vector<std::uint8_t> bytes(const ByteStorage& s) { return {s.values().begin(), s.values().end()}; }

TEST(FloatToByte, RoundsHalfAwayFromZeroAndClamps) {
    struct Case {
        float v;
        std::uint8_t want;
    };
    const Case cases[] = {{0.5f, 128}, {1.5f, 255}, {-0.2f, 0}, {0.0f, 0}, {1.0f, 255},
                          {1.0f / 255, 1}, {0.498f, 127}};
    for (const Case& c : cases) EXPECT_EQ(float_to_byte(c.v), c.want) << c.v;
}

TEST(FromFloatRgba, KeepsSamplesAndRendersData) {
    auto r = from_float_rgba(2, 1, SampleDepth::U16, floats({1.5f, -0.2f, 0.5f, 1, 0, 0, 0, 0}));
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_TRUE(r->native.has_value());
    EXPECT_EQ(values(r->native->samples), (std::vector<float>{1.5f, -0.2f, 0.5f, 1, 0, 0, 0, 0}));
    EXPECT_EQ(bytes(r->data), (std::vector<std::uint8_t>{255, 0, 128, 255, 0, 0, 0, 0}));
    EXPECT_EQ(r->native->intent, 1u);
    EXPECT_EQ(r->native->depth, SampleDepth::U16);
    EXPECT_FALSE(r->native->cmyk.has_value());
    EXPECT_TRUE(r->native->icc_profile.empty_storage());
    EXPECT_TRUE(validate_native_raster(*r).has_value());
}

TEST(FromFloatRgba, Refusals) {
    struct Case {
        std::uint32_t w, h;
        std::vector<float> samples;
        const char* error;
    };
    const Case cases[] = {
        {0, 1, {}, "Pixel dimensions must be positive"},
        {1, 1, {0, 0, 0}, "Invalid native pixel samples"},
        {1, 1, {0, NAN, 0, 1}, "Invalid native pixel samples"},
        {1, 1, {0, 0, INFINITY, 1}, "Invalid native pixel samples"},
        {1u << 30, 1u << 29, {}, "Pixel dimensions overflow addressable memory"},
    };
    for (const Case& c : cases) {
        auto r = from_float_rgba(c.w, c.h, SampleDepth::F32, floats(c.samples));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(FloatRgba, PlainRasterReadsBytesOver255) {
    auto r = raster_from_rgba(1, 2, {0, 51, 255, 128, 1, 2, 3, 4});
    ASSERT_TRUE(r.has_value());
    auto f = float_rgba(*r);
    ASSERT_TRUE(f.has_value());
    const std::vector<float> want = {0, 51 / 255.0f, 1, 128 / 255.0f, 1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 4 / 255.0f};
    EXPECT_EQ(values(*f), want);
    EXPECT_EQ(float_pixel(*r, 1), (Pixel{1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 4 / 255.0f}));
    EXPECT_EQ(float_pixel(*r, 2), (Pixel{0, 0, 0, 0}));
}

TEST(ReplaceFloatRgba, PlainRasterBecomesNativeF32) {
    auto r = raster_from_rgba(1, 1, {0, 0, 0, 255});
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(replace_float_rgba(*r, floats({0.25f, 0.5f, 2, 1})).has_value());
    ASSERT_TRUE(r->native.has_value());
    EXPECT_EQ(r->native->depth, SampleDepth::F32);
    EXPECT_EQ(r->generation, 2u);
    EXPECT_EQ(bytes(r->data), (std::vector<std::uint8_t>{64, 128, 255, 255}));
}

TEST(ReplaceFloatRgba, CmykRasterKeepsInksOfUnchangedPixels) {
    // Inks a round trip would not reproduce: both have K and colour ink together.
    const std::vector<float> inks = {0.3f, 0.2f, 0.1f, 0.4f, 1, 0.1f, 0.6f, 0.3f, 0.2f, 0.5f};
    auto r = from_cmyka(2, 1, SampleDepth::U16, floats(inks), {}, 1);
    ASSERT_TRUE(r.has_value()) << r.error();
    auto edited = values(r->native->samples);
    const std::vector<float> before = edited;
    edited[4] = 0.9f;  // second pixel's red changes
    edited[3] = 0.75f;  // first pixel's alpha changes, colour kept
    ASSERT_TRUE(replace_float_rgba(*r, floats(edited)).has_value());
    const auto stored = values(*r->native->cmyk);
    EXPECT_EQ((std::vector<float>(stored.begin(), stored.begin() + 4)),
              (std::vector<float>(inks.begin(), inks.begin() + 4)));
    EXPECT_EQ(stored[4], 0.75f);
    // The changed pixel takes the ink formula of its new colour.
    const float k = 1 - std::max({edited[4], edited[5], edited[6]});
    EXPECT_NEAR(stored[8], k, 1e-6f);
    EXPECT_NEAR(stored[5], (1 - edited[4] - k) / (1 - k), 1e-6f);
    EXPECT_EQ(stored[9], 0.5f);
    EXPECT_EQ(values(r->native->samples), edited);
    EXPECT_EQ(r->native->depth, SampleDepth::U16);
    (void)before;
}

TEST(ConvertColor, SameSettingsShareStorage) {
    auto r = from_float_rgba(1, 1, SampleDepth::F32, floats({0.1f, 0.2f, 0.3f, 1}));
    ASSERT_TRUE(r.has_value());
    auto c = convert_color(*r, ColorSettings{{}, 1, false, SampleDepth::F32});
    ASSERT_TRUE(c.has_value());
    EXPECT_TRUE(c->native->samples.shares_with(r->native->samples));
    auto bad = convert_color(*r, ColorSettings{{}, 4, false, SampleDepth::F32});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "Invalid document rendering intent");
}

TEST(ConvertColor, SameProfileOtherIntentKeepsSamples) {
    const auto profile = testing::linear_rgb_profile();
    auto r = from_float_rgba(1, 1, SampleDepth::F32, floats({0.2140411f, 0.2140411f, 0.2140411f, 1}));
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(assign_rgb_profile(*r, profile, 1).has_value());
    EXPECT_NEAR(r->data.values()[0], 128, 1);  // linear 0.214 displays as sRGB 0.5
    auto c = convert_color(*r, ColorSettings{profile, 3, false, SampleDepth::U16});
    ASSERT_TRUE(c.has_value()) << c.error();
    EXPECT_TRUE(c->native->samples.shares_with(r->native->samples));
    EXPECT_EQ(c->native->intent, 3u);
    EXPECT_EQ(c->native->depth, SampleDepth::U16);
}

TEST(ConvertColor, UntaggedToCmykAndBack) {
    auto r = from_float_rgba(1, 1, SampleDepth::F32, floats({0.5f, 0.25f, 0, 0.5f}));
    ASSERT_TRUE(r.has_value());
    auto cmyk = convert_color(*r, ColorSettings{{}, 1, true, SampleDepth::U8});
    ASSERT_TRUE(cmyk.has_value()) << cmyk.error();
    ASSERT_TRUE(cmyk->native->cmyk.has_value());
    EXPECT_EQ(values(*cmyk->native->cmyk), (std::vector<float>{0, 0.5f, 1, 0.5f, 0.5f}));
    auto rgb = convert_color(*cmyk, ColorSettings{{}, 1, false, SampleDepth::F32});
    ASSERT_TRUE(rgb.has_value());
    EXPECT_FALSE(rgb->native->cmyk.has_value());
    EXPECT_EQ(values(rgb->native->samples), (std::vector<float>{0.5f, 0.25f, 0, 0.5f}));
}

TEST(AssignRgbProfile, RefusesACmykProfileAndLeavesTheRaster) {
    auto r = from_float_rgba(1, 1, SampleDepth::F32, floats({0.1f, 0.2f, 0.3f, 1}));
    ASSERT_TRUE(r.has_value());
    auto profile = testing::srgb_profile();
    std::copy_n("CMYK", 4, profile.begin() + 16);
    const FloatStorage before = r->native->samples;
    auto ok = assign_rgb_profile(*r, profile, 1);
    ASSERT_FALSE(ok.has_value());
    EXPECT_EQ(ok.error(), kProfileInvalid);
    EXPECT_TRUE(r->native->samples.shares_with(before));
    EXPECT_TRUE(r->native->icc_profile.empty_storage());
}

TEST(NativeColor, TaggedRasterGetsProfileValues) {
    auto r = from_float_rgba(1, 1, SampleDepth::F32, floats({0, 0, 0, 1}));
    ASSERT_TRUE(r.has_value());
    auto plain = native_color(*r, 0x80FF8000u);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, (Pixel{0, 128 / 255.0f, 1, 128 / 255.0f}));
    ASSERT_TRUE(assign_rgb_profile(*r, testing::linear_rgb_profile(), 1).has_value());
    auto tagged = native_color(*r, 0xFF808080u);
    ASSERT_TRUE(tagged.has_value());
    EXPECT_NEAR((*tagged)[0], 0.2158605f, 3e-3f);  // sRGB 128/255 linearised
    EXPECT_EQ((*tagged)[3], 1.0f);
}

TEST(ValidateNativeRaster, FirstFailureWins) {
    auto make = [] {
        auto r = from_float_rgba(1, 1, SampleDepth::F32, floats({0, 0, 0, 1}));
        EXPECT_TRUE(r.has_value());
        return *r;
    };
    auto bad_profile = *ByteStorage::from_vec(std::vector<std::uint8_t>(200, 1));
    Raster intent_and_profile = make();
    intent_and_profile.native->intent = 4;
    intent_and_profile.native->icc_profile = bad_profile;
    Raster nan_sample = make();
    nan_sample.native->samples = floats({0, NAN, 0, 1});
    Raster short_samples = make();
    short_samples.native->samples = floats({0, 0, 0});
    Raster bad_inks = make();
    bad_inks.native->cmyk = floats({0, 0, 0, 0});
    Raster zero = make();
    zero.w = 0;
    struct Case {
        const Raster* raster;
        const char* error;
    };
    const Case cases[] = {
        {&intent_and_profile, "Invalid native rendering intent"},
        {&nan_sample, "Invalid native sample dimensions or values"},
        {&short_samples, "Invalid native sample dimensions or values"},
        {&bad_inks, "Invalid native CMYKA samples"},
        {&zero, "Invalid native dimensions"},
    };
    for (const Case& c : cases) {
        auto r = validate_native_raster(*c.raster);
        ASSERT_FALSE(r.has_value()) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
}

}  // namespace
}  // namespace tsr::deep_color
