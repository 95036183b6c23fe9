// Raster filters: validation, per-pixel kinds, mixing, 8-bit conversion and the box-pass blur.
#include "raster/filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tsr::raster {
namespace {

RasterFilterParams params(RasterFilterKind kind, float p0 = 0, float p1 = 0, float p2 = 0, float p3 = 0) {
    RasterFilterParams p;
    p.kind = kind;
    p.p0 = p0, p.p1 = p1, p.p2 = p2, p.p3 = p3;
    return p;
}

TEST(FilterScalarPlane, Validation) {
    const auto invert = params(RasterFilterKind::Invert);
    struct Case {
        const char* what;
        std::vector<float> samples;
        std::uint32_t w, h;
        const char* error;  // nullptr: succeeds
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"bounds pass", {0.0f, 1.0f}, 2, 1, nullptr},
        {"above one", {0.0f, 1.0000001f}, 2, 1, "Scalar coverage must be finite and between zero and one"},
        {"below zero", {-0.0000001f, 0.5f}, 2, 1, "Scalar coverage must be finite and between zero and one"},
        {"nan", {nan, 0.5f}, 2, 1, "Scalar coverage must be finite and between zero and one"},
        {"zero width", {}, 0, 1, "Pixel dimensions must be positive"},
        {"count mismatch", {0.5f}, 2, 1, "Invalid scalar filter input"},
        {"large but addressable", {}, 65536, 65536, "Invalid scalar filter input"},
    };
    for (const auto& c : cases) {
        auto out = filter_scalar_plane(c.samples, c.w, c.h, invert, {});
        if (c.error) {
            ASSERT_FALSE(out) << c.what;
            EXPECT_EQ(out.error(), c.error) << c.what;
        } else {
            ASSERT_TRUE(out) << c.what << ": " << out.error();
            EXPECT_EQ(out->samples()[0], 1.0f);
            EXPECT_EQ(out->samples()[1], 0.0f);
        }
    }
    auto bad_param = params(RasterFilterKind::Invert, std::numeric_limits<float>::infinity());
    EXPECT_EQ(filter_scalar_plane(std::vector<float>{0.5f}, 1, 1, bad_param, {}).error(), "Invalid scalar filter input");
}

TEST(FilterScalarPlane, CancelDuringValidationReturnsTheCheckText) {
    std::vector<float> samples(40000, 0.5f);
    int calls = 0;
    auto cancel = [&]() -> std::expected<void, std::string> {
        if (++calls == 2) return std::unexpected(std::string("Cancelled"));
        return {};
    };
    auto out = filter_scalar_plane(samples, 200, 200, params(RasterFilterKind::Invert), cancel);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Cancelled");
}

TEST(FilterScalarPlane, ReducesThroughGreyPixels) {
    const std::vector<float> v{0.25f, 0.8f};
    auto sepia = filter_scalar_plane(v, 2, 1, params(RasterFilterKind::Sepia), {});
    ASSERT_TRUE(sepia);
    for (int i = 0; i < 2; ++i) {
        const float x = v[i];
        const float r = 0.393f * x + 0.769f * x + 0.189f * x, g = 0.349f * x + 0.686f * x + 0.168f * x,
                    b = 0.272f * x + 0.534f * x + 0.131f * x;
        EXPECT_FLOAT_EQ(sepia->samples()[i], 0.2126f * r + 0.7152f * g + 0.0722f * b);
    }
    auto alpha = filter_scalar_plane(std::vector<float>{0.0f, 0.3f, 0.6f}, 3, 1,
                                     params(RasterFilterKind::AlphaThreshold, 0.5f), {});
    ASSERT_TRUE(alpha);
    EXPECT_EQ(std::vector<float>(alpha->samples().begin(), alpha->samples().end()), (std::vector<float>{0, 0, 1}));
    auto gray = filter_scalar_plane(v, 2, 1, params(RasterFilterKind::Grayscale), {});
    EXPECT_EQ(gray->samples()[1], 0.8f);
}

