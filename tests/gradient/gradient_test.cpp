#include "gradient/gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "document/shape.h"

namespace tsr::gradient {
namespace {

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

Shape square(float x, float y, float side) {
    Shape s;
    s.id = 1;
    s.geom = Geom{geom::Rect{{x, y}, {side, side}, 0}};
    return s;
}

Gradient two_stops(GradientKind kind, Rgba a, Rgba b) {
    Gradient g;
    g.kind = kind;
    g.from = {0.5f, 0.5f};
    g.to = {1, 0.5f};
    g.stops = {{0, a}, {1, b}};
    return g;
}

TEST(GradientStops, Normalisation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<GradientStop> in, out;
    };
    const Rgba black{0, 0, 0, 255}, green{0, 255, 0, 255};
    const Case cases[] = {
        {{{nan, kRed}}, {{0, black}, {1, black}}},
        {{{1.5f, kRed}}, {{1, kRed}, {1, kRed}}},
        {{{0.7f, kRed}, {0.2f, kBlue}, {0.7f, green}}, {{0.2f, kBlue}, {0.7f, kRed}, {0.7f, green}}},
        {{}, {{0, black}, {1, black}}},
    };
    for (const Case& c : cases) {
        Gradient g;
        g.stops = c.in;
        normalize_stops(g);
        EXPECT_EQ(g.stops, c.out);
    }
}

TEST(GradientStops, ColourAtSpreadAndAlphaWeighting) {
    Gradient g = two_stops(GradientKind::Linear, kRed, Rgba{0, 0, 255, 0});
    EXPECT_EQ(sample_color(g, 0.5f), (Rgba{255, 0, 0, 128}));  // the transparent stop adds no blue
    g = two_stops(GradientKind::Linear, Rgba{0, 0, 0, 255}, Rgba{200, 100, 40, 255});
    g.spread = Spread::Repeat;
    EXPECT_EQ(sample_color(g, -0.25f), sample_color(g, 0.75f));
    g.spread = Spread::Reflect;
    EXPECT_EQ(sample_color(g, 1.25f), sample_color(g, 0.75f));
    EXPECT_EQ(sample_color(g, -0.25f), sample_color(g, 0.25f));
    g.spread = Spread::Pad;
    EXPECT_EQ(sample_color(g, 7), (Rgba{200, 100, 40, 255}));
    // A t equal to an offset takes the segment towards the next greater offset: a hard edge.
    g.stops = {{0, kRed}, {0.5f, kRed}, {0.5f, kBlue}, {1, kBlue}};
    EXPECT_EQ(sample_color(g, 0.5f), kBlue);
    EXPECT_EQ(sample_color(Gradient{}, 0.3f), Rgba{});
}

TEST(GradientPixels, SizesAndKinds) {
    const Shape s = square(0, 0, 10);
    EXPECT_FALSE(render_gradient_pixels(two_stops(GradientKind::Linear, kRed, kBlue), s, 1, 1));
    EXPECT_FALSE(render_gradient_pixels(two_stops(GradientKind::Radial, kRed, kBlue), s, 1, 1));
    auto small = render_gradient_pixels(two_stops(GradientKind::Conic, kRed, kBlue), s, 1, 1);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 16u);
    EXPECT_EQ(small->height, 16u);
    EXPECT_EQ(small->rect, (Bounds{{-1, -1}, {11, 11}}));
    auto large = render_gradient_pixels(two_stops(GradientKind::Conic, kRed, kBlue), s, 1, 4);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->width, 64u);
    EXPECT_EQ(large->height, 64u);
    // A wide shape keeps its aspect: 40 × 10 grows to 42 × 12, the long side 64 pixels.
    auto wide = render_gradient_pixels(two_stops(GradientKind::Conic, kRed, kBlue),
                                       [] {
                                           Shape w = square(0, 0, 10);
                                           w.geom = Geom{geom::Rect{{0, 0}, {40, 10}, 0}};
                                           return w;
                                       }(),
                                       0, 1);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 64u);
    EXPECT_EQ(wide->height, 19u);  // ceil(64 / 42 × 12)
}

