#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "parallel/pool.h"
#include "raster_fixtures.h"

namespace tsr::raster {
namespace {

using testing::make_mask;
using testing::make_pixmap;
using testing::near;
using testing::rect;
using testing::solid;

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kRed{1, 0, 0, 1};

Path polygon(std::initializer_list<Point> points) {
    PathBuilder b;
    bool first = true;
    for (Point p : points) {
        if (first) {
            b.move_to(p.x, p.y);
        } else {
            b.line_to(p.x, p.y);
        }
        first = false;
    }
    b.close();
    return *std::move(b).finish();
}

std::uint8_t mask_at(const Mask& m, std::uint32_t x, std::uint32_t y) {
    return m.data()[y * m.width() + x];
}

TEST(FillRect, AxisAlignedRectsArePixelExact) {
    Pixmap p = make_pixmap(10, 10);
    fill_rect(p, rect(2, 3, 4, 5), solid(Color{0.2f, 0.4f, 0.6f, 1}), {});
    for (std::uint32_t y = 0; y < 10; ++y) {
        for (std::uint32_t x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
            EXPECT_EQ(p.pixel(x, y), (inside ? Rgba8{51, 102, 153, 255} : Rgba8{}))
                << x << ", " << y;
        }
    }
    // The same rectangle reached through a transform, and half a pixel off through coverage.
    Pixmap q = make_pixmap(10, 10);
    fill_rect(q, rect(1, 1.5f, 2, 2.5f), solid(Color{0.2f, 0.4f, 0.6f, 1}), Transform::scale(2, 2));
    EXPECT_EQ(q.data().size(), p.data().size());
    EXPECT_TRUE(std::equal(p.data().begin(), p.data().end(), q.data().begin()));
}

TEST(FillRect, SourceOverOfKnownColours) {
    struct Case {
        Rgba8 below;
        Color paint;
        Rgba8 expected;
    };
    const Case cases[] = {
        {{0, 0, 255, 255}, Color{1, 0, 0, 0.5f}, {128, 0, 127, 255}},
        {{0, 0, 0, 0}, Color{1, 0, 0, 0.5f}, {128, 0, 0, 128}},
        {{0, 128, 0, 128}, Color{0, 0, 1, 0.5f}, {0, 64, 128, 192}},
        {{10, 20, 30, 40}, Color{0.2f, 0.4f, 0.6f, 1}, {51, 102, 153, 255}},
        {{10, 20, 30, 40}, Color{1, 1, 1, 0}, {10, 20, 30, 40}},
    };
    for (const auto& c : cases) {
        Pixmap p = make_pixmap(1, 1);
        p.set_pixel(0, 0, c.below);
        fill_rect(p, rect(0, 0, 1, 1), solid(c.paint), {});
        EXPECT_TRUE(near(p.pixel(0, 0), c.expected, 1)) << testing::str(c.below);
    }
}

TEST(FillRect, DestinationOutErasesByTheSourceAlpha) {
    Pixmap p = make_pixmap(2, 1);
    p.fill(Color{0, 1, 0, 1});
    Paint erase = solid(Color{0, 0, 0, 0.25f}, BlendMode::DestinationOut);
    fill_rect(p, rect(1, 0, 1, 1), erase, {});
    EXPECT_EQ(p.pixel(0, 0), (Rgba8{0, 255, 0, 255}));
    EXPECT_TRUE(near(p.pixel(1, 0), {0, 191, 0, 191}, 1));
}

TEST(Coverage, AHalfCoveredPixelGetsHalfCoverage) {
    Pixmap p = make_pixmap(4, 4);
    fill_rect(p, rect(0.5f, 0, 3, 4), solid(kWhite), {});
    EXPECT_EQ(p.pixel(0, 1), (Rgba8{128, 128, 128, 128}));
    EXPECT_EQ(p.pixel(1, 1), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(p.pixel(3, 1), (Rgba8{128, 128, 128, 128}));

    // Half a pixel through a diagonal edge.
    Mask m = make_mask(2, 2);
    m.fill_path(polygon({{0, 0}, {1, 0}, {0, 1}}), FillRule::NonZero, true, {});
    EXPECT_EQ(mask_at(m, 0, 0), 128);
    m.fill_path(polygon({{1, 1}, {2, 1}, {2, 1.5f}, {1, 1.5f}}), FillRule::NonZero, true, {});
    EXPECT_EQ(mask_at(m, 1, 1), 128);

    Pixmap hard = make_pixmap(4, 4);
    Paint aliased = solid(kWhite);
    aliased.anti_alias = false;
    fill_rect(hard, rect(0.4f, 0.6f, 2.2f, 2), aliased, {});
    // Covering x 0.4 .. 2.6 and y 0.6 .. 2.6: a pixel is in when more than half of it is.
    EXPECT_EQ(hard.pixel(0, 0).a, 0);    // 24%
    EXPECT_EQ(hard.pixel(0, 1).a, 255);  // 60%
    EXPECT_EQ(hard.pixel(1, 2).a, 255);  // 60%
    EXPECT_EQ(hard.pixel(2, 2).a, 0);    // 36%
    EXPECT_EQ(hard.pixel(1, 1).a, 255);
}

TEST(Coverage, ShapesSharingAnEdgeSumToFullCoverage) {
    // Two parts of a whole: wherever the whole covers a pixel fully, the parts' exact areas
    // add up to it. Each part is rounded on its own, so a pixel split exactly in half gives
    // 128 + 128.
    struct Split {
        const char* name;
        Path whole, a, b;
        Transform t;
    };
    const Split splits[] = {
        {"vertical edge",
         polygon({{1, 1}, {19, 1}, {19, 19}, {1, 19}}),
         polygon({{1, 1}, {10.3f, 1}, {10.3f, 19}, {1, 19}}),
         polygon({{10.3f, 1}, {19, 1}, {19, 19}, {10.3f, 19}}),
         {}},
        {"diagonal",
         polygon({{1, 1}, {19, 1}, {19, 19}, {1, 19}}),
         polygon({{1, 1}, {19, 1}, {1, 19}}),
         polygon({{19, 1}, {19, 19}, {1, 19}}),
         {}},
        {"slanted edge, rotated", polygon({{2, 2}, {18, 2}, {18, 18}, {2, 18}}),
         polygon({{2, 2}, {9.37f, 2}, {11.61f, 18}, {2, 18}}),
         polygon({{9.37f, 2}, {18, 2}, {18, 18}, {11.61f, 18}}),
         Transform::rotate_about(0.3f, 10, 10)},
    };
    for (const auto& split : splits) {
        Mask whole = make_mask(20, 20);
        Mask a = make_mask(20, 20);
        Mask b = make_mask(20, 20);
        whole.fill_path(split.whole, FillRule::NonZero, true, split.t);
        a.fill_path(split.a, FillRule::NonZero, true, split.t);
        b.fill_path(split.b, FillRule::NonZero, true, split.t);
        int shared = 0, exact = 0;
        for (std::uint32_t y = 0; y < 20; ++y) {
            for (std::uint32_t x = 0; x < 20; ++x) {
                const int ca = mask_at(a, x, y);
                const int cb = mask_at(b, x, y);
                if (mask_at(whole, x, y) != 255 || ca == 0 || cb == 0) continue;
                ++shared;
                exact += ca + cb == 255;
                EXPECT_NEAR(ca + cb, 255, 1) << split.name << " at " << x << ", " << y;
            }
        }
        EXPECT_GT(shared, 10) << split.name;
        if (std::string(split.name) != "diagonal") {
            EXPECT_EQ(exact, shared) << split.name;
        }
    }
}

TEST(FillPath, FillRulesDifferOnOverlaps) {
    PathBuilder b;
    b.push_rect(rect(0, 0, 10, 10));
    b.push_rect(rect(3, 3, 4, 4));
    const Path twice = *std::move(b).finish();
    Pixmap nonzero = make_pixmap(10, 10);
    Pixmap evenodd = make_pixmap(10, 10);
    fill_path(nonzero, twice, solid(kRed), FillRule::NonZero, {});
    fill_path(evenodd, twice, solid(kRed), FillRule::EvenOdd, {});
    EXPECT_EQ(nonzero.pixel(5, 5), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(evenodd.pixel(5, 5), (Rgba8{0, 0, 0, 0}));
    EXPECT_EQ(evenodd.pixel(1, 1), (Rgba8{255, 0, 0, 255}));
}

TEST(FillPath, CurvesAndClipping) {
    Pixmap p = make_pixmap(40, 40);
    PathBuilder b;
    b.push_circle(20, 20, 10);
    fill_path(p, *std::move(b).finish(), solid(kWhite), FillRule::NonZero, {});
    EXPECT_EQ(p.pixel(20, 20).a, 255);
    EXPECT_EQ(p.pixel(20, 11).a, 255);
    EXPECT_EQ(p.pixel(20, 8).a, 0);
    EXPECT_EQ(p.pixel(28, 28).a, 0);  // outside the circle, inside its box
    int area = 0;
    for (auto byte : p.data()) area += byte;
    EXPECT_NEAR(area / 4 / 255.0, std::numbers::pi * 100, 1.0);

    // Outlines far outside the target are clipped, not wrapped.
    Pixmap q = make_pixmap(8, 8);
    fill_path(q, polygon({{-1e6f, -1e6f}, {4, -1e6f}, {4, 1e6f}, {-1e6f, 1e6f}}), solid(kWhite),
              FillRule::NonZero, {});
    EXPECT_EQ(q.pixel(0, 0).a, 255);
    EXPECT_EQ(q.pixel(3, 7).a, 255);
    EXPECT_EQ(q.pixel(4, 4).a, 0);
}

TEST(FillPath, CurvesBeyondTheTargetEdgeStillCount) {
    // A circle hanging over the left or top edge, against the same circle drawn wholly inside a
    // larger target and cut out: the part on the target must not change.
    for (const auto& [dx, dy] : {std::pair{-30.0f, 20.0f}, std::pair{20.0f, -30.0f}}) {
        PathBuilder b;
        b.push_circle(dx, dy, 50);
        const Path circle = *std::move(b).finish();
        Pixmap edge = make_pixmap(40, 40);
        fill_path(edge, circle, solid(kWhite), FillRule::NonZero, {});
        Pixmap inside = make_pixmap(200, 200);
        fill_path(inside, circle, solid(kWhite), FillRule::NonZero, Transform::translate(100, 100));
        const Pixmap cut = *inside.copy_rect({100, 100, 40, 40});
        for (std::uint32_t y = 0; y < 40; ++y) {
            for (std::uint32_t x = 0; x < 40; ++x) {
                ASSERT_TRUE(near(edge.pixel(x, y), cut.pixel(x, y), 1)) << x << ", " << y;
            }
        }
        EXPECT_EQ(edge.pixel(0, 0).a, 255);
    }
}

TEST(FillPath, DegenerateInputDrawsNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Pixmap p = make_pixmap(8, 8);
    const Path square = polygon({{0, 0}, {8, 0}, {8, 8}, {0, 8}});
    fill_path(p, square, solid(kWhite), FillRule::NonZero, Transform{nan, 0, 0, 1, 0, 0});
    fill_path(p, square, solid(kWhite), FillRule::NonZero,
              Transform::scale(1e30f, 1e30f) * Transform::scale(1e30f, 1));
    fill_rect(p, rect(0, 0, 0, 8), solid(kWhite), {});
    fill_rect(p, rect(0, 0, 8, 8), solid(kWhite), Transform{1, 0, 0, 1, nan, 0});
    EXPECT_TRUE(std::all_of(p.data().begin(), p.data().end(), [](auto b) { return b == 0; }));

    PathBuilder only_move;
    only_move.move_to(1, 1);
    EXPECT_FALSE(std::move(only_move).finish().has_value());
    PathBuilder bad;
    bad.move_to(0, 0);
    bad.line_to(nan, 1);
    EXPECT_FALSE(std::move(bad).finish().has_value());
}

TEST(FillPath, ResultsDoNotDependOnTheThreadCount) {
    PathBuilder b;
    b.move_to(5, 5);
    b.cubic_to(900, -200, 1200, 1500, 30, 700);
    b.quad_to(600, 300, 5, 5);
    const Path path = *std::move(b).finish();
    auto draw = [&](std::size_t threads) {
        parallel::ThreadCap cap(threads);
        Pixmap p = make_pixmap(1000, 800);
        p.fill(Color{0, 0, 1, 0.5f});
        fill_path(p, path, solid(Color{1, 0.5f, 0, 0.75f}), FillRule::EvenOdd,
                  Transform::rotate_about(0.2f, 500, 400));
        return p;
    };
    const Pixmap one = draw(1);
    const Pixmap eight = draw(8);
    EXPECT_TRUE(std::equal(one.data().begin(), one.data().end(), eight.data().begin()));
}

TEST(StrokePath, CapsJoinsAndDashes) {
    auto line = [] {
        PathBuilder b;
        b.move_to(10, 10);
        b.line_to(30, 10);
        return *std::move(b).finish();
    }();
    auto corner = [] {
        PathBuilder b;
        b.move_to(10, 30);
        b.line_to(10, 10);
        b.line_to(30, 10);
        return *std::move(b).finish();
    }();
    auto draw = [](const Path& path, const Stroke& stroke) {
        Pixmap p = make_pixmap(40, 40);
        stroke_path(p, path, solid(kWhite), stroke, {});
        return p;
    };
    Stroke butt;
    butt.width = 4;
    const Pixmap b = draw(line, butt);
    EXPECT_EQ(b.pixel(10, 8).a, 255);
    EXPECT_EQ(b.pixel(29, 11).a, 255);
    EXPECT_EQ(b.pixel(9, 10).a, 0);
    EXPECT_EQ(b.pixel(30, 10).a, 0);
    EXPECT_EQ(b.pixel(15, 7).a, 0);
    EXPECT_EQ(b.pixel(15, 12).a, 0);

    Stroke square = butt;
    square.cap = LineCap::Square;
    const Pixmap s = draw(line, square);
    EXPECT_EQ(s.pixel(8, 8).a, 255);
    EXPECT_EQ(s.pixel(31, 11).a, 255);
    EXPECT_EQ(s.pixel(7, 10).a, 0);

    Stroke round = butt;
    round.cap = LineCap::Round;
    const Pixmap r = draw(line, round);
    EXPECT_EQ(r.pixel(8, 9).a > 0 && r.pixel(8, 9).a < 255, true);
    EXPECT_EQ(r.pixel(8, 8).a < r.pixel(8, 9).a, true);

    Stroke dashed = butt;
    dashed.dash = StrokeDash::create({5, 5}, 0);
    const Pixmap d = draw(line, dashed);
    for (std::uint32_t x = 10; x < 30; ++x) {
        EXPECT_EQ(d.pixel(x, 10).a, ((x - 10) / 5) % 2 == 0 ? 255 : 0) << x;
    }
    dashed.dash = StrokeDash::create({5}, 7);  // repeated to {5, 5}, starting 7 in
    const Pixmap shifted = draw(line, dashed);
    EXPECT_EQ(shifted.pixel(10, 10).a, 0);
    EXPECT_EQ(shifted.pixel(13, 10).a, 255);
    EXPECT_EQ(shifted.pixel(18, 10).a, 0);

    // The outer corner pixel (8, 8): filled by a miter, cut away by a bevel.
    Stroke miter = butt;
    EXPECT_EQ(draw(corner, miter).pixel(8, 8).a, 255);
    Stroke bevel = butt;
    bevel.join = LineJoin::Bevel;
    EXPECT_EQ(draw(corner, bevel).pixel(8, 8).a, 0);
    EXPECT_EQ(draw(corner, bevel).pixel(9, 9).a, 255);
    Stroke limited = butt;
    limited.miter_limit = 1;  // a right angle's miter is sqrt(2) widths long
    EXPECT_EQ(draw(corner, limited).pixel(8, 8).a, 0);
    Stroke rounded = butt;
    rounded.join = LineJoin::Round;
    const auto a = draw(corner, rounded).pixel(8, 8).a;
    EXPECT_GT(a, 0);
    EXPECT_LT(a, 255);

    Stroke none = butt;
    none.width = 0;
    const Pixmap z = draw(line, none);
    EXPECT_TRUE(std::all_of(z.data().begin(), z.data().end(), [](auto v) { return v == 0; }));
    EXPECT_FALSE(StrokeDash::create({0, 0}, 0).has_value());
    EXPECT_FALSE(StrokeDash::create({1, -1}, 0).has_value());
}

TEST(StrokePath, TransformScalesTheStrokeWidth) {
    PathBuilder b;
    b.move_to(5, 5);
    b.line_to(15, 5);
    const Path line = *std::move(b).finish();
    Stroke stroke;
    stroke.width = 1;
    Pixmap p = make_pixmap(40, 40);
    stroke_path(p, line, solid(kWhite), stroke, Transform::scale(2, 2));
    EXPECT_EQ(p.pixel(20, 9).a, 255);
    EXPECT_EQ(p.pixel(20, 10).a, 255);
    EXPECT_EQ(p.pixel(20, 8).a, 0);
    EXPECT_EQ(p.pixel(20, 11).a, 0);
}

}  // namespace
}  // namespace tsr::raster
