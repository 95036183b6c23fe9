// Linear float surfaces laid over 8-bit premultiplied sRGB pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compositor/linear_surface.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using raster::Rgba8;

std::uint8_t encoded(double linear) {
    const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::round(v * 255));
}

TEST(LinearSurface, OpaqueSourceReplaces) {
    auto target = test::transparent_pixmap(2, 1);
    target.set_pixel(0, 0, {10, 20, 30, 255});
    const std::vector<std::array<float, 4>> px{{0.5f, 0.25f, 0, 1}, {0.9f, 0.1f, 0.1f, 0}};
    ASSERT_TRUE(composite_linear_surface({2, 1, px}, target));
    EXPECT_EQ(target.pixel(0, 0), (Rgba8{encoded(0.5), encoded(0.25), 0, 255}));
    // Alpha 0 leaves the destination exactly as it was, colour or not.
    EXPECT_EQ(target.pixel(1, 0), (Rgba8{0, 0, 0, 0}));
}

TEST(LinearSurface, HalfAlphaOverEmptyAndOverWhite) {
    auto target = test::transparent_pixmap(2, 1);
    target.set_pixel(1, 0, {255, 255, 255, 255});
    const std::vector<std::array<float, 4>> px{{0.5f, 0, 0, 0.5f}, {0, 0, 0, 0.5f}};
    ASSERT_TRUE(composite_linear_surface({2, 1, px}, target));
    // Over nothing: alpha 127.5 rounds away from zero; the colour is red at full strength
    // (premultiplied, so about half of 255; the sRGB curve's rounding decides the last bit).
    const Rgba8 over_nothing = target.pixel(0, 0);
    EXPECT_EQ(over_nothing.a, 128);
    EXPECT_NEAR(over_nothing.r, 128, 1);
    EXPECT_EQ(over_nothing.g, 0);
    // Black at half alpha over white mixes in linear light: 0.5 linear, not 0.5 encoded.
    EXPECT_EQ(target.pixel(1, 0), (Rgba8{encoded(0.5), encoded(0.5), encoded(0.5), 255}));
}

TEST(LinearSurface, RefusalsChangeNothing) {
    auto target = test::transparent_pixmap(10, 11);
    const std::vector<std::array<float, 4>> ten(100, {0, 0, 0, 1});
    EXPECT_EQ(composite_linear_surface({10, 10, ten}, target).error(), "SceneSurface: size mismatch");
    auto small = test::transparent_pixmap(2, 1);
    small.set_pixel(0, 0, {1, 2, 3, 4});
    for (auto bad : {std::array<float, 4>{0, 0, 0, 1.0001f},
                     std::array<float, 4>{std::numeric_limits<float>::infinity(), 0, 0, 1}}) {
        const std::vector<std::array<float, 4>> px{{1, 1, 1, 1}, bad};
        EXPECT_EQ(composite_linear_surface({2, 1, px}, small).error(), "SceneColor: invalid linear surface");
        EXPECT_EQ(small.pixel(0, 0), (Rgba8{1, 2, 3, 4}));
    }
}

}  // namespace
}  // namespace tsr::compositor