TEST(GradientPixels, ConicAngleAndShapeDistance) {
    const Shape s = square(0, 0, 10);
    auto conic = render_gradient_pixels(two_stops(GradientKind::Conic, kRed, kBlue), s, 1, 1);
    ASSERT_TRUE(conic);
    // Pixel (8, 15) has its centre at (5.375, 10.625): a quarter turn minus a little from +x.
    const double t = std::atan2(10.625 - 5, 5.375 - 5) / 6.2831855;
    const std::uint8_t* p = conic->rgba->data() + (15 * 16 + 8) * 4;
    EXPECT_NEAR(p[0], 255 * (1 - t), 1.0);
    EXPECT_NEAR(p[2], 255 * t, 1.0);
    EXPECT_EQ(p[3], 255);

    auto shape = render_gradient_pixels(two_stops(GradientKind::Shape, kRed, Rgba{0, 0, 255, 0}), s, 1, 1);
    ASSERT_TRUE(shape);
    const std::uint8_t* centre = shape->rgba->data() + (8 * 16 + 8) * 4;
    EXPECT_GT(centre[0], 200);  // deep inside: near t = 0
    EXPECT_EQ(centre[3], centre[0]);  // premultiplied red
    const std::uint8_t* corner = shape->rgba->data();
    EXPECT_EQ(corner[3], 0);  // the border is t = 1, the transparent stop
    EXPECT_EQ(corner[2], 0);
}

TEST(GradientPixels, CacheReturnsTheSameTexture) {
    const Shape s = square(0, 0, 10);
    const Gradient g = two_stops(GradientKind::Conic, kRed, kBlue);
    auto a = render_gradient_pixels(g, s, 1, 1);
    auto b = render_gradient_pixels(g, s, 1, 1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->rgba.get(), b->rgba.get());
    Gradient other = g;
    other.stops[1].color = kRed;
    auto c = render_gradient_pixels(other, s, 1, 1);
    ASSERT_TRUE(c);
    EXPECT_NE(a->rgba.get(), c->rgba.get());
}

TEST(ShapeFields, DistanceFieldAndSampling) {
    const Shape s = square(0, 0, 10);
    // Too small for the chamfer passes: every pixel is on the border.
    auto tiny = shape_distance_field(s, s.geom, 2, 2, Bounds{{0, 0}, {10, 10}});
    ASSERT_TRUE(tiny);
    EXPECT_EQ(*tiny, std::vector<float>(4, 1.0f));

    auto field = shape_field(two_stops(GradientKind::Shape, kRed, kBlue), s, 1);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->box, (Bounds{{-1, -1}, {11, 11}}));
    EXPECT_EQ(field->width, 16u);
    EXPECT_NEAR(field->sample(5, 5), 0.0f, 0.1f);
    EXPECT_FLOAT_EQ(field->sample(-1, -1), 1.0f);
    EXPECT_FLOAT_EQ(field->sample(100, -50), 1.0f);  // clamped to the grid
    // Exactly at a cell centre the sample is that cell's value.
    const float cx = -1 + (3 + 0.5f) * 12.0f / 16.0f, cy = -1 + (5 + 0.5f) * 12.0f / 16.0f;
    EXPECT_FLOAT_EQ(field->sample(cx, cy), field->values[5 * 16 + 3]);
}

TEST(ShapeFields, SilhouetteReplacesTheShapeGeometry) {
    const Shape s = square(0, 0, 10);
    Gradient g = two_stops(GradientKind::Shape, kRed, kBlue);
    g.silhouette = DistanceSilhouette{{PathContour{{Anchor{{0, 0}}, Anchor{{40, 0}}, Anchor{{40, 40}}, Anchor{{0, 40}}}, true}},
                                      false};
    auto field = shape_field(g, s, 1);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->box, (Bounds{{-1, -1}, {41, 41}}));
    EXPECT_TRUE(std::holds_alternative<geom::Path>(gradient_geometry(g, s).kind));
}

}  // namespace
}  // namespace tsr::gradient