TEST(AdjustPixel, Table) {
    struct Case {
        const char* what;
        RasterFilterParams p;
        RgbaF in, out;
        std::uint32_t w = 1, h = 1;
    };
    const std::vector<Case> cases = {
        {"brightness/contrast neutral", params(RasterFilterKind::BrightnessContrast), {0.3f, 0.6f, 0.9f, 0.5f}, {0.3f, 0.6f, 0.9f, 0.5f}},
        {"contrast doubles distance", params(RasterFilterKind::BrightnessContrast, 0, 0.5f), {0.7f, 0.4f, 0.5f, 1}, {0.9f, 0.3f, 0.5f, 1}},
        {"levels collapsed range", params(RasterFilterKind::Levels, 0.2f, 0.2f, 1), {0.2f, 0.202f, 0.9f, 1}, {0, 1, 1, 1}},
        {"exposure negative colour", params(RasterFilterKind::ExposureGamma, 0, 1), {-0.5f, 0.5f, 1, 1}, {0, 0.5f, 1, 1}},
        {"hue keeps grey", params(RasterFilterKind::HueSaturation, 123), {0.4f, 0.4f, 0.4f, 1}, {0.4f, 0.4f, 0.4f, 1}},
        {"saturation -1 gives value", params(RasterFilterKind::HueSaturation, 0, -1), {0.8f, 0.2f, 0.4f, 1}, {0.8f, 0.8f, 0.8f, 1}},
        {"lightness 1 gives white", params(RasterFilterKind::HueSaturation, 0, 0, 1), {0.8f, 0.2f, 0.4f, 1}, {1, 1, 1, 1}},
        {"lightness -1 gives black", params(RasterFilterKind::HueSaturation, 0, 0, -1), {0.8f, 0.2f, 0.4f, 1}, {0, 0, 0, 1}},
        {"hue 120 turns red green", params(RasterFilterKind::HueSaturation, 120), {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"threshold at luma", params(RasterFilterKind::Threshold, 0.5f), {0.5f, 0.5f, 0.5f, 0.3f}, {1, 1, 1, 0.3f}},
        {"alpha threshold keeps transparent", params(RasterFilterKind::AlphaThreshold, 0), {0.1f, 0.2f, 0.3f, 0}, {0.1f, 0.2f, 0.3f, 0}},
        {"posterize 1.4 is two levels", params(RasterFilterKind::Posterize, 1.4f), {0.3f, 0.6f, 0.5f, 1}, {0, 1, 1, 1}},
        {"posterize 5", params(RasterFilterKind::Posterize, 5), {0.3f, 0.6f, 0.1f, 1}, {0.25f, 0.5f, 0, 1}},
        {"film grain zero", params(RasterFilterKind::FilmGrain, 0), {0.3f, 0.6f, 0.9f, 1}, {0.3f, 0.6f, 0.9f, 1}},
        {"vignette 1x1", params(RasterFilterKind::Vignette, 1, 0), {0.3f, 0.6f, 0.9f, 1}, {0.3f, 0.6f, 0.9f, 1}},
        {"solarize", params(RasterFilterKind::Solarize, 0.5f), {0.25f, 0.75f, 0.5f, 1}, {0.25f, 0.25f, 0.5f, 1}},
        {"colour balance", params(RasterFilterKind::ColorBalance, 0.2f, -0.2f, 0.4f), {0.5f, 0.5f, 0.5f, 1}, {0.6f, 0.4f, 0.7f, 1}},
        {"kind above 29 unchanged", [] { auto p = params(RasterFilterKind::Invert); p.kind = RasterFilterKind(40); return p; }(), {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"blur kind is not per pixel", params(RasterFilterKind::GaussianBlur, 5), {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f, 0.4f}},
    };
    for (const auto& c : cases) {
        const RgbaF got = adjust_pixel(c.in, c.w, c.h, c.p, 0);
        EXPECT_NEAR(got.r, c.out.r, 1e-5) << c.what;
        EXPECT_NEAR(got.g, c.out.g, 1e-5) << c.what;
        EXPECT_NEAR(got.b, c.out.b, 1e-5) << c.what;
        EXPECT_NEAR(got.a, c.out.a, 1e-6) << c.what;
    }
}

TEST(AdjustPixel, FilmGrainHashAndChromaKey) {
    // Noise of index 0 worked by hand: the hash of 0x9E3779B9.
    std::uint32_t x = 0x9E3779B9u;
    x ^= x >> 16, x *= 0x7FEB352Du, x ^= x >> 15, x *= 0x846CA68Bu, x ^= x >> 16;
    const float n = (static_cast<float>(x) / 4294967296.0f - 0.5f) * 0.2f;
    const RgbaF g = adjust_pixel({0.5f, 0.5f, 0.5f, 1}, 4, 4, params(RasterFilterKind::FilmGrain, 0.2f), 0);
    EXPECT_FLOAT_EQ(g.r, 0.5f + n);
    EXPECT_EQ(g.r, g.g);
    EXPECT_EQ(g.g, g.b);

    auto key = params(RasterFilterKind::ChromaKey, 0.1f, 0.2f, 0.5f, 1);
    key.key_color = {0, 255, 0, 255};
    EXPECT_EQ(adjust_pixel({0, 1, 0, 1}, 1, 1, key, 0).a, 0);
    const RgbaF red = adjust_pixel({1, 0, 0, 1}, 1, 1, key, 0);
    EXPECT_EQ(red.a, 1);
    EXPECT_EQ(red.g, 0);
}

TEST(MixWithSource, StrengthAndSelection) {
    const std::vector<RgbaF> src{{0, 0, 1, 0}, {0.2f, 0.4f, 0.6f, 1}};
    auto run = [&](float mix, std::optional<std::vector<float>> mask) {
        auto p = params(RasterFilterKind::Invert);
        p.mix = mix;
        std::optional<std::span<const float>> sel;
        if (mask) sel = std::span<const float>(*mask);
        return *filter_rgba_pixels(src, 2, 1, p, sel);
    };
    auto none = run(0, {});
    EXPECT_EQ(none.samples()[1], src[1]);
    auto neg = run(-1, {});
    EXPECT_EQ(neg.samples()[1], src[1]);
    auto full = run(2, {});
    EXPECT_EQ(full.samples()[1], (RgbaF{1 - 0.2f, 1 - 0.4f, 1 - 0.6f, 1})) << "the full result, exactly";

    std::vector<RgbaF> filtered{{1, 0, 0, 1}, {0, 0, 0, 0}};
    const std::vector<RgbaF> source{{0, 0, 1, 0}, {0.3f, 0.3f, 0.3f, 0}};
    const std::vector<float> half{0.5f, 0.5f};
    mix_with_source(filtered, source, 1, std::span<const float>(half));
    EXPECT_EQ(filtered[0], (RgbaF{1, 0, 0, 0.5f})) << "a transparent source brings no colour";
    EXPECT_EQ(filtered[1], (RgbaF{0.3f, 0.3f, 0.3f, 0})) << "both transparent: source colour";

    EXPECT_EQ(filter_rgba_pixels(src, 2, 1, [] { auto p = params(RasterFilterKind::Invert); p.mix = NAN; return p; }()).error(),
              "Filter settings must be finite");
    const std::vector<float> bad_mask{0.5f, 1.5f};
    EXPECT_EQ(filter_rgba_pixels(src, 2, 1, params(RasterFilterKind::Invert), std::span<const float>(bad_mask)).error(),
              "Invalid native image or selection");
}

TEST(FilterRgba8, ConvertsOnceEachWay) {
    const std::vector<std::uint8_t> bytes{0, 128, 255, 77};
    auto out = filter_rgba8(bytes, 1, 1, params(RasterFilterKind::Invert));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (std::vector<std::uint8_t>{255, 127, 0, 77}));
    EXPECT_EQ(filter_rgba8(std::vector<std::uint8_t>(6), 1, 1, params(RasterFilterKind::Invert)).error(),
              "Invalid image dimensions");
    const std::vector<float> mask{0.5f, 0.5f};
    EXPECT_EQ(filter_rgba8(bytes, 1, 1, params(RasterFilterKind::Invert), std::span<const float>(mask)).error(),
              "Selection dimensions no longer match this layer");
    // A single pixel swirls onto itself.
    auto swirled = filter_rgba8(bytes, 1, 1, params(RasterFilterKind::Swirl, 30, 1));
    ASSERT_TRUE(swirled) << swirled.error();
    EXPECT_EQ(*swirled, bytes);
}

// Reference: three clamped box passes, each horizontal then vertical, in double.
std::vector<double> reference_blur(std::vector<double> w, int width, int height, int r) {
    auto at = [&](const std::vector<double>& img, int x, int y) {
        return img[std::clamp(y, 0, height - 1) * width + std::clamp(x, 0, width - 1)];
    };
    for (int it = 0; it < 3; ++it) {
        std::vector<double> h(w.size()), v(w.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double s = 0;
                for (int k = -r; k <= r; ++k) s += at(w, x + k, y);
                h[y * width + x] = s / (2 * r + 1);
            }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double s = 0;
                for (int k = -r; k <= r; ++k) s += at(h, x, y + k);
                v[y * width + x] = s / (2 * r + 1);
            }
        w = v;
    }
    return w;
}

