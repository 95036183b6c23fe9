#include "deep_color/composite/paint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "deep_color/profiles.h"

namespace tsr::composite::paint {
namespace {

const Box kUnit{{0, 0}, {1, 1}};

// Paints one pixel whose centre maps to the shape-space point p.
std::expected<std::array<float, 4>, std::string> paint_point(const FloatPaint& paint, Vec2 p,
                                                             double coverage = 1,
                                                             std::array<float, 4> dst = {0, 0, 0, 0}) {
    std::vector<float> region(dst.begin(), dst.end());
    PaintRowTarget t;
    t.paint = &paint;
    t.region = region;
    t.stride = 1;
    t.to_shape = raster::Transform::translate(p[0] - 0.5f, p[1] - 0.5f);
    const double c[1] = {coverage};
    if (auto ok = paint_row(t, 0, c, 1); !ok) return std::unexpected(ok.error());
    return std::array<float, 4>{region[0], region[1], region[2], region[3]};
}

FloatPaint prepared(const Gradient& g, std::size_t profile_len = 0) {
    auto p = prepare_gradient(g, kUnit, profile_len, 0, nullptr);
    EXPECT_TRUE(p.has_value()) << p.error();
    return *p;
}

Gradient black_to_white(Spread spread) {
    Gradient g;
    g.stops = {{0, {0, 0, 0, 255}}, {1, {255, 255, 255, 255}}};
    g.spread = spread;
    return g;
}

TEST(PaintRow, SourceOverWithCappedCoverage) {
    const FloatPaint red = Solid{1, 0, 0, 1};
    auto once = paint_point(red, {0, 0}, 0.25);
    ASSERT_TRUE(once.has_value());
    EXPECT_EQ(*once, (std::array<float, 4>{1, 0, 0, 0.25f}));
    auto twice = paint_point(red, {0, 0}, 0.25, *once);
    EXPECT_FLOAT_EQ((*twice)[3], 0.4375f);
    auto capped = paint_point(red, {0, 0}, 1.7, {0, 0, 1, 1});
    EXPECT_EQ(*capped, (std::array<float, 4>{1, 0, 0, 1}));
    auto none = paint_point(red, {0, 0}, 0, {0, 0, 1, 0.5f});
    EXPECT_EQ(*none, (std::array<float, 4>{0, 0, 1, 0.5f}));
}

TEST(Gradient, SpreadModes) {
    struct Case {
        Spread spread;
        float x, want;
    };
    const Case cases[] = {
        {Spread::Pad, 1.25f, 1},       {Spread::Pad, -0.5f, 0},
        {Spread::Repeat, 1.25f, 0.25f}, {Spread::Repeat, -0.25f, 0.75f},
        {Spread::Reflect, 1.25f, 0.75f}, {Spread::Reflect, -0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        auto px = paint_point(prepared(black_to_white(c.spread)), {c.x, 0.5f});
        ASSERT_TRUE(px.has_value()) << px.error();
        EXPECT_NEAR((*px)[0], c.want, 1e-6f) << static_cast<int>(c.spread) << " " << c.x;
    }
}

TEST(Gradient, InterpolatesPremultiplied) {
    Gradient g;
    g.stops = {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 0}}};
    auto px = paint_point(prepared(g), {0.5f, 0.5f});
    ASSERT_TRUE(px.has_value());
    EXPECT_NEAR((*px)[0], 1, 1e-6f);
    EXPECT_EQ((*px)[2], 0);
    EXPECT_NEAR((*px)[3], 0.5f, 1e-6f);

    // A gradient without stops paints opaque black, as everywhere else.
    auto empty = paint_point(prepared(Gradient{}), {0.5f, 0.5f});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, (std::array<float, 4>{0, 0, 0, 1}));
}

