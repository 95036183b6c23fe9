// Neighbourhood, resampling and cell kernels of the raster filters.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "raster/filters.h"

namespace tsr::raster {
namespace {

RasterFilterParams params(RasterFilterKind kind, float p0 = 0, float p1 = 0, float p2 = 0) {
    RasterFilterParams p;
    p.kind = kind;
    p.p0 = p0, p.p1 = p1, p.p2 = p2;
    return p;
}

std::vector<float> plane_of(std::span<const float> s) { return {s.begin(), s.end()}; }

std::vector<float> dot_plane(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) {
    std::vector<float> p(std::size_t{w} * h, 0.0f);
    p[y * w + x] = 1;
    return p;
}

std::vector<float> filtered_plane(const std::vector<float>& in, std::uint32_t w, std::uint32_t h,
                                  const RasterFilterParams& p) {
    auto out = filter_scalar_plane(in, w, h, p, {});
    EXPECT_TRUE(out) << (out ? "" : out.error());
    return out ? plane_of(out->samples()) : std::vector<float>{};
}

std::vector<float> block(std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                         std::uint32_t y1) {
    std::vector<float> p(std::size_t{w} * h, 0.0f);
    for (std::uint32_t y = y0; y <= y1; ++y)
        for (std::uint32_t x = x0; x <= x1; ++x) p[y * w + x] = 1;
    return p;
}

TEST(Morphology, PlaneGrowAndShrinkTable) {
    struct Case {
        const char* what;
        std::vector<float> in;
        std::uint32_t w, h;
        RasterFilterKind kind;
        float p0;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        {"grow r1 makes a 3x3 block", dot_plane(5, 5, 2, 2), 5, 5, RasterFilterKind::GrowAlpha, 1, block(5, 5, 1, 1, 3, 3)},
        {"shrink removes a lone dot", dot_plane(5, 5, 2, 2), 5, 5, RasterFilterKind::ShrinkAlpha, 1,
         std::vector<float>(25, 0.0f)},
        {"corner grows into 2x2", dot_plane(5, 5, 0, 0), 5, 5, RasterFilterKind::GrowAlpha, 1, block(5, 5, 0, 0, 1, 1)},
        {"p0 0.2 uses radius 1", dot_plane(5, 5, 2, 2), 5, 5, RasterFilterKind::GrowAlpha, 0.2f, block(5, 5, 1, 1, 3, 3)},
        {"p0 40 uses radius 32", dot_plane(70, 1, 0, 0), 70, 1, RasterFilterKind::GrowAlpha, 40, block(70, 1, 0, 0, 32, 0)},
        {"p0 2.5 rounds to 3", dot_plane(9, 1, 4, 0), 9, 1, RasterFilterKind::GrowAlpha, 2.5f, block(9, 1, 1, 0, 7, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(filtered_plane(c.in, c.w, c.h, params(c.kind, c.p0)), c.expected) << c.what;
}

TEST(Morphology, RgbaGrowTakesTheMostOpaqueAndShrinkKeepsColour) {
    const RgbaF red{1, 0, 0, 1}, clear{0, 0, 1, 0}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    {
        std::vector<RgbaF> px = {clear, red, clear};
        auto out = morphology_rgba(px, 3, 1, 1, true);
        ASSERT_TRUE(out);
        for (const RgbaF& q : out->samples()) EXPECT_EQ(q, red);
    }
    {
        // Earliest in window order wins among equally opaque neighbours; a pixel that is itself
        // among the most opaque keeps its own colour.
        std::vector<RgbaF> px = {green, clear, blue, RgbaF{1, 1, 1, 1}};
        auto out = morphology_pass(std::span<const RgbaF>(px), 4, 1, 1, true, PassDirection::Rows);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->samples()[1], green);
        EXPECT_EQ(out->samples()[2], blue);
        EXPECT_EQ(out->samples()[3], (RgbaF{1, 1, 1, 1}));
    }
    {
        std::vector<RgbaF> px = {red, clear};
        auto out = morphology_rgba(px, 2, 1, 1, false);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->samples()[0], (RgbaF{1, 0, 0, 0}));
        EXPECT_EQ(out->samples()[1], clear);
    }
}

TEST(Convolution, FindEdgesAndEmbossTable) {
    const auto dot = dot_plane(5, 5, 2, 2);
    auto edges = filtered_plane(dot, 5, 5, params(RasterFilterKind::FindEdges, 0.5f));
    for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 5; ++x) {
            const bool centre = x == 2 && y == 2;
            const bool ring = !centre && x >= 1 && x <= 3 && y >= 1 && y <= 3;
            EXPECT_EQ(edges[y * 5 + x], centre ? 4.0f : ring ? 0.5f : 0.0f) << x << "," << y;
        }
    struct Case {
        const char* what;
        std::vector<float> in;
        std::uint32_t w, h;
        RasterFilterKind kind;
        float p0, expected;
    };
    const std::vector<Case> cases = {
        {"edges of a constant", std::vector<float>(12, 0.7f), 4, 3, RasterFilterKind::FindEdges, 2, 0},
        {"emboss of a constant", std::vector<float>(12, 0.7f), 4, 3, RasterFilterKind::Emboss, 3, 0.5f},
        {"edges of 1x1", {0.3f}, 1, 1, RasterFilterKind::FindEdges, 1, 0},
        {"emboss of 1x1", {0.3f}, 1, 1, RasterFilterKind::Emboss, 7, 0.5f},
    };
    for (const auto& c : cases)
        for (float v : filtered_plane(c.in, c.w, c.h, params(c.kind, c.p0))) EXPECT_NEAR(v, c.expected, 1e-6) << c.what;
    // Emboss is not clamped: the dot weighs 2 at its upper-left neighbour and -2 at its lower-right.
    auto emboss = filtered_plane(dot, 5, 5, params(RasterFilterKind::Emboss, 1));
    EXPECT_EQ(emboss[1 * 5 + 1], 2.5f);
    EXPECT_EQ(emboss[3 * 5 + 3], -1.5f);

    std::vector<RgbaF> px(9, RgbaF{0, 0, 0, 0.25f});
    px[4] = {1, 0.5f, 0, 0.75f};
    auto rgba = convolve_rgba(px, 3, 3, params(RasterFilterKind::FindEdges, 1));
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->samples()[4], (RgbaF{8, 4, 0, 0.75f}));
    EXPECT_EQ(rgba->samples()[0], (RgbaF{1, 0.5f, 0, 0.25f}));
}

TEST(Resampling, BilinearWeightsColourByAlpha) {
    std::vector<RgbaF> px = {{1, 1, 1, 1}, {0, 0, 0, 0}};
    EXPECT_EQ(sample_rgba_bilinear(px, 2, 1, 0.5f, 0), (RgbaF{1, 1, 1, 0.5f}));
    EXPECT_EQ(sample_rgba_bilinear(px, 2, 1, 1, 0), (RgbaF{0, 0, 0, 0}));
    // Outside the image the nearest edge pixel is read.
    EXPECT_EQ(sample_rgba_bilinear(px, 2, 1, -30.25f, 9), (RgbaF{1, 1, 1, 1}));
    std::vector<float> plane = {0, 1, 2, 3};
    EXPECT_EQ(sample_plane_bilinear(plane, 2, 2, 0.5f, 0.5f), 1.5f);
    EXPECT_EQ(sample_clamped(plane, 2, 2, -5, 7), 2.0f);
}

TEST(MotionBlur, TapsAlongTheAngle) {
    std::vector<float> row = {0, 0.3f, 0.9f, 0.6f};
    EXPECT_EQ(filtered_plane(row, 4, 1, params(RasterFilterKind::MotionBlur, 1, 33)), row);
    const auto three = filtered_plane(row, 4, 1, params(RasterFilterKind::MotionBlur, 3, 0));
    const float expected[] = {(0 + 0 + 0.3f) / 3, (0 + 0.3f + 0.9f) / 3, (0.3f + 0.9f + 0.6f) / 3,
                              (0.9f + 0.6f + 0.6f) / 3};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(three[i], expected[i], 1e-6) << i;
    // Vertical at 90 degrees on a column.
    const auto column = filtered_plane(row, 1, 4, params(RasterFilterKind::MotionBlur, 3, 90));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(column[i], expected[i], 1e-6) << i;

    // A stroke over a transparent background keeps its colour and loses alpha.
    std::vector<RgbaF> px(5, RgbaF{0, 0, 0, 0});
    px[2] = {0.2f, 0.4f, 0.8f, 1};
    auto blurred = motion_blur_rgba(px, 5, 1, 3, 0);
    ASSERT_TRUE(blurred);
    for (int i = 1; i <= 3; ++i) {
        const RgbaF q = blurred->samples()[i];
        EXPECT_NEAR(q.r, 0.2f, 1e-6);
        EXPECT_NEAR(q.b, 0.8f, 1e-6);
        EXPECT_NEAR(q.a, 1.0f / 3, 1e-6);
    }
    EXPECT_EQ(blurred->samples()[0], (RgbaF{0, 0, 0, 0}));
    // n 1 on RGBA zeroes the colour of transparent pixels only.
    std::vector<RgbaF> faint = {{0.5f, 0.5f, 0.5f, 0.00001f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    auto one = motion_blur_rgba(faint, 2, 1, 0.4f, 0);
    EXPECT_EQ(one->samples()[0], (RgbaF{0, 0, 0, 0.00001f}));
    EXPECT_EQ(one->samples()[1], faint[1]);
}

TEST(Distort, IdentityCasesReturnTheInput) {
    std::vector<float> plane(7 * 5);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>(i % 9) / 8;
    struct Case {
        const char* what;
        RasterFilterParams p;
    };
    for (const Case& c : {Case{"swirl no twist", params(RasterFilterKind::Swirl, 0, 1)},
                          Case{"swirl zero radius", params(RasterFilterKind::Swirl, 90, 0)},
                          Case{"ripple no amplitude", params(RasterFilterKind::Ripple, 0, 10)}}) {
        EXPECT_EQ(filtered_plane(plane, 7, 5, c.p), plane) << c.what;
    }
    // Ripple never moves the centre pixel of an odd-sized image.
    auto ripple = filtered_plane(plane, 7, 5, params(RasterFilterKind::Ripple, 3, 4));
    EXPECT_EQ(ripple[2 * 7 + 3], plane[2 * 7 + 3]);
}

TEST(Distort, SwirlAndRippleReadTheRotatedAndMovedPoint) {
    // 5 x 5, centre (2, 2), R = 2.5 x 1: pixel (3, 2) has d = 1 and phi = (0.6)^2 x 90 degrees.
    std::vector<float> plane(25);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>(i) / 24;
    auto swirl = filtered_plane(plane, 5, 5, params(RasterFilterKind::Swirl, 90, 1));
    const float fade = 1 - 1.0f / 2.5f;
    const float phi = fade * fade * 90.0f * 0.017453292f;
    const float sx = 2 + std::cos(phi), sy = 2 + std::sin(phi);
    EXPECT_EQ(swirl[2 * 5 + 3], sample_plane_bilinear(plane, 5, 5, sx, sy));
    EXPECT_EQ(swirl[0], plane[0]) << "outside the radius";

    // Wavelength 4, amplitude 1: pixel (3, 2) at d = 1 reads 1 + sin(pi / 2) = 2 pixels right of centre.
    auto ripple = filtered_plane(plane, 5, 5, params(RasterFilterKind::Ripple, 1, 4));
    EXPECT_NEAR(ripple[2 * 5 + 3], plane[2 * 5 + 4], 1e-6);
}

TEST(Pixelate, CellsAndHalftoneTable) {
    std::vector<float> plane(10 * 10);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>((i * 7) % 10) / 10;
    EXPECT_EQ(filtered_plane(plane, 10, 10, params(RasterFilterKind::Pixelate, 0)), plane) << "cell size 1";

    auto cells = filtered_plane(plane, 10, 10, params(RasterFilterKind::Pixelate, 4));
    auto average = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
        float sum = 0;
        int n = 0;
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x) sum += plane[y * 10 + x], ++n;
        return sum / static_cast<float>(n);
    };
    EXPECT_EQ(cells[0], average(0, 0, 4, 4));
    EXPECT_EQ(cells[3 * 10 + 3], average(0, 0, 4, 4));
    EXPECT_EQ(cells[9 * 10 + 9], average(8, 8, 10, 10)) << "last cell averages its own 2 x 2 pixels";
    EXPECT_EQ(cells[9 * 10 + 4], average(4, 8, 8, 10));

    auto whole = filtered_plane(plane, 10, 10, params(RasterFilterKind::Pixelate, 50));
    for (float v : whole) EXPECT_EQ(v, average(0, 0, 10, 10));

    // Halftone: white paper with a centre of exactly 0.5 for odd cells; black is solid ink.
    const std::vector<float> white(9 * 9, 1.0f), black(9 * 9, 0.0f);
    auto paper = filtered_plane(white, 9, 9, params(RasterFilterKind::Halftone, 3));
    for (std::uint32_t y = 0; y < 9; ++y)
        for (std::uint32_t x = 0; x < 9; ++x) {
            const float v = paper[y * 9 + x];
            if (x % 3 == 1 && y % 3 == 1) EXPECT_EQ(v, 0.5f);
            else EXPECT_EQ(v, 1.0f);
        }
    for (float v : filtered_plane(black, 9, 9, params(RasterFilterKind::Halftone, 3))) EXPECT_EQ(v, 0.0f);
}

TEST(Pixelate, RgbaAveragesPremultipliedAndHalftoneKeepsOwnAlpha) {
    std::vector<RgbaF> px = {{1, 0, 0, 1}, {0, 0, 1, 0}, {1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}};
    auto cells = pixelate_rgba(px, 2, 2, 2, false);
    ASSERT_TRUE(cells);
    const RgbaF expected{0.75f, 0.25f, 0, 0.5f};
    for (const RgbaF& q : cells->samples()) EXPECT_EQ(q, expected);

    std::vector<RgbaF> bright = {{3, 3, 3, 1}, {3, 3, 3, 0.25f}, {3, 3, 3, 1}, {3, 3, 3, 1}};
    auto dots = pixelate_rgba(bright, 2, 2, 1, true);
    ASSERT_TRUE(dots);
    // Luma above 1 counts as white: a one-pixel cell's centre lies 0.5 outside the dot.
    EXPECT_EQ(dots->samples()[1], (RgbaF{0.5f, 0.5f, 0.5f, 0.25f}));
}

TEST(Sharpen, AddsTheDifferenceFromTheBlur) {
    std::vector<float> plane(6 * 5);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>((i * 5) % 7) / 7;
    auto blurred = gaussian_blur_plane(plane, 6, 5, 1, {});
    ASSERT_TRUE(blurred);
    auto sharp = filtered_plane(plane, 6, 5, params(RasterFilterKind::Sharpen, 0.5f));
    for (std::size_t i = 0; i < plane.size(); ++i) {
        const float v = plane[i], b = blurred->samples()[i];
        EXPECT_EQ(sharp[i], v + 1.5f * (v - b)) << i;
    }
    // Unsharp mask leaves samples whose difference is below the threshold.
    auto blurred2 = gaussian_blur_plane(plane, 6, 5, 2, {});
    auto masked = filtered_plane(plane, 6, 5, params(RasterFilterKind::UnsharpMask, 2, 2, 0.1f));
    for (std::size_t i = 0; i < plane.size(); ++i) {
        const float v = plane[i], b = blurred2->samples()[i];
        EXPECT_EQ(masked[i], std::fabs(v - b) >= 0.1f ? v + 2 * (v - b) : v) << i;
    }
}

TEST(RasterFilters, EveryKindRunsAndIgnoresTheThreadCount) {
    const std::uint32_t w = 67, h = 53;
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    std::vector<float> plane(std::size_t{w} * h);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>(bytes[i * 4]) / 255;
    for (int code = 0; code < 30; ++code) {
        auto p = params(static_cast<RasterFilterKind>(code), 5, 30, 0.2f);
        p.mix = 0.8f;
        std::vector<std::uint8_t> one, eight;
        std::vector<float> plane_one, plane_eight;
        {
            parallel::ThreadCap cap(1);
            auto r = filter_rgba8(bytes, w, h, p);
            ASSERT_TRUE(r) << raster_filter_label(p.kind) << ": " << r.error();
            one = *r;
            plane_one = filtered_plane(plane, w, h, p);
        }
        {
            parallel::ThreadCap cap(8);
            eight = *filter_rgba8(bytes, w, h, p);
            plane_eight = filtered_plane(plane, w, h, p);
        }
        EXPECT_EQ(one, eight) << raster_filter_label(p.kind);
        ASSERT_EQ(plane_one.size(), plane_eight.size());
        EXPECT_EQ(std::memcmp(plane_one.data(), plane_eight.data(), plane_one.size() * 4), 0)
            << raster_filter_label(p.kind);
    }
}

TEST(RasterFilters, KernelsStopOnTheCancelCheck) {
    std::vector<float> plane(100 * 100, 0.5f);
    for (auto kind : {RasterFilterKind::GrowAlpha, RasterFilterKind::MotionBlur, RasterFilterKind::Emboss,
                      RasterFilterKind::Pixelate, RasterFilterKind::Ripple, RasterFilterKind::Sharpen}) {
        std::atomic<int> calls = 0;
        auto cancel = [&]() -> std::expected<void, std::string> {
            if (++calls > 4) return std::unexpected(std::string("Cancelled"));
            return {};
        };
        auto out = filter_scalar_plane(plane, 100, 100, params(kind, 4, 3), cancel);
        ASSERT_FALSE(out) << raster_filter_label(kind);
        EXPECT_EQ(out.error(), "Cancelled");
    }
}

}  // namespace
}  // namespace tsr::raster
