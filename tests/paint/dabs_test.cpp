// Retouch dabs, their strokes and the healing fit.
#include "paint/dabs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tsr::paint {
namespace {

raster::Pixmap filled(std::uint32_t w, std::uint32_t h, raster::Rgba8 c) {
    auto p = *raster::Pixmap::create(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) p.set_pixel(x, y, c);
    return p;
}

BrushSettings hard(float size) {
    BrushSettings b;
    b.size = size;
    b.hardness = 1;
    b.opacity = 1;
    b.flow = 1;
    b.spacing = 0.25f;
    return b;
}

TEST(PixelAt, PacksBytesAndIsTransparentOutside) {
    auto p = filled(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(pixel_at(p, 1, 1), 0x04030201u);
    EXPECT_EQ(pixel_at(p, -1, 0), 0u);
    EXPECT_EQ(pixel_at(p, 2, 0), 0u);
}

TEST(SolveQuadraticFit, RecoversAnExactQuadraticAndFallsBackWhenSingular) {
    // Colour r(x, y) = 0.2 + 0.1x − 0.3y + 0.05x² + 0.02xy + 0.1y², sampled on a grid with weight 1.
    NormalEquations eq{};
    for (int i = -3; i <= 3; ++i) {
        for (int j = -3; j <= 3; ++j) {
            const double x = i / 3.0, y = j / 3.0;
            const double phi[6] = {1, x, y, x * x, x * y, y * y};
            const double r = 0.2 + 0.1 * x - 0.3 * y + 0.05 * x * x + 0.02 * x * y + 0.1 * y * y;
            for (int a = 0; a < 6; ++a) {
                for (int b = 0; b < 6; ++b) eq[a][b] += phi[a] * phi[b];
                eq[a][6] += phi[a] * r;
                eq[a][7] += phi[a] * 0.5;
            }
        }
    }
    const QuadraticFit fit = solve_quadratic_fit(eq);
    const double expected[6] = {0.2, 0.1, -0.3, 0.05, 0.02, 0.1};
    for (int t = 0; t < 6; ++t) EXPECT_NEAR(fit[t * 3], expected[t], 1e-9) << t;
    EXPECT_NEAR(fit[1], 0.5, 1e-9);

    NormalEquations flat{};
    flat[0][0] = 4;
    flat[0][6] = 2, flat[0][7] = 1, flat[0][8] = 4;
    const QuadraticFit mean = solve_quadratic_fit(flat);
    EXPECT_EQ(mean[0], 0.5);
    EXPECT_EQ(mean[1], 0.25);
    EXPECT_EQ(mean[2], 1.0);
    for (int i = 3; i < 18; ++i) EXPECT_EQ(mean[i], 0) << i;
}

TEST(HealingDab, UniformSurroundingsStayUnchanged) {
    auto target = filled(40, 40, {90, 60, 30, 255});
    const auto sample = *target.clone();
    apply_retouch_dab(target, sample, hard(12), 20, 20, 25, 22);
    EXPECT_TRUE(std::equal(target.data().begin(), target.data().end(), sample.data().begin()));

    BrushSettings none = hard(12);
    none.opacity = 0;
    auto spot = filled(40, 40, {90, 60, 30, 255});
    spot.set_pixel(20, 20, {255, 255, 255, 255});
    const auto before = *spot.clone();
    apply_retouch_dab(spot, before, none, 20, 20, 5, 5);
    EXPECT_EQ(spot.pixel(20, 20), (raster::Rgba8{255, 255, 255, 255}));
}

TEST(HealingDab, RemovesASpotUsingTheRingAndSourceTexture) {
    auto target = filled(40, 40, {90, 60, 30, 255});
    for (int y = 18; y <= 22; ++y)
        for (int x = 18; x <= 22; ++x) target.set_pixel(x, y, {250, 250, 250, 255});
    const auto sample = *target.clone();
    apply_retouch_dab(target, sample, hard(20), 20, 20, 8, 8);
    const auto centre = target.pixel(20, 20);
    EXPECT_NEAR(centre.r, 90, 2);
    EXPECT_NEAR(centre.g, 60, 2);
    EXPECT_EQ(centre.a, 255);
}

TEST(CloneDab, CopiesTheSourceAtFullStrength) {
    auto p = filled(20, 20, {0, 0, 0, 0});
    p.set_pixel(3, 4, {10, 20, 30, 40});
    clone_dab(p, hard(4), 12, 14, 3, 4);
    EXPECT_EQ(p.pixel(12, 14), (raster::Rgba8{10, 20, 30, 40}));
    // Sources outside read as transparent.
    auto q = filled(6, 6, {200, 0, 0, 255});
    clone_dab(q, hard(2), 1, 1, -50, -50);
    EXPECT_EQ(q.pixel(1, 1), (raster::Rgba8{0, 0, 0, 0}));
}

TEST(SmudgeDab, PullsColourAlongTheMotionWithoutLoweringAlpha) {
    auto p = filled(30, 10, {0, 0, 0, 0});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) p.set_pixel(x, y, {0, 0, 255, 255});
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 30; ++x) p.set_pixel(x, y, {255, 0, 0, 128});
    BrushSettings b = hard(8);
    b.flow = 1;
    smudge_dab(p, b, 8, 5, 12, 5);
    const auto c = p.pixel(12, 5);
    EXPECT_GT(c.b, 0);
    EXPECT_GE(c.a, 128);
    const auto before = *p.clone();
    smudge_dab(p, b, 12, 5, 12.005f, 5);
    EXPECT_TRUE(std::equal(p.data().begin(), p.data().end(), before.data().begin()));
}

