// Gradient shaders laid out over a box: the end points, the ellipse of radial kinds and the
// fall-backs when the rasteriser rejects a gradient.
#include "text/inline/paint.h"

#include <gtest/gtest.h>

#include <cmath>

#include "raster/draw.h"
#include "raster/path.h"
#include "raster/pixmap.h"

namespace tsr::inline_ {
namespace {

Gradient two_stops(GradientKind kind, std::array<float, 2> from, std::array<float, 2> to) {
    Gradient g;
    g.kind = kind;
    g.from = from;
    g.to = to;
    g.stops = {{0, Rgba{0, 0, 0, 255}}, {1, Rgba{255, 255, 255, 255}}};
    return g;
}

TEST(GradientShader, LinearEndPointsFollowTheBox) {
    const raster::Shader s = gradient_shader(two_stops(GradientKind::Linear, {0, 0.5f}, {1, 0.5f}), {10, 10, 110, 60});
    const auto* lin = std::get_if<raster::LinearGradient>(&s.variant());
    ASSERT_NE(lin, nullptr);
    EXPECT_FLOAT_EQ(lin->start.x, 10);
    EXPECT_FLOAT_EQ(lin->start.y, 35);
    EXPECT_FLOAT_EQ(lin->end.x, 110);
    EXPECT_FLOAT_EQ(lin->end.y, 35);

    // A box of zero width still spans 0.001.
    const raster::Shader thin = gradient_shader(two_stops(GradientKind::Linear, {0, 0}, {1, 1}), {5, 0, 5, 10});
    const auto* t = std::get_if<raster::LinearGradient>(&thin.variant());
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(t->end.x - t->start.x, 0.001f, 1e-6);
}

// The end circle maps onto an ellipse whose second radius comes from `radial_axis`, or from the
// main axis turned a quarter.
TEST(GradientShader, RadialEllipseAxes) {
    struct Case {
        std::optional<std::array<float, 2>> axis;
        float across, down;
    };
    for (const Case& c : {Case{std::nullopt, 50, 50}, Case{std::array<float, 2>{0, 0.5f}, 50, 25}}) {
        SCOPED_TRACE(c.down);
        Gradient g = two_stops(GradientKind::Radial, {0.5f, 0.5f}, {1, 0.5f});
        g.radial_axis = c.axis;
        const raster::Shader s = gradient_shader(g, {0, 0, 100, 50});
        const auto* rad = std::get_if<raster::RadialGradient>(&s.variant());
        ASSERT_NE(rad, nullptr);
        EXPECT_FLOAT_EQ(rad->end_radius, 1);
        const raster::Point centre = rad->transform.map(rad->end);
        EXPECT_FLOAT_EQ(centre.x, 50);
        EXPECT_FLOAT_EQ(centre.y, 25);
        const raster::Point right = rad->transform.map({1, 0});
        const raster::Point below = rad->transform.map({0, 1});
        EXPECT_FLOAT_EQ(std::hypot(right.x - 50, right.y - 25), c.across);
        EXPECT_FLOAT_EQ(std::hypot(below.x - 50, below.y - 25), c.down);

        // Drawn: half way out along each axis is the middle grey.
        auto target = raster::Pixmap::create(100, 100).value();
        raster::Paint paint;
        paint.shader = s;
        raster::fill_rect(target, *raster::Rect::from_ltrb(0, 0, 100, 100), paint, {});
        const auto grey_at = [&](int x, int y) { return static_cast<int>(target.pixel(x, y).r); };
        EXPECT_NEAR(grey_at(75, 25), 128, 4);
        EXPECT_NEAR(grey_at(50, 25 + static_cast<int>(c.down / 2)), 128, 6);
    }
}

TEST(GradientShader, RejectedGradientsBecomeTheFirstColour) {
    Gradient same = two_stops(GradientKind::Linear, {0.3f, 0.3f}, {0.3f, 0.3f});
    same.stops = {{0, Rgba{200, 10, 20, 255}}, {1, Rgba{0, 0, 255, 255}}};
    for (GradientKind kind : {GradientKind::Linear, GradientKind::Radial}) {
        same.kind = kind;
        const raster::Shader s = gradient_shader(same, {0, 0, 10, 10});
        const auto* c = std::get_if<raster::Color>(&s.variant());
        ASSERT_NE(c, nullptr);
        EXPECT_FLOAT_EQ(c->r, 200 / 255.0f);
        EXPECT_FLOAT_EQ(c->g, 10 / 255.0f);
        EXPECT_FLOAT_EQ(c->b, 20 / 255.0f);
    }
    // Without stops the gradient is opaque black.
    Gradient empty = two_stops(GradientKind::Linear, {0, 0}, {1, 0});
    empty.stops.clear();
    const raster::Shader black = gradient_shader(empty, {0, 0, 10, 10});
    auto target = raster::Pixmap::create(2, 2).value();
    raster::Paint paint;
    paint.shader = black;
    raster::fill_rect(target, *raster::Rect::from_ltrb(0, 0, 2, 2), paint, {});
    EXPECT_EQ(target.pixel(1, 1).a, 255);
    EXPECT_EQ(target.pixel(1, 1).r, 0);
}

}  // namespace
}  // namespace tsr::inline_