TEST(Gradient, FieldParameters) {
    Gradient conic;
    conic.kind = GradientKind::Conic;
    conic.from = {0.5f, 0.5f};
    conic.to = {1, 0.5f};
    Gradient radial;
    radial.kind = GradientKind::Radial;
    radial.from = {0.5f, 0.5f};
    radial.to = {1, 0.5f};
    struct Case {
        const Gradient* g;
        Vec2 p;
        float want;
    };
    const Case cases[] = {
        {&conic, {0.8f, 0.5f}, 0}, {&conic, {0.5f, 0.8f}, 0.25f}, {&conic, {0.5f, 0.2f}, 0.75f},
        {&radial, {0.5f, 0.5f}, 0}, {&radial, {1.0f, 0.5f}, 1}, {&radial, {0.5f, 0.75f}, 0.5f},
    };
    for (const Case& c : cases) EXPECT_NEAR(field_parameter(*c.g, kUnit, c.p), c.want, 1e-6f);
    Gradient linear;
    linear.from = {0, 0};
    linear.to = {0, 1};
    EXPECT_NEAR(field_parameter(linear, Box{{0, 0}, {2, 4}}, {1.5f, 1}), 0.25f, 1e-6f);
}

TEST(Gradient, Refusals) {
    Gradient singular = black_to_white(Spread::Pad);
    singular.to = singular.from;
    Gradient nonfinite = black_to_white(Spread::Pad);
    nonfinite.stops[1].offset = NAN;
    struct Case {
        Gradient g;
        std::size_t profile_len;
        const char* error;
    };
    const Case cases[] = {
        {singular, 0, "Native gradient has a singular field transform"},
        {nonfinite, 0, "Native gradient has nonfinite field or stop coordinates"},
        {black_to_white(Spread::Pad), 500, "Profiled native vector gradients require a float paint renderer with batched ICC sampling"},
    };
    for (const Case& c : cases) {
        auto p = prepare_gradient(c.g, kUnit, c.profile_len, 0, nullptr);
        ASSERT_FALSE(p.has_value());
        EXPECT_EQ(p.error(), c.error);
    }
    Gradient shape = black_to_white(Spread::Pad);
    shape.kind = GradientKind::Shape;
    auto px = paint_point(prepared(shape), {0.5f, 0.5f});
    ASSERT_FALSE(px.has_value());
    EXPECT_EQ(px.error(), "Native shape-distance gradients on type spans require the whole-object field");
    auto field = std::make_shared<const ShapeField>([](float x, float) { return x; });
    auto with_field = paint_point(attach_shape_field(prepared(shape), field), {0.25f, 0.5f});
    ASSERT_TRUE(with_field.has_value());
    EXPECT_NEAR((*with_field)[0], 0.25f, 1e-6f);
}

TEST(PrepareFillPaint, Variants) {
    deep_color::ColorSettings plain;
    auto none = prepare_fill_paint(NoFill{}, kUnit, plain, nullptr, 0);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*paint_point(*none, {0, 0}), (std::array<float, 4>{0, 0, 0, 0}));
    auto pattern = prepare_fill_paint(PatternFill{}, kUnit, plain, nullptr, 0);
    ASSERT_FALSE(pattern.has_value());
    EXPECT_EQ(pattern.error(), "Native vector patterns require a float paint renderer");
    auto radial = prepare_fill_paint(RadialFill{{255, 255, 255, 255}, {0, 0, 0, 255}}, Box{{0, 0}, {4, 4}}, plain, nullptr, 0);
    ASSERT_TRUE(radial.has_value());
    EXPECT_NEAR((*paint_point(*radial, {2, 2}))[0], 1, 1e-6f);
    EXPECT_NEAR((*paint_point(*radial, {3, 2}))[0], 0.5f, 1e-6f);

    deep_color::ColorSettings tagged;
    tagged.icc_profile = testing::linear_rgb_profile();
    auto solid = prepare_fill_paint(Rgba8{128, 128, 128, 51}, kUnit, tagged, nullptr, 0);
    ASSERT_TRUE(solid.has_value()) << solid.error();
    const Solid& s = std::get<Solid>(*solid);
    EXPECT_NEAR(s.r, 0.2158605f, 3e-3f);  // linearised into the profile's space
    EXPECT_EQ(s.a, 51 / 255.0f);
    auto linear = prepare_fill_paint(LinearFill{{0, 0}, {1, 0}, {}, {}}, kUnit, tagged, nullptr, 0);
    ASSERT_FALSE(linear.has_value());
    EXPECT_EQ(linear.error(), "Profiled native vector gradients require a float paint renderer with batched ICC sampling");
}

}  // namespace
}  // namespace tsr::composite::paint
