#include "deep_color/cms.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "deep_color/profiles.h"

namespace tsr::deep_color {
namespace {

std::vector<float> run(std::vector<float> in, bool cmyk, std::vector<std::uint8_t> profile,
                       bool from_profile, bool alpha, std::uint32_t intent = 1) {
    auto out = cms::transform_samples(in, cmyk, profile, from_profile, intent, alpha);
    EXPECT_TRUE(out.has_value()) << out.error();
    if (!out) return {};
    return {out->values().begin(), out->values().end()};
}

float srgb_encode(float linear) {
    return linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
}

TEST(Cms, RuntimeVersionIsTheLinkedPinnedOne) {
    EXPECT_EQ(cms::pinned_version(), cmsGetEncodedCMMversion());
    auto v = cms::runtime_version();
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(*v, cms::pinned_version());
}

TEST(Cms, RuntimeCheckPrintsOneLine) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(cms::run_color_runtime_check(out, err), 0);
    std::rewind(out);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    const std::string want = "Little CMS " + std::to_string(cms::pinned_version()) + " \u00b7 ";
    EXPECT_EQ(std::string(line).substr(0, want.size()), want);
    EXPECT_EQ(std::fgetc(err), EOF);
    std::fclose(out);
    std::fclose(err);
    EXPECT_TRUE(cms::pinned_library().has_value());
}

TEST(Cms, UntaggedFormulas) {
    struct Case {
        std::vector<float> in;
        bool cmyk, from_profile, alpha;
        std::vector<float> want;
    };
    const Case cases[] = {
        {{1, 1, 1}, true, false, false, {0, 0, 0, 0}},
        {{0, 0, 0}, true, false, false, {0, 0, 0, 1}},
        {{0.5f, 0.25f, 0}, true, false, false, {0, 0.5f, 1, 0.5f}},
        {{0.5f, 0.25f, 0, 0.3f}, true, false, true, {0, 0.5f, 1, 0.5f, 0.3f}},
        {{0, 0, 0, 1}, true, true, false, {0, 0, 0}},
        {{0.2f, 0.4f, 0, 0.5f, 0.7f}, true, true, true, {0.4f, 0.3f, 0.5f, 0.7f}},
        {{1.5f, -0.25f, 0.5f, 0.9f}, false, true, true, {1.5f, -0.25f, 0.5f, 0.9f}},
        {{}, false, false, true, {}},
    };
    for (const Case& c : cases) {
        const auto got = run(c.in, c.cmyk, {}, c.from_profile, c.alpha);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.want[i]) << i;
    }
}

TEST(Cms, UntaggedCmykRoundTripsInGamutColours) {
    const std::vector<float> rgb = {0.1f, 0.7f, 0.3f, 0.9f, 0.9f, 0.2f, 0.5f, 0.5f, 0.5f, 0.05f, 0, 1};
    const auto inks = run(rgb, true, {}, false, false);
    const auto back = run(inks, true, {}, true, false);
    ASSERT_EQ(back.size(), rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) EXPECT_NEAR(back[i], rgb[i], 1e-6f);
}

TEST(Cms, RefusesBadSamplesAndIntents) {
    const std::string bad = "Invalid ICC samples or rendering intent";
    EXPECT_EQ(cms::transform_samples(std::vector<float>(7, 0.5f), false, {}, false, 1, true).error(), bad);
    EXPECT_EQ(cms::transform_samples(std::vector<float>(4, 0.5f), false, {}, false, 4, true).error(), bad);
    EXPECT_EQ(cms::transform_samples(std::vector<float>{0, NAN, 0}, false, {}, false, 1, false).error(), bad);
    EXPECT_EQ(cms::transform_samples(std::vector<float>{0, 0, INFINITY}, false, {}, false, 1, false).error(), bad);
}

TEST(Cms, ProfileChecks) {
    const auto good = testing::srgb_profile();
    ASSERT_GE(good.size(), 128u);
    EXPECT_TRUE(cms::check_icc_profile(good, false).has_value());
    EXPECT_TRUE(cms::check_icc_profile({}, true).has_value());

    auto short_one = good;
    short_one.resize(127);
    auto size_off = good;
    size_off.push_back(0);
    auto no_signature = good;
    no_signature[36] = 'x';
    const std::vector<std::pair<std::vector<std::uint8_t>, bool>> refused = {
        {short_one, false}, {size_off, false}, {no_signature, false}, {good, true}};
    for (const auto& [profile, cmyk] : refused) {
        auto r = cms::check_icc_profile(profile, cmyk);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), kProfileInvalid);
        auto t = cms::transform_samples(std::vector<float>(cmyk ? 4 : 3, 0.5f), cmyk, profile,
                                        true, 1, false);
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error(), kProfileInvalid);
    }
}

TEST(Cms, SrgbProfileIsCloseToIdentity) {
    const std::vector<float> in = {0.2f, 0.5f, 0.8f, 0.25f, 1, 0, 0, 1};
    const auto out = run(in, false, testing::srgb_profile(), true, true);
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], in[i], 2e-3f) << i;
    EXPECT_EQ(out[3], 0.25f);  // alpha copied exactly
}

TEST(Cms, LinearProfileEncodesToSrgbAndRoundTrips) {
    const auto profile = testing::linear_rgb_profile();
    const std::vector<float> linear = {0.2140411f, 0.05f, 0.9f};
    const auto srgb = run(linear, false, profile, true, false);
    ASSERT_EQ(srgb.size(), 3u);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(srgb[c], srgb_encode(linear[c]), 3e-3f) << c;
    const auto back = run(srgb, false, profile, false, false);
    ASSERT_EQ(back.size(), 3u);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], linear[c], 2e-3f) << c;
}

TEST(Lab, SrgbToLabOfKnownColours) {
    struct Case {
        std::array<float, 3> rgb, lab;
    };
    const Case cases[] = {
        {{1, 1, 1}, {100, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}},
        {{1, 0, 0}, {53.24f, 80.09f, 67.20f}},
        {{0, 1, 0}, {87.73f, -86.18f, 83.18f}},
        {{0, 0, 1}, {32.30f, 79.19f, -107.86f}},
    };
    for (const Case& c : cases) {
        const auto lab = rgb_to_lab(c.rgb[0], c.rgb[1], c.rgb[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(lab[i], c.lab[i], 0.02f) << i;
        const auto rgb = lab_to_rgb(lab[0], lab[1], lab[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], 1e-4f) << i;
    }
}

TEST(Lab, OutOfGamutLabIsClampedPerChannel) {
    const auto rgb = lab_to_rgb(50, 200, -200);
    for (float v : rgb) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    EXPECT_EQ(rgb[1], 0.0f);
    EXPECT_NEAR(rgb[2], 1.0f, 1e-6f);
}

TEST(GrayModel, ReplacesColourByLuminance) {
    std::vector<std::uint8_t> image = {255, 0, 0, 255, 128, 0, 0, 128, 10, 20, 30, 0};
    const auto original = image;
    apply_gray_model(image, ColorModel::Rgb);
    EXPECT_EQ(image, original);
    apply_gray_model(image, ColorModel::Lab);
    EXPECT_EQ(image, original);
    apply_gray_model(image, ColorModel::Gray);
    const std::vector<std::uint8_t> want = {127, 127, 127, 255,
                                            64, 64, 64, 128,  // round(128 × 127 / 255)
                                            0, 0, 0, 0};
    EXPECT_EQ(image, want);
}

}  // namespace
}  // namespace tsr::deep_color
