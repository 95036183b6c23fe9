// Grow, shrink and feather of a selection coverage.
#include "channels/adjust.h"

#include <gtest/gtest.h>

#include <limits>

#include "channels/fixtures.h"

namespace tsr::pixel_selection {
namespace {

using channels_test::expect_values;
using channels_test::grid_of;
using channels_test::rows_of;

std::vector<float> adjusted(const std::vector<float>& v, PixelGrid grid, SelectionAdjustKind kind, std::uint32_t r) {
    auto got = adjust_coverage(v, grid, kind, r);
    EXPECT_TRUE(got) << (got ? "" : got.error());
    if (!got || !*got) return {};
    EXPECT_EQ((*got)->second, grid);
    return (*got)->first.get();
}

TEST(AdjustCoverage, Refusals) {
    struct Case {
        const char* what;
        std::vector<float> values;
        PixelGrid grid;
        const char* message;
    } cases[] = {
        {"zero width", {}, grid_of(0, 3), "Pixel dimensions must be positive"},
        {"overflow", {}, grid_of(0xFFFFFFFFu, 0xFFFFFFFFu), "Pixel dimensions overflow addressable memory"},
        {"one short", {1, 1, 1}, grid_of(2, 2), "Selection dimensions changed"},
        {"1.5", {1, 1, 1.5f, 1}, grid_of(2, 2), "Selection coverage must be finite and between zero and one"},
        {"NaN", {1, std::numeric_limits<float>::quiet_NaN(), 1, 1}, grid_of(2, 2),
         "Selection coverage must be finite and between zero and one"},
    };
    for (const auto& c : cases) {
        const auto got = adjust_coverage(c.values, c.grid, SelectionAdjustKind::Grow, 1);
        ASSERT_FALSE(got) << c.what;
        EXPECT_EQ(got.error(), c.message) << c.what;
    }
}

TEST(AdjustCoverage, EmptyStaysEmptyAndRadiusZeroCopies) {
    for (auto kind : {SelectionAdjustKind::Grow, SelectionAdjustKind::Shrink, SelectionAdjustKind::Feather}) {
        const auto empty = adjust_coverage(std::vector<float>(6, 0), grid_of(3, 2), kind, 4);
        ASSERT_TRUE(empty);
        EXPECT_FALSE(*empty);
    }
    const std::vector<float> v{0, 0.5f, 1, 0.25f};
    expect_values(adjusted(v, grid_of(2, 2), SelectionAdjustKind::Shrink, 0), v, "radius 0");
}

TEST(AdjustCoverage, GrowShrinkFeather) {
    const PixelGrid g = grid_of(5, 4);
    expect_values(adjusted(rows_of({".....", ".....", "...#.", "....."}), g, SelectionAdjustKind::Grow, 1),
                  rows_of({".....", "..###", "..###", "..###"}), "grow one pixel, clipped");
    expect_values(adjusted(std::vector<float>(20, 1), g, SelectionAdjustKind::Shrink, 1),
                  rows_of({".....", ".###.", ".###.", "....."}), "shrink leaves a border");
    // Feathering a full grid: interior 1, the outer row (r + 1) / (2r + 1) along an edge.
    const auto feathered = adjusted(std::vector<float>(64, 1), grid_of(8, 8), SelectionAdjustKind::Feather, 2);
    ASSERT_EQ(feathered.size(), 64u);
    EXPECT_NEAR(feathered[4 * 8 + 4], 1.0f, 1e-6);
    EXPECT_NEAR(feathered[0 * 8 + 4], 3.0f / 5.0f, 1e-6);
    EXPECT_NEAR(feathered[0], 9.0f / 25.0f, 1e-6);
}

TEST(AdjustCoverage, RadiusAbove1024ActsAs1024) {
    // A 1 × 2100 line: the grown pixel reaches exactly 1024 places each way.
    std::vector<float> line(2100, 0);
    line[1050] = 1;
    const auto grown = adjusted(line, grid_of(2100, 1), SelectionAdjustKind::Grow, 5000);
    ASSERT_EQ(grown.size(), 2100u);
    EXPECT_EQ(grown[1050 - 1024], 1.0f);
    EXPECT_EQ(grown[1050 - 1025], 0.0f);
    EXPECT_EQ(grown[1050 + 1024], 1.0f);
    EXPECT_EQ(grown[1050 + 1025], 0.0f);
}

}  // namespace
}  // namespace tsr::pixel_selection
