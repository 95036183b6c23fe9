#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "raster_fixtures.h"

namespace tsr::raster {
namespace {

using testing::make_pixmap;
using testing::near;
using testing::rect;

constexpr Color kBlack{0, 0, 0, 1};
constexpr Color kWhite{1, 1, 1, 1};

double spread_t(SpreadMode spread, double t) {
    switch (spread) {
        case SpreadMode::Pad: return std::clamp(t, 0.0, 1.0);
        case SpreadMode::Repeat: return t - std::floor(t);
        case SpreadMode::Reflect: {
            const double m = std::fmod(std::abs(t), 2.0);
            return m > 1 ? 2 - m : m;
        }
    }
    return 0;
}

std::uint8_t grey(double t) { return static_cast<std::uint8_t>(std::lround(t * 255)); }

Paint paint_of(Shader shader) {
    Paint p;
    p.shader = std::move(shader);
    return p;
}

TEST(LinearGradient, PadRepeatAndReflectAtPixelCentres) {
    for (SpreadMode spread : {SpreadMode::Pad, SpreadMode::Repeat, SpreadMode::Reflect}) {
        auto shader =
            Shader::linear_gradient({4, 0}, {14, 0}, {{0, kBlack}, {1, kWhite}}, spread, {});
        ASSERT_TRUE(shader.has_value());
        Pixmap p = make_pixmap(40, 1);
        fill_rect(p, rect(0, 0, 40, 1), paint_of(*shader), {});
        for (std::uint32_t x = 0; x < 40; ++x) {
            const std::uint8_t v = grey(spread_t(spread, (x + 0.5 - 4) / 10));
            EXPECT_TRUE(near(p.pixel(x, 0), {v, v, v, 255}, 1))
                << "spread " << static_cast<int>(spread) << " x " << x;
        }
    }
}

TEST(LinearGradient, FollowsItsTransformAndInterpolatesStraightColour) {
    // Along y after a quarter turn: gradient x runs down the target.
    auto turned = Shader::linear_gradient({0, 0}, {10, 0}, {{0, kBlack}, {1, kWhite}},
                                          SpreadMode::Pad, Transform::rotate(std::acos(-1.0f) / 2));
    ASSERT_TRUE(turned.has_value());
    Pixmap p = make_pixmap(4, 12);
    fill_rect(p, rect(0, 0, 4, 12), paint_of(*turned), {});
    EXPECT_TRUE(near(p.pixel(2, 2), {64, 64, 64, 255}, 1));
    EXPECT_TRUE(near(p.pixel(0, 7), {191, 191, 191, 255}, 1));

    auto fading = Shader::linear_gradient({0, 0}, {2, 0}, {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 0}}},
                                          SpreadMode::Pad, {});
    Pixmap q = make_pixmap(2, 1);
    fill_rect(q, rect(0, 0, 2, 1), paint_of(*fading), {});
    // At t = 0.75: straight (0.25, 0, 0.75) at alpha 0.25.
    EXPECT_TRUE(near(q.pixel(1, 0), {16, 0, 48, 64}, 1));
}

TEST(LinearGradient, FarFromTheTargetOrigin) {
    auto far = Shader::linear_gradient({69990, 0}, {70000, 0}, {{0, kBlack}, {1, kWhite}},
                                       SpreadMode::Pad, {});
    ASSERT_TRUE(far.has_value());
    Pixmap p = make_pixmap(70000, 1);
    fill_rect(p, rect(69980, 0, 20, 1), paint_of(*far), {});
    for (std::uint32_t x = 69980; x < 70000; ++x) {
        const std::uint8_t v = grey(spread_t(SpreadMode::Pad, (x + 0.5 - 69990) / 10));
        EXPECT_TRUE(near(p.pixel(x, 0), {v, v, v, 255}, 1)) << x;
    }
}

TEST(RadialGradient, RunsFromTheStartCircleToTheEndCircle) {
    auto centred = Shader::radial_gradient({20, 20}, 0, {20, 20}, 10, {{0, kBlack}, {1, kWhite}},
                                           SpreadMode::Pad, {});
    auto ring = Shader::radial_gradient({20, 20}, 4, {20, 20}, 10, {{0, kBlack}, {1, kWhite}},
                                        SpreadMode::Reflect, {});
    ASSERT_TRUE(centred.has_value());
    ASSERT_TRUE(ring.has_value());
    Pixmap a = make_pixmap(40, 40);
    Pixmap b = make_pixmap(40, 40);
    fill_rect(a, rect(0, 0, 40, 40), paint_of(*centred), {});
    fill_rect(b, rect(0, 0, 40, 40), paint_of(*ring), {});
    for (std::uint32_t k = 0; k < 20; ++k) {
        // Distance of the pixel centre (20.5 + k, 20.5) from the centre.
        const double d = std::hypot(k + 0.5, 0.5);
        const std::uint8_t va = grey(spread_t(SpreadMode::Pad, d / 10));
        EXPECT_TRUE(near(a.pixel(20 + k, 20), {va, va, va, 255}, 1)) << k;
        EXPECT_TRUE(near(a.pixel(20, 20 + k), {va, va, va, 255}, 1)) << k;
        if (d >= 4) {
            const std::uint8_t vb = grey(spread_t(SpreadMode::Reflect, (d - 4) / 6));
            EXPECT_TRUE(near(b.pixel(20 + k, 20), {vb, vb, vb, 255}, 1)) << k;
        }
    }
}

