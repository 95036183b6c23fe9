// Bilinear sampling and resampling of coverage between placed grids.
#include "channels/coverage.h"

#include <gtest/gtest.h>

#include <limits>

#include "channels/fixtures.h"

namespace tsr::selection_coverage {
namespace {

using channels_test::expect_values;
using channels_test::grid_of;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SampleBilinear, CentresCornersAndOutside) {
    const std::vector<float> ones(4, 1.0f);
    const std::vector<float> v{0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(sample_bilinear(v, 2, 2, 1.5f, 0.5f), 0.2f);  // a centre reads its pixel exactly
    EXPECT_EQ(sample_bilinear(ones, 2, 2, 0, 0), 0.25f);    // three taps outside
    EXPECT_FLOAT_EQ(sample_bilinear(v, 2, 2, 1, 1), 0.25f);
    EXPECT_EQ(sample_bilinear(ones, 2, 2, kNaN, 1), 0.0f);
    EXPECT_EQ(sample_bilinear(ones, 2, 2, 1e30f, 1), 0.0f);
    // A list shorter than the grid never reads past its end.
    EXPECT_EQ(sample_bilinear(std::vector<float>{1}, 2, 2, 1.5f, 1.5f), 0.0f);
}

TEST(FromValues, Refusals) {
    struct Case {
        const char* what;
        std::vector<float> values;
        PixelGrid source, target;
        const char* message;
    } cases[] = {
        {"zero height", {}, grid_of(2, 0), grid_of(2, 2), "Pixel dimensions must be positive"},
        {"overflow", {}, grid_of(0xFFFFFFFFu, 0xFFFFFFFFu), grid_of(2, 2),
         "Pixel dimensions overflow addressable memory"},
        {"count", {1, 1, 1}, grid_of(2, 2), grid_of(2, 2), "Invalid selection dimensions or placement"},
        {"singular target", {1, 1, 1, 1}, grid_of(2, 2), grid_of(2, 2, {0, 0, 0, 0, 0, 0}),
         "Invalid selection dimensions or placement"},
        {"singular source", {1, 1, 1, 1}, grid_of(2, 2, {2, 1, 4, 2, 0, 0}), grid_of(2, 2),
         "Invalid selection dimensions or placement"},
        {"range", {1, 1, 1.0000001f, 1}, grid_of(2, 2), grid_of(2, 2),
         "Selection coverage must be finite and between zero and one"},
        {"below", {1, 1, -0.0000001f, 1}, grid_of(2, 2), grid_of(3, 2),
         "Selection coverage must be finite and between zero and one"},
        {"NaN", {1, 1, kNaN, 1}, grid_of(2, 2), grid_of(3, 2),
         "Selection coverage must be finite and between zero and one"},
    };
    for (const auto& c : cases) {
        const auto got = from_values(c.values, c.source, c.target);
        ASSERT_FALSE(got) << c.what;
        EXPECT_EQ(got.error(), c.message) << c.what;
    }
}

TEST(FromValues, EqualGridsCopyShiftedGridsBlend) {
    const std::vector<float> v{0, 1, 0.5f, 0.25f};
    const auto copy = from_values(v, grid_of(2, 2), grid_of(2, 2));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->get().data(), v.data());
    expect_values(copy->get(), v, "copy");
    // Half a pixel to the right: each target centre falls between two source centres.
    const auto half = from_values(std::vector<float>{0, 1}, grid_of(2, 1), grid_of(2, 1, {1, 0, 0, 1, 0.5f, 0}));
    ASSERT_TRUE(half);
    // Target centre 1.0 is between source centres 0.5 and 1.5; 2.0 between 1.5 and outside.
    // Rows above and below lie outside, so the one row samples at its centre (fy = 0).
    expect_values(half->get(), {0.5f, 0.5f}, "half pixel");
    // A scaled target: one pixel covering the whole 2 × 2 source reads its centre corner.
    const auto down = from_values(v, grid_of(2, 2), grid_of(1, 1, {2, 0, 0, 2, 0, 0}));
    ASSERT_TRUE(down);
    expect_values(down->get(), {(0 + 1 + 0.5f + 0.25f) / 4}, "scaled");
}

TEST(ValuesInRange, ExactBoundsOnly) {
    EXPECT_TRUE(values_in_range(std::vector<float>{0, 1, 0.5f}));
    EXPECT_FALSE(values_in_range(std::vector<float>{1.0000001f}));
    EXPECT_FALSE(values_in_range(std::vector<float>{kNaN}));
}

}  // namespace
}  // namespace tsr::selection_coverage