TEST(GaussianBlur, MatchesThreeClampedBoxPasses) {
    const int w = 9, h = 7;
    std::vector<float> plane(w * h);
    for (int i = 0; i < w * h; ++i) plane[i] = static_cast<float>((i * 37) % 11) / 10.0f;
    struct Case {
        float radius;
        int box;
    };
    for (const Case c : {Case{0.5f, 1}, Case{1, 1}, Case{10, 6}, Case{1000, 128}}) {
        auto out = gaussian_blur_plane(plane, w, h, c.radius, {});
        ASSERT_TRUE(out);
        const auto expected = reference_blur(std::vector<double>(plane.begin(), plane.end()), w, h, c.box);
        for (int i = 0; i < w * h; ++i) EXPECT_NEAR(out->samples()[i], expected[i], 1e-5) << "R " << c.radius << " at " << i;
    }
    auto copy = gaussian_blur_plane(plane, w, h, 0.05f, {});
    EXPECT_TRUE(std::equal(plane.begin(), plane.end(), copy->samples().begin()));
    EXPECT_EQ(gaussian_blur_plane(plane, w, h, INFINITY, {}).error(), "Invalid blur dimensions or radius");
}

TEST(GaussianBlur, RgbaBlursPremultipliedWithoutDarkFringe) {
    const int w = 12, h = 12;
    std::vector<RgbaF> px(w * h, RgbaF{0.3f, 0.9f, 0.1f, 0});
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 8; ++x) px[y * w + x] = {1, 0, 0, 1};
    auto out = gaussian_blur_rgba(px, w, h, 3);
    ASSERT_TRUE(out);
    for (const RgbaF& q : out->samples()) {
        if (q.a > 0.00001f) {
            EXPECT_NEAR(q.r, 1, 1e-4);
            EXPECT_NEAR(q.g, 0, 1e-6);
        } else {
            EXPECT_EQ(q, (RgbaF{0, 0, 0, q.a}));
        }
    }
    auto feathered = filter_rgba_pixels(px, w, h, params(RasterFilterKind::FeatherAlpha, 3));
    ASSERT_TRUE(feathered);
    EXPECT_EQ(feathered->samples()[5 * w + 5].r, 1);
    EXPECT_LT(feathered->samples()[4 * w + 4].a, 1);
}

TEST(GaussianBlur, SameResultOnOneAndEightThreads) {
    const std::uint32_t w = 301, h = 150;
    std::vector<RgbaF> px(w * h);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = {static_cast<float>(i % 7) / 7, static_cast<float>(i % 13) / 13, 0.5f, static_cast<float>(i % 3) / 2};
    std::optional<RgbaBuffer> one, eight;
    {
        parallel::ThreadCap cap(1);
        one = std::move(*gaussian_blur_rgba(px, w, h, 20));
    }
    {
        parallel::ThreadCap cap(8);
        eight = std::move(*gaussian_blur_rgba(px, w, h, 20));
    }
    EXPECT_EQ(std::memcmp(one->samples().data(), eight->samples().data(), px.size() * sizeof(RgbaF)), 0);
}

}  // namespace
}  // namespace tsr::raster