TEST(Gradients, DegenerateOnesAreRefused) {
    const std::vector<GradientStop> stops{{0, kBlack}, {1, kWhite}};
    EXPECT_FALSE(Shader::linear_gradient({1, 1}, {1, 1}, stops, SpreadMode::Pad, {}));
    EXPECT_FALSE(Shader::linear_gradient({0, 0}, {1, 0}, {}, SpreadMode::Pad, {}));
    EXPECT_FALSE(
        Shader::linear_gradient({0, 0}, {1, 0}, stops, SpreadMode::Pad, Transform::scale(0, 1)));
    EXPECT_FALSE(Shader::linear_gradient({0, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
                                         stops, SpreadMode::Pad, {}));
    EXPECT_FALSE(Shader::radial_gradient({0, 0}, 0, {0, 0}, 0, stops, SpreadMode::Pad, {}));
    EXPECT_FALSE(Shader::radial_gradient({0, 0}, -1, {0, 0}, 5, stops, SpreadMode::Pad, {}));

    auto one = Shader::linear_gradient({0, 0}, {1, 0}, {{0.3f, kWhite}}, SpreadMode::Pad, {});
    ASSERT_TRUE(one.has_value());
    ASSERT_TRUE(std::holds_alternative<Color>(one->variant()));
    EXPECT_EQ(std::get<Color>(one->variant()), kWhite);

    // Out-of-order offsets are clamped and made non-decreasing.
    auto messy = Shader::linear_gradient(
        {0, 0}, {1, 0}, {{0.5f, kBlack}, {-2, kWhite}, {3, kBlack}}, SpreadMode::Pad, {});
    ASSERT_TRUE(messy.has_value());
    const auto& g = std::get<LinearGradient>(messy->variant());
    EXPECT_EQ(g.stops[0].offset, 0.5f);
    EXPECT_EQ(g.stops[1].offset, 0.5f);
    EXPECT_EQ(g.stops[2].offset, 1.0f);
}

Pixmap quad_pattern() {
    Pixmap p = make_pixmap(2, 2);
    p.set_pixel(0, 0, {255, 0, 0, 255});
    p.set_pixel(1, 0, {0, 255, 0, 255});
    p.set_pixel(0, 1, {0, 0, 255, 255});
    p.set_pixel(1, 1, {255, 255, 255, 255});
    return p;
}

TEST(Pattern, NearestSamplingWithEachSpread) {
    const Pixmap tile = quad_pattern();
    auto reflect = [](int i) { return (i / 2) % 2 == 0 ? i % 2 : 1 - i % 2; };
    for (SpreadMode spread : {SpreadMode::Pad, SpreadMode::Repeat, SpreadMode::Reflect}) {
        Pixmap p = make_pixmap(16, 16);
        const Shader s =
            Shader::pattern(tile, spread, FilterQuality::Nearest, 1, Transform::scale(4, 4));
        fill_rect(p, rect(0, 0, 16, 16), paint_of(s), {});
        for (std::uint32_t y = 0; y < 16; ++y) {
            for (std::uint32_t x = 0; x < 16; ++x) {
                const int cx = static_cast<int>(x / 4);
                const int cy = static_cast<int>(y / 4);
                int sx = 0, sy = 0;
                switch (spread) {
                    case SpreadMode::Pad:
                        sx = std::min(cx, 1);
                        sy = std::min(cy, 1);
                        break;
                    case SpreadMode::Repeat:
                        sx = cx % 2;
                        sy = cy % 2;
                        break;
                    case SpreadMode::Reflect:
                        sx = reflect(cx);
                        sy = reflect(cy);
                        break;
                }
                ASSERT_EQ(p.pixel(x, y), tile.pixel(sx, sy))
                    << "spread " << static_cast<int>(spread) << " at " << x << ", " << y;
            }
        }
    }
}

TEST(Pattern, OpacityAndBilinearSampling) {
    const Pixmap tile = quad_pattern();
    Pixmap faded = make_pixmap(2, 2);
    fill_rect(faded, rect(0, 0, 2, 2),
              paint_of(Shader::pattern(tile, SpreadMode::Pad, FilterQuality::Nearest, 0.5f, {})),
              {});
    EXPECT_EQ(faded.pixel(1, 1), (Rgba8{128, 128, 128, 128}));
    EXPECT_EQ(faded.pixel(0, 0), (Rgba8{128, 0, 0, 128}));

    Pixmap ramp = make_pixmap(2, 1);
    ramp.set_pixel(0, 0, {0, 0, 0, 255});
    ramp.set_pixel(1, 0, {255, 255, 255, 255});
    Pixmap p = make_pixmap(20, 1);
    fill_rect(p, rect(0, 0, 20, 1),
              paint_of(Shader::pattern(ramp, SpreadMode::Pad, FilterQuality::Bilinear, 1,
                                       Transform::scale(10, 1))),
              {});
    // Pattern pixel centres sit at 5 and 15; between them the value ramps linearly.
    for (std::uint32_t x = 0; x < 20; ++x) {
        const std::uint8_t v = grey(std::clamp((x + 0.5 - 5) / 10, 0.0, 1.0));
        EXPECT_TRUE(near(p.pixel(x, 0), {v, v, v, 255}, 2)) << x;
    }
}

}  // namespace
}  // namespace tsr::raster