TEST(Strokes, SpacedDabsSkipTheStartPoint) {
    auto p = filled(64, 8, {0, 0, 0, 0});
    for (std::uint32_t x = 0; x < 4; ++x) p.set_pixel(x, 4, {static_cast<std::uint8_t>(10 * (x + 1)), 0, 0, 255});
    p.set_pixel(10, 4, {1, 1, 1, 1});
    // Size 2: one-pixel dabs every 0.5 pixel; the source moves with the stroke from x = 0.
    clone_stroke(p, hard(2), 10, 4, 12, 4, 0, 4);
    EXPECT_EQ(p.pixel(10, 4), (raster::Rgba8{1, 1, 1, 1})) << "the start point gets no dab";
    EXPECT_EQ(p.pixel(12, 4), (raster::Rgba8{30, 0, 0, 255}));
    EXPECT_EQ(p.pixel(11, 4), (raster::Rgba8{20, 0, 0, 255}));
}

TEST(Strokes, HugeCoordinatesAndBrushesDoBoundedWork) {
    auto p = filled(32, 32, {50, 50, 50, 255});
    BrushSettings b = hard(4);
    clone_stroke(p, b, -1e30f, 16, 1e30f, 16, -1e30f, 10);
    // Long but finite segments: billions of billions of dab positions, only those near the pixmap visited.
    clone_stroke(p, b, -1e18f, 16, 1e18f, 16, -1e18f, 10);
    smudge_stroke(p, b, -1e18f, 3, 1e18f, 30);
    smudge_stroke(p, b, -3e37f, -3e37f, 3e37f, 3e37f);
    heal_stroke(p, *p.clone(), b, -1e20f, 5, 1e20f, 5, 0, 0);
    BrushSettings giant = hard(1e12f);
    clone_dab(p, giant, 16, 16, 17, 16);
    smudge_dab(p, giant, 10, 10, 12, 12);
    apply_retouch_dab(p, *p.clone(), giant, 16, 16, 16, 16);
    clone_dab(p, b, NAN, 3, 4, 5);
    EXPECT_EQ(p.pixel(16, 16).a, 255);
}

TEST(ScaleByCoverage, ScalesTheRectangleOnly) {
    auto in = filled(3, 1, {200, 100, 50, 255});
    auto out = filled(3, 1, {0, 0, 0, 0});
    const std::vector<float> cov{0.5f, 0.25f, 1};
    scale_by_coverage(out, in, cov, {0, 0, 2, 1});
    EXPECT_EQ(out.pixel(0, 0), (raster::Rgba8{100, 50, 25, 128}));
    EXPECT_EQ(out.pixel(1, 0), (raster::Rgba8{50, 25, 13, 64}));
    EXPECT_EQ(out.pixel(2, 0), (raster::Rgba8{0, 0, 0, 0}));
    scale_by_coverage(out, in, std::vector<float>{1}, {0, 0, 3, 1});
    EXPECT_EQ(out.pixel(2, 0), (raster::Rgba8{0, 0, 0, 0})) << "coverage of the wrong size: nothing";
}

}  // namespace
}  // namespace tsr::paint
