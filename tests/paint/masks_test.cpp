// Shape masks, flood and bucket fills, and channel histograms.
#include "paint/masks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tsr::paint {
namespace {

std::vector<std::uint8_t> rows_of(std::uint32_t w, std::initializer_list<const char*> rows) {
    std::vector<std::uint8_t> m;
    for (const char* r : rows) {
        for (std::uint32_t x = 0; x < w; ++x) m.push_back(r[x] == '#' ? 255 : 0);
    }
    return m;
}

raster::Pixmap pixmap_of(std::uint32_t w, std::uint32_t h, std::initializer_list<const char*> rows) {
    auto p = raster::Pixmap::create(w, h);
    EXPECT_TRUE(p);
    std::uint32_t y = 0;
    for (const char* r : rows) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t v = r[x] == '#' ? 200 : r[x] == '+' ? 190 : 0;
            p->set_pixel(x, y, {v, v, v, 255});
        }
        ++y;
    }
    return std::move(*p);
}

TEST(ShapeMasks, Table) {
    const Point2 triangle[] = {{0, 0}, {4, 0}, {0, 4}};
    const Point2 two[] = {{0, 0}, {4, 4}};
    // A centre on the level of a horizontal edge: that edge crosses nothing, the sides still do.
    const Point2 ledge[] = {{0, 1.5f}, {4, 1.5f}, {4, 3}, {0, 3}};
    struct Case {
        const char* what;
        PixelMask got, expected;
    };
    const std::vector<Case> cases = {
        {"triangle", polygon_mask(4, 4, triangle), rows_of(4, {"###.", "##..", "#...", "...."})},
        {"two points", polygon_mask(3, 2, two), PixelMask(6, 0)},
        {"zero width", polygon_mask(0, 3, triangle), PixelMask{}},
        {"edge level", polygon_mask(4, 4, ledge), rows_of(4, {"....", "####", "####", "...."})},
        {"rect clipped", rect_mask(5, 4, -5, -5, 3.7f, 2.2f), rows_of(5, {"###..", "###..", ".....", "....."})},
        {"rect reversed", rect_mask(5, 4, 3.7f, 2.2f, -5, -5), rows_of(5, {"###..", "###..", ".....", "....."})},
        {"rect nan corner collapses to the other", rect_mask(3, 2, std::numeric_limits<float>::quiet_NaN(), 0, 2, 1),
         PixelMask(6, 0)},
        {"rect empty", rect_mask(3, 2, 1, 0, 1, 2), PixelMask(6, 0)},
        {"ellipse", ellipse_mask(5, 5, 0, 0, 5, 5), rows_of(5, {".###.", "#####", "#####", "#####", ".###."})},
        {"ellipse point", ellipse_mask(3, 3, 1.5f, 1.5f, 1.5f, 1.5f), rows_of(3, {"...", ".#.", "..."})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(FloodFill, ReachesOnlyFourConnectedPixelsWithinTolerance) {
    const auto px = pixmap_of(5, 4, {"##..#", "#.+.#", "..#..", "#...."});
    struct Case {
        const char* what;
        float x, y, tolerance;
        PixelMask expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"exact colour, no diagonal steps", 0, 0, 0, rows_of(5, {"##...", "#....", ".....", "....."})},
        {"background region", 1, 1, 0, rows_of(5, {"..##.", ".#.#.", "##.##", ".####"})},
        {"tolerance reaches the near shade", 3, 1, 0, rows_of(5, {"..##.", ".#.#.", "##.##", ".####"})},
        {"seed rounds half away from zero", 1.5f, 0.4f, 0, rows_of(5, {"..##.", ".#.#.", "##.##", ".####"})},
        {"tolerance 20 joins 190 and 200", 2, 1, 20, rows_of(5, {".....", "..#..", "..#..", "....."})},
        {"tolerance 510 takes everything", 0, 0, 510, PixelMask(20, 255)},
        {"seed outside", -1, 0, 510, PixelMask(20, 0)},
        {"seed far outside", 3e9f, 1e30f, 510, PixelMask(20, 0)},
        {"seed nan", nan, 0, 510, PixelMask(20, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(flood_fill_mask(px, std::nullopt, c.x, c.y, c.tolerance), c.expected) << c.what;

    std::vector<float> coverage(20, 1.0f);
    coverage[2] = 0;
    coverage[7] = std::numeric_limits<float>::quiet_NaN();  // allowed
    EXPECT_EQ(flood_fill_mask(px, std::span<const float>(coverage), 3, 0, 0),
              rows_of(5, {"...#.", ".#.#.", "##.##", ".####"}));
    EXPECT_EQ(flood_fill_mask(px, std::span<const float>(coverage), 2, 0, 510), PixelMask(20, 0)) << "excluded seed";
    const std::vector<float> short_coverage(3, 1.0f);
    EXPECT_EQ(flood_fill_mask(px, std::span<const float>(short_coverage), 4, 3, 0), PixelMask(20, 0));
}

TEST(FloodFill, LargeUniformImageNeedsNoRecursion) {
    auto px = raster::Pixmap::create(2000, 1500);
    ASSERT_TRUE(px);
    const auto mask = flood_fill_mask(*px, std::nullopt, 1000, 700, 0);
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 255), 2000 * 1500);
}

TEST(BucketFill, PremultipliesTheColourAndReplacesPixels) {
    auto px = pixmap_of(3, 1, {"#.#"});
    fill_region(px, {255, 100, 1, 128}, std::nullopt, 1, 0, 0);
    // 255 x 128 / 255 = 128; 100 x 128 / 255 = 50.2 -> 50; 1 x 128 / 255 = 0.502 -> 1.
    EXPECT_EQ(px.pixel(1, 0), (raster::Rgba8{128, 50, 1, 128}));
    EXPECT_EQ(px.pixel(0, 0), (raster::Rgba8{200, 200, 200, 255}));
    fill_region(px, {10, 20, 30, 0}, std::nullopt, 0, 0, 0);
    EXPECT_EQ(px.pixel(0, 0), (raster::Rgba8{0, 0, 0, 0}));
    fill_region(px, {10, 20, 30, 255}, std::nullopt, 2, 0, 0);
    EXPECT_EQ(px.pixel(2, 0), (raster::Rgba8{10, 20, 30, 255}));
}

TEST(Histograms, CountsChannelsAndLuminance) {
    const auto empty = channel_histograms({});
    for (const auto& h : empty) {
        EXPECT_EQ(std::count(h.begin(), h.begin() + 256, 0u), 256);
        EXPECT_EQ(h[256], 1u);
    }
    const std::vector<std::uint8_t> bytes = {255, 255, 255, 0, 10, 20, 30, 255, 10, 0, 0, 9, 7};
    const auto set = channel_histograms(bytes);
    EXPECT_EQ(set[0][255], 1u);
    EXPECT_EQ(set[0][10], 2u);
    EXPECT_EQ(set[0][256], 2u);
    EXPECT_EQ(set[1][255], 1u);
    EXPECT_EQ(set[2][255], 1u);
    EXPECT_EQ(set[3][255], 1u) << "white caps at 255";
    const float l = 0.2126f * 10 + 0.7152f * 20 + 0.0722f * 30;
    EXPECT_EQ(set[3][static_cast<int>(l)], 1u);
    EXPECT_EQ(set[3][2], 1u);  // 2.126 truncates to 2
    EXPECT_EQ(set[3][256], 1u);
}

}  // namespace
}  // namespace tsr::paint
