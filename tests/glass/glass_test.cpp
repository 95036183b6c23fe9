#include "glass/glass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "parallel/pool.h"

namespace tsr::glass {
namespace {

raster::Pixmap disc(std::uint32_t size, float radius, raster::Rgba8 inside, raster::Rgba8 rim) {
    auto p = std::move(*raster::Pixmap::create(size, size));
    const float c = size / 2.0f;
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            const float d = std::hypot(x + 0.5f - c, y + 0.5f - c);
            if (d < radius) p.set_pixel(x, y, inside);
            else if (d < radius + 1.5f) p.set_pixel(x, y, rim);
        }
    }
    return p;
}

std::vector<std::uint8_t> bytes_of(const raster::Pixmap& p) { return {p.data().begin(), p.data().end()}; }

TEST(SquaredDistanceTransform, MatchesBruteForce) {
    std::mt19937 rng(7);
    for (auto [w, h] : {std::pair<std::size_t, std::size_t>{1, 1}, {1, 9}, {9, 1}, {7, 5}, {13, 17}}) {
        std::vector<double> grid(w * h, 1e12);
        for (auto& v : grid) {
            if (rng() % 5 == 0) v = 0;
        }
        const auto before = grid;
        squared_distance_transform(grid, w, h);
        for (std::size_t p = 0; p < w * h; ++p) {
            double best = std::numeric_limits<double>::infinity();
            for (std::size_t q = 0; q < w * h; ++q) {
                const double dx = double(p % w) - double(q % w), dy = double(p / w) - double(q / w);
                best = std::min(best, before[q] + dx * dx + dy * dy);
            }
            ASSERT_EQ(grid[p], best) << w << "x" << h << " cell " << p;
        }
    }
    std::vector<double> untouched{5.0};
    squared_distance_transform(untouched, 0, 1);
    EXPECT_EQ(untouched[0], 5.0);
}

TEST(GlassLight, DirectionFollowsImageSize) {
    const auto big = light_direction(100, 100);
    EXPECT_NEAR(big[0] / big[1], 20.0 / 19.9, 1e-5);
    EXPECT_NEAR(big[2], std::sqrt(0.5), 1e-6) << "45 degrees above the image plane";
    const auto one = light_direction(1, 1);
    EXPECT_NEAR(one[0] / one[1], 2.0, 1e-5);
    EXPECT_NEAR(one[2], std::sqrt(0.5), 1e-6);
}

TEST(GlassApply, TransparentAndSubThresholdContentIsUnchanged) {
    auto empty = std::move(*raster::Pixmap::create(8, 8));
    ASSERT_TRUE(apply(empty, DarivUzodu{}));
    EXPECT_EQ(bytes_of(empty), std::vector<std::uint8_t>(8 * 8 * 4, 0));

    // Alpha 127 is outside the silhouette: no glass coverage anywhere.
    auto faint = disc(24, 8, {100, 20, 60, 127}, {10, 10, 10, 127});
    const auto before = bytes_of(faint);
    ASSERT_TRUE(apply(faint, DarivUzodu{}));
    EXPECT_EQ(bytes_of(faint), before);

    // Alpha 128 is inside, so the same shape is shaded.
    auto solid = disc(24, 8, {100, 20, 60, 128}, {10, 10, 10, 128});
    const auto solid_before = bytes_of(solid);
    ASSERT_TRUE(apply(solid, DarivUzodu{}));
    EXPECT_NE(bytes_of(solid), solid_before);
}

TEST(GlassApply, KeepsAlphaNeverSpreadsAndBoundsColour) {
    auto p = disc(48, 16, {200, 40, 90, 255}, {60, 30, 20, 120});
    const auto before = bytes_of(p);
    DarivUzodu e;
    e.edge_width = 12;
    e.falloff = 10;
    ASSERT_TRUE(apply(p, e));
    const auto after = bytes_of(p);
    bool changed = false;
    for (std::size_t i = 0; i < after.size(); i += 4) {
        ASSERT_EQ(after[i + 3], before[i + 3]) << "alpha is kept at pixel " << i / 4;
        if (before[i + 3] == 0) {
            for (int c = 0; c < 3; ++c) ASSERT_EQ(after[i + c], before[i + c]) << "transparent pixel " << i / 4;
        }
        for (int c = 0; c < 3; ++c) ASSERT_LE(after[i + c], after[i + 3]);
        for (int c = 0; c < 4; ++c) changed |= after[i + c] != before[i + c];
    }
    EXPECT_TRUE(changed);
}

TEST(GlassApply, NonFiniteParametersFallBack) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    DarivUzodu odd{nan, inf, -inf, nan, nan, inf, nan, nan, -inf, nan};
    auto a = disc(32, 10, {30, 200, 90, 255}, {10, 90, 40, 140});
    auto b = disc(32, 10, {30, 200, 90, 255}, {10, 90, 40, 140});
    ASSERT_TRUE(apply(a, odd));
    ASSERT_TRUE(apply(b, DarivUzodu{}));
    EXPECT_EQ(bytes_of(a), bytes_of(b));
}

TEST(GlassApply, DeepInteriorShowsContentPlusHighlight) {
    auto p = std::move(*raster::Pixmap::create(200, 200));
    p.fill(raster::Color::from_rgba8(50, 100, 150, 255));
    DarivUzodu e;
    e.edge_width = 10;
    e.falloff = 10;
    e.blur = 0;
    e.chromatic = 0;
    e.spec_power = 1;
    ASSERT_TRUE(apply(p, e));
    const float highlight = light_direction(200, 200)[2] * 0.96f;
    const auto expect = [&](int c) {
        return static_cast<std::uint8_t>(std::round(std::clamp((c / 255.0f + highlight) * 1.0f, 0.0f, 1.0f) * 255.0f));
    };
    EXPECT_EQ(p.pixel(100, 100), (raster::Rgba8{expect(50), expect(100), expect(150), 255}));
}

TEST(GlassApply, IndependentOfThreadCount) {
    auto many = disc(64, 20, {180, 90, 30, 255}, {90, 40, 10, 200});
    auto one = disc(64, 20, {180, 90, 30, 255}, {90, 40, 10, 200});
    ASSERT_TRUE(apply(many, DarivUzodu{}));
    {
        parallel::ThreadCap cap(1);
        ASSERT_TRUE(apply(one, DarivUzodu{}));
    }
    EXPECT_EQ(bytes_of(many), bytes_of(one));
}

}  // namespace
}  // namespace tsr::glass
