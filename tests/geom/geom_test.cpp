#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "geom/geom.h"

using namespace tsr;
using geom::Polyline;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

Anchor node(float x, float y, Pt h_in = {}, Pt h_out = {}, float radius = 0) { return {{x, y}, h_in, h_out, radius}; }

Geom path(std::vector<Anchor> anchors, bool closed) { return Geom{geom::Path{std::move(anchors), closed}}; }

Geom text_geom(TypeRun run) { return Geom{geom::Text{Box<TypeRun>(std::move(run))}}; }

TypeRun run_with(std::string content, float px, Pt origin) {
    TypeRun r;
    r.content = std::move(content);
    r.px = px;
    r.origin = origin;
    return r;
}

float dist(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

TEST(GeomBounds, ByKind) {
    struct Case {
        const char* name;
        Geom g;
        Bounds want;
    };
    const std::vector<Case> cases = {
        {"rect", Geom{geom::Rect{{10, 20}, {30, 40}, 0}}, {{10, 20}, {40, 60}}},
        {"rect with negative size", Geom{geom::Rect{{40, 60}, {-30, -40}, 0}}, {{10, 20}, {40, 60}}},
        {"rect radius ignored", Geom{geom::Rect{{10, 20}, {30, 40}, 500}}, {{10, 20}, {40, 60}}},
        {"ellipse uses absolute radii", Geom{geom::Ellipse{{5, 5}, {-3, 2}}}, {{2, 3}, {8, 7}}},
        {"line", Geom{geom::Line{{3, -1}, {-2, 4}}}, {{-2, -1}, {3, 4}}},
        {"empty path", path({}, false), {}},
        {"one anchor with handles", path({node(1, 1, {-2, 0}, {0, 5})}, false), {{-1, 1}, {1, 6}}},
        // The handles, not the curve's extremes (the curve only reaches y = -7.5).
        {"control points, not curve extremes",
         path({node(0, 0, {}, {0, -10}), node(10, 0, {0, -10}, {})}, false),
         {{0, -10}, {10, 0}}},
        // Rounded corners stay inside the control box.
        {"rounded square",
         path({node(0, 0, {}, {}, 3), node(10, 0, {}, {}, 3), node(10, 10, {}, {}, 3), node(0, 10, {}, {}, 3)}, true),
         {{0, 0}, {10, 10}}},
        {"NaN radius is flattened",
         path({node(0, 0), node(10, 0, {}, {}, kNaN), node(10, 10)}, false),
         {{0, 0}, {10, 10}}},
        // A lone rounded node flattens to nothing; its box must not pull in the origin.
        {"lone rounded anchor", path({node(5, 5, {}, {}, 3)}, true), {{5, 5}, {5, 5}}},
        {"paths union",
         Geom{geom::Paths{{{{node(1, 2), node(3, 4)}, false}, {{node(-5, 8)}, true}}, false}},
         {{-5, 2}, {3, 8}}},
        {"no contours", Geom{geom::Paths{}}, {}},
        {"poly", Geom{geom::Poly{{{{1, 2}, {3, -4}}, {{-5, 0}}}, false}}, {{-5, -4}, {3, 2}}},
        {"empty poly", Geom{geom::Poly{}}, {}},
        {"NaN never replaces a number", Geom{geom::Poly{{{{0, 0}, {kNaN, 5}, {-1, kNaN}}}, false}}, {{-1, 0}, {0, 5}}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.g.bounds(), c.want) << c.name;
}

TEST(GeomBounds, RegularShapesFollowTheirVertices) {
    // A square polygon of radius 10: vertices up, right, down, left.
    const Bounds square = Geom{geom::Polygon{{0, 0}, {10, 10}, 4}}.bounds();
    EXPECT_NEAR(square.min.x, -10, 1e-5);
    EXPECT_NEAR(square.max.x, 10, 1e-5);
    EXPECT_NEAR(square.min.y, -10, 1e-5);
    EXPECT_NEAR(square.max.y, 10, 1e-5);
    // A triangle (fewer than three sides asked) pointing up: its bottom edge sits at y = 5.
    const Bounds tri = Geom{geom::Polygon{{0, 0}, {10, 10}, 1}}.bounds();
    EXPECT_NEAR(tri.min.y, -10, 1e-5);
    EXPECT_NEAR(tri.max.y, 5, 1e-5);
    // A star's inner vertices never reach beyond its tips.
    const Bounds star = Geom{geom::Star{{100, 100}, {20, 10}, 0.5f, 5}}.bounds();
    EXPECT_NEAR(star.min.y, 90, 1e-4);
    EXPECT_LE(star.max.x, 120);
    EXPECT_GE(star.min.x, 80);
}

TEST(GeomBounds, Text) {
    struct Case {
        const char* name;
        TypeRun run;
        Bounds want;
    };
    std::vector<Case> cases;
    // Two one-letter lines each ended by a line feed: three lines of max(10, 8), width max(4.5, 12).
    cases.push_back({"estimate, three lines", run_with("a\nb\n", 10, {0, 0}), {{0, -10}, {12, 20}}});
    cases.push_back({"estimate, empty text is one line", run_with("", 10, {5, 50}), {{5, 40}, {17, 50}}});
    cases.push_back({"estimate, small size raised to 8", run_with("x", 4, {0, 0}), {{0, -4}, {12, 4}}});
    cases.push_back({"estimate, large size", run_with("x\ny", 40, {1, 100}), {{1, 60}, {1 + 0.45f * 40, 140}}});
    {
        TypeRun r = run_with("ab", 10, {0, 0});
        r.outline_cache = {{{1, -7}, {6, -7}, {6, 0}}, {{7, -8}, {9, 1}}};
        cases.push_back({"cached outlines", r, {{1, -8}, {9, 1}}});
    }
    {
        TypeRun r = run_with("-", 10, {0, 0});
        r.outline_cache = {{{1, -3}, {6, -3}}};  // flat: height 0
        cases.push_back({"degenerate outlines fall back to the estimate", r, {{0, -10}, {12, 0}}});
    }
    {
        TypeRun r = run_with("text", 20, {10, 100});
        r.frame = TextFrame{{200, 50}, {}};
        cases.push_back({"frame from the top of the first line", r, {{10, 83}, {210, 133}}});
        r.transform = AffineTransform{0, 1, -1, 0, 0, 0};  // quarter turn
        cases.push_back({"frame through the object matrix", r, {{-133, 10}, {-83, 210}}});
    }
    {
        TypeRun r = run_with("text", 20, {10, 100});
        r.frame = TextFrame{{200, 50}, {}};
        r.svg_text = SvgText{};
        // The SVG type layout reports nothing here, so the cached outlines decide, not the frame.
        r.outline_cache = {{{10, 90}, {30, 99}}};
        cases.push_back({"svg type without a layout skips the frame", r, {{10, 90}, {30, 99}}});
    }
    for (const Case& c : cases) EXPECT_EQ(text_geom(c.run).bounds(), c.want) << c.name;
}

TEST(GeomFlatten, SampleCounts) {
    struct Case {
        const char* name;
        Geom g;
        std::uint32_t n;
        std::size_t points;
    };
    const std::vector<Case> cases = {
        {"ellipse n=0", Geom{geom::Ellipse{{0, 0}, {5, 5}}}, 0, 3},
        {"ellipse n=1", Geom{geom::Ellipse{{0, 0}, {5, 5}}}, 1, 3},
        {"ellipse n=2", Geom{geom::Ellipse{{0, 0}, {5, 5}}}, 2, 3},
        {"ellipse n=64", Geom{geom::Ellipse{{0, 0}, {5, 5}}}, 64, 64},
        {"polygon 0 sides", Geom{geom::Polygon{{0, 0}, {5, 5}, 0}}, 32, 3},
        {"polygon 2 sides", Geom{geom::Polygon{{0, 0}, {5, 5}, 2}}, 32, 3},
        {"polygon 7 sides ignores n", Geom{geom::Polygon{{0, 0}, {5, 5}, 7}}, 3, 7},
        {"star 0 points", Geom{geom::Star{{0, 0}, {5, 5}, 0.5f, 0}}, 32, 6},
        {"star 2 points", Geom{geom::Star{{0, 0}, {5, 5}, 0.5f, 2}}, 32, 6},
        {"star 5 points", Geom{geom::Star{{0, 0}, {5, 5}, 0.5f, 5}}, 32, 10},
    };
    for (const Case& c : cases) {
        const std::vector<Polyline> lines = c.g.flatten(c.n);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].size(), c.points) << c.name;
    }
}

TEST(GeomFlatten, RingsStartAndTurnAsDocumented) {
    // Ellipse: first point rightmost, then growing angle (downwards on screen).
    const Polyline e = Geom{geom::Ellipse{{10, 20}, {4, 2}}}.flatten(8)[0];
    EXPECT_EQ(e[0], (Pt{14, 20}));
    EXPECT_GT(e[1].y, 20);
    EXPECT_NEAR(e[2].x, 10, 1e-5);
    EXPECT_NEAR(e[2].y, 22, 1e-5);
    // Polygon: first vertex straight above the centre.
    const Polyline p = Geom{geom::Polygon{{10, 20}, {4, 2}, 5}}.flatten(0)[0];
    EXPECT_NEAR(p[0].x, 10, 1e-5);
    EXPECT_NEAR(p[0].y, 18, 1e-5);
    EXPECT_GT(p[1].x, 10);
    // Star: even vertices on the tips, odd ones on outer × inner, both axes.
    const Polyline s = Geom{geom::Star{{0, 0}, {10, 20}, 0.25f, 4}}.flatten(0)[0];
    ASSERT_EQ(s.size(), 8u);
    EXPECT_NEAR(s[0].y, -20, 1e-5);
    EXPECT_NEAR(s[2].x, 10, 1e-5);
    EXPECT_NEAR(s[1].x, 2.5f * std::cos(-std::numbers::pi_v<float> / 4), 1e-5);
    EXPECT_NEAR(s[1].y, 5.0f * std::sin(-std::numbers::pi_v<float> / 4), 1e-5);
}

TEST(GeomFlatten, OtherKinds) {
    struct Case {
        const char* name;
        Geom g;
        std::vector<Polyline> want;
    };
    TypeRun glyphs;
    glyphs.outline_cache = {{{0, 0}, {1, 0}, {1, 1}}, {{5, 5}}};
    const std::vector<Case> cases = {
        {"line", Geom{geom::Line{{1, 2}, {3, 4}}}, {{{1, 2}, {3, 4}}}},
        {"rect, negative size, top-left first",
         Geom{geom::Rect{{10, 10}, {-10, -5}, 0}},
         {{{0, 5}, {10, 5}, {10, 10}, {0, 10}}}},
        {"path of one anchor", path({node(1, 1)}, true), {}},
        {"open path", path({node(0, 0), node(5, 0), node(5, 5)}, false), {{{0, 0}, {5, 0}, {5, 5}}}},
        {"closed path returns to its start",
         path({node(0, 0), node(5, 0), node(5, 5)}, true),
         {{{0, 0}, {5, 0}, {5, 5}, {0, 0}}}},
        {"paths leave out short contours",
         Geom{geom::Paths{
             {{{node(0, 0), node(1, 0)}, false}, {{node(9, 9)}, true}, {{}, true}, {{node(2, 2), node(3, 3)}, false}},
             true}},
         {{{0, 0}, {1, 0}}, {{2, 2}, {3, 3}}}},
        {"text copies its cached outlines", text_geom(glyphs), glyphs.outline_cache},
        {"poly copies every contour",
         Geom{geom::Poly{{{{1, 1}}, {{0, 0}, {2, 0}, {2, 2}}}, false}},
         {{{1, 1}}, {{0, 0}, {2, 0}, {2, 2}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.g.flatten(32), c.want) << c.name;
}

TEST(FlattenContour, StraightAndCurvedSegments) {
    EXPECT_TRUE(geom::flatten_contour({}, true).empty());
    const std::vector<Anchor> one = {node(3, 4, {1, 1}, {2, 2})};
    EXPECT_EQ(geom::flatten_contour(one, true), (Polyline{{3, 4}}));

    // A quarter-circle-like arch with dyadic coordinates: every sample is exact.
    const std::vector<Anchor> arch = {node(0, 0, {}, {0, 32}), node(32, 0, {0, 32}, {})};
    const Polyline line = geom::flatten_contour(arch, false);
    ASSERT_EQ(line.size(), 17u);
    EXPECT_EQ(line[0], (Pt{0, 0}));
    EXPECT_EQ(line[8], (Pt{16, 24}));  // t = 1/2
    EXPECT_EQ(line[4], (Pt{5, 18}));   // t = 1/4
    EXPECT_EQ(line[16], (Pt{32, 0}));

    // Arbitrary coordinates: the samples follow the cubic Bézier formula.
    const Pt p0{0.3f, 1.7f}, c1{2.9f, -4.1f}, c2{7.7f, 9.3f}, p3{11.1f, 0.7f};
    const std::vector<Anchor> s = {{p0, {}, {c1.x - p0.x, c1.y - p0.y}, 0}, {p3, {c2.x - p3.x, c2.y - p3.y}, {}, 0}};
    const Polyline curve = geom::flatten_contour(s, false);
    ASSERT_EQ(curve.size(), 17u);
    for (int j = 1; j <= 16; ++j) {
        const double t = j / 16.0, mt = 1 - t;
        const double a = mt * mt * mt, b = 3 * mt * mt * t, c = 3 * mt * t * t, d = t * t * t;
        const double x = a * p0.x + b * (p0.x + (c1.x - p0.x)) + c * (p3.x + (c2.x - p3.x)) + d * p3.x;
        const double y = a * p0.y + b * (p0.y + (c1.y - p0.y)) + c * (p3.y + (c2.y - p3.y)) + d * p3.y;
        EXPECT_NEAR(curve[j].x, x, 2e-5) << j;
        EXPECT_NEAR(curve[j].y, y, 2e-5) << j;
    }
}

TEST(FlattenContour, ShortHandlesCountAsStraight) {
    struct Case {
        Pt h_out;
        std::size_t points;
    };
    // Squared handle length below 0.01 is straight; 0.1² is not below it.
    for (const Case& c :
         std::initializer_list<Case>{{{0.09f, 0}, 2}, {{0, -0.0999f}, 2}, {{0.1f, 0}, 17}, {{0.08f, 0.08f}, 17}}) {
        const std::vector<Anchor> a = {node(0, 0, {}, c.h_out), node(10, 0)};
        EXPECT_EQ(geom::flatten_contour(a, false).size(), c.points) << c.h_out;
    }
}

TEST(RoundedRectPolyline, CornersAndArcs) {
    // Radii just below 0.5 give the four corners.
    EXPECT_EQ(geom::rounded_rect_polyline({0.49f, 0.49f, 0.49f, 0.49f}, {0, 0}, {10, 10}),
              (Polyline{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    // Negative and NaN radii are 0; a negative size is normalised.
    EXPECT_EQ(geom::rounded_rect_polyline({-5, kNaN, 0, 0.2f}, {10, 8}, {-10, -8}),
              (Polyline{{0, 0}, {10, 0}, {10, 8}, {0, 8}}));

    // One rounded corner (top-left): walk starts at top-right; sharp corners are single points.
    const Polyline one = geom::rounded_rect_polyline({0.5f, 0, 0.3f, 0}, {0, 0}, {10, 10});
    ASSERT_EQ(one.size(), 10u);
    EXPECT_EQ(one[0], (Pt{10, 0}));
    EXPECT_EQ(one[1], (Pt{10.0f - 0.3f, 10.0f - 0.3f}));  // a small radius moves the corner inwards
    EXPECT_EQ(one[2], (Pt{0, 10}));
    EXPECT_NEAR(one[3].x, 0, 1e-6);  // arc from angle π ...
    EXPECT_NEAR(one[3].y, 0.5, 1e-6);
    EXPECT_NEAR(one[9].x, 0.5, 1e-6);  // ... to 3π/2
    EXPECT_NEAR(one[9].y, 0, 1e-6);
    for (std::size_t i = 3; i < 10; ++i) EXPECT_NEAR(dist(one[i], {0.5f, 0.5f}), 0.5f, 1e-6) << i;
}

TEST(RoundedRectPolyline, RadiiClampToHalfTheShorterSide) {
    const Polyline p = geom::rounded_rect_polyline({100, 100, 100, 100}, {0, 0}, {10, 4});
    ASSERT_EQ(p.size(), 28u);
    const Pt centers[4] = {{8, 2}, {8, 2}, {2, 2}, {2, 2}};  // TR, BR, BL, TL
    for (std::size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(dist(p[i], centers[i / 7]), 2, 1e-5) << i;
    EXPECT_NEAR(p[0].x, 8, 1e-5);  // top-right arc starts on the top edge
    EXPECT_NEAR(p[0].y, 0, 1e-5);
    EXPECT_NEAR(p[6].x, 10, 1e-5);
    EXPECT_NEAR(p[6].y, 2, 1e-5);
    // A zero-sized rectangle has no room for any radius.
    EXPECT_EQ(geom::rounded_rect_polyline({3, 3, 3, 3}, {1, 1}, {0, 0}), (Polyline{{1, 1}, {1, 1}, {1, 1}, {1, 1}}));
}

TEST(GeomToPath, Conversions) {
    struct Case {
        const char* name;
        Geom g;
        Geom want;
    };
    const float k = 0.5522848f;
    const std::vector<Case> cases = {
        {"rect with radius", Geom{geom::Rect{{1, 2}, {3, 4}, 0.5f}},
         path({node(1, 2, {}, {}, 0.5f), node(4, 2, {}, {}, 0.5f), node(4, 6, {}, {}, 0.5f), node(1, 6, {}, {}, 0.5f)},
              true)},
        {"rect radius below 0.5 is dropped", Geom{geom::Rect{{1, 2}, {3, 4}, 0.4f}},
         path({node(1, 2), node(4, 2), node(4, 6), node(1, 6)}, true)},
        {"rect negative size keeps its corner order", Geom{geom::Rect{{4, 6}, {-3, -4}, 0}},
         path({node(4, 6), node(1, 6), node(1, 2), node(4, 2)}, true)},
        {"ellipse", Geom{geom::Ellipse{{10, 20}, {4, 2}}},
         path({node(14, 20, {0, -(k * 2)}, {0, k * 2}), node(10, 22, {k * 4, 0}, {-(k * 4), 0}),
               node(6, 20, {0, k * 2}, {0, -(k * 2)}), node(10, 18, {-(k * 4), 0}, {k * 4, 0})},
              true)},
        {"line", Geom{geom::Line{{1, 2}, {3, 4}}}, path({node(1, 2), node(3, 4)}, false)},
        {"path unchanged", path({node(1, 2, {1, 1}, {2, 2}, 3)}, false), path({node(1, 2, {1, 1}, {2, 2}, 3)}, false)},
        {"poly contours: exact repeat dropped, near repeat kept",
         Geom{geom::Poly{{{{0, 0}, {4, 0}, {4, 4}, {0, 0}}, {{0, 0}, {4, 0}, {0, 0.1f}}, {{7, 7}}}, true}},
         Geom{geom::Paths{{{{node(0, 0), node(4, 0), node(4, 4)}, true},
                           {{node(0, 0), node(4, 0), node(0, 0.1f)}, true},
                           {{node(7, 7)}, true}},
                          true}}},
        {"single poly contour repeating its start", Geom{geom::Poly{{{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}, true}},
         path({node(0, 0), node(10, 0), node(10, 10)}, true)},
        {"single poly contour ending within 0.5", Geom{geom::Poly{{{{0, 0}, {10, 0}, {10, 10}, {0, 0.4f}}}, false}},
         path({node(0, 0), node(10, 0), node(10, 10)}, true)},
        {"single poly contour ending 0.6 away", Geom{geom::Poly{{{{0, 0}, {10, 0}, {10, 10}, {0, 0.6f}}}, false}},
         path({node(0, 0), node(10, 0), node(10, 10), node(0, 0.6f)}, true)},
        {"empty poly", Geom{geom::Poly{}}, path({}, true)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.g.to_path(), c.want) << c.name;

    const Geom paths{geom::Paths{{{{node(0, 0), node(1, 1)}, false}}, true}};
    EXPECT_EQ(paths.to_path(), paths);
}

TEST(GeomToPath, FlattenedKindsKeepTheFirstPolyline) {
    const Geom star = Geom{geom::Star{{0, 0}, {10, 10}, 0.5f, 0}}.to_path();
    const auto* s = std::get_if<geom::Path>(&star.kind);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->closed);
    EXPECT_EQ(s->anchors.size(), 6u);

    TypeRun glyphs;
    glyphs.outline_cache = {{{0, 0}, {4, 0}, {4, 4}, {0.1f, 0.1f}}, {{8, 8}, {9, 9}}};
    EXPECT_EQ(text_geom(glyphs).to_path(), path({node(0, 0), node(4, 0), node(4, 4)}, true));
    EXPECT_EQ(text_geom(TypeRun{}).to_path(), path({}, true));
}

TEST(GeomSubpaths, ViewsOnlyForPathKinds) {
    const Geom p = path({node(0, 0), node(1, 0)}, true);
    const auto pv = p.subpaths();
    ASSERT_EQ(pv.size(), 1u);
    EXPECT_EQ(pv[0].anchors.data(), std::get<geom::Path>(p.kind).anchors.data());
    EXPECT_EQ(pv[0].anchors.size(), 2u);
    EXPECT_TRUE(pv[0].closed);

    const Geom ps{geom::Paths{{{{node(0, 0)}, true}, {{}, false}, {{node(1, 1), node(2, 2)}, false}}, false}};
    const auto psv = ps.subpaths();
    ASSERT_EQ(psv.size(), 3u);
    EXPECT_EQ(psv[0].anchors.size(), 1u);
    EXPECT_TRUE(psv[0].closed);
    EXPECT_EQ(psv[1].anchors.size(), 0u);
    EXPECT_EQ(psv[2].anchors.data(), std::get<geom::Paths>(ps.kind).paths[2].anchors.data());
    EXPECT_FALSE(psv[2].closed);

    const Geom poly{geom::Poly{{{{0, 0}, {1, 0}, {1, 1}}}, false}};
    EXPECT_TRUE(poly.subpaths().empty());
    const Geom rect{geom::Rect{{0, 0}, {1, 1}, 0}};
    EXPECT_TRUE(rect.subpaths().empty());
}

TEST(GeomDistance, ToOutline) {
    struct Case {
        const char* name;
        Geom g;
        Pt p;
        float want;
    };
    const std::vector<Case> cases = {
        {"empty path", path({}, false), {0, 0}, kInf},
        {"one-point path", path({node(3, 3)}, true), {0, 0}, kInf},
        {"empty paths", Geom{geom::Paths{}}, {0, 0}, kInf},
        {"line, projection inside", Geom{geom::Line{{0, 0}, {10, 0}}}, {5, 3}, 3},
        {"line, clamped to an end", Geom{geom::Line{{0, 0}, {10, 0}}}, {-3, 4}, 5},
        {"open path has no closing edge", path({node(0, 0), node(10, 0), node(10, 10)}, false), {0, 10}, 10},
        {"closed path has one", path({node(0, 0), node(10, 0), node(10, 10)}, true), {0, 10}, std::sqrt(50.0f)},
        {"rect inside", Geom{geom::Rect{{0, 0}, {10, 10}, 0}}, {5, 4}, 4},
        {"rect corner", Geom{geom::Rect{{0, 0}, {10, 10}, 0}}, {13, 14}, 5},
        {"rect closing edge", Geom{geom::Rect{{0, 0}, {10, 10}, 0}}, {-2, 5}, 2},
        {"poly is closed", Geom{geom::Poly{{{{0, 0}, {10, 0}, {10, 10}}}, false}}, {0, 10}, std::sqrt(50.0f)},
        {"zero-length edge", Geom{geom::Poly{{{{3, 4}, {3, 4}}}, false}}, {0, 0}, 5},
        {"paths keep their own closed flags",
         Geom{geom::Paths{
             {{{node(0, 0), node(10, 0), node(10, 10)}, false}, {{node(20, 0), node(30, 0), node(30, 10)}, true}},
             false}},
         {20, 10},
         std::sqrt(50.0f)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.g.distance_to_outline(c.p), c.want) << c.name;
}

TEST(GeomEquality, ValueSemantics) {
    struct Case {
        const char* name;
        Geom a;
        Geom b;
        bool equal;
    };
    TypeRun r = run_with("hi", 12, {1, 2});
    r.outline_cache = {{{0, 0}, {1, 1}}};
    r.svg_layout = std::make_shared<SvgTypeLayout>(SvgTypeLayout{{{0, 0}, {5, 5}}});
    TypeRun same_layout_other_pointer = r;
    same_layout_other_pointer.svg_layout = std::make_shared<SvgTypeLayout>(SvgTypeLayout{{{0, 0}, {5, 5}}});
    TypeRun without_layout = r;
    without_layout.svg_layout = nullptr;
    TypeRun nan_size = r;
    nan_size.px = kNaN;
    TypeRun framed = r;
    framed.frame = TextFrame{{10, 10}, {}};

    const std::vector<Case> cases = {
        {"copy", path({node(1, 2, {3, 4}, {5, 6}, 7)}, true), path({node(1, 2, {3, 4}, {5, 6}, 7)}, true), true},
        {"zero equals minus zero", Geom{geom::Line{{0, 0}, {1, 1}}}, Geom{geom::Line{{-0.0f, 0}, {1, 1}}}, true},
        {"NaN is unequal to its copy", Geom{geom::Line{{kNaN, 0}, {1, 1}}}, Geom{geom::Line{{kNaN, 0}, {1, 1}}}, false},
        {"kind decides", Geom{geom::Ellipse{{1, 1}, {2, 2}}}, Geom{geom::Polygon{{1, 1}, {2, 2}, 0}}, false},
        {"anchor radius", path({node(1, 2)}, true), path({node(1, 2, {}, {}, 1)}, true), false},
        {"closed flag", path({node(1, 2)}, true), path({node(1, 2)}, false), false},
        {"list length", path({node(1, 2)}, true), path({node(1, 2), node(1, 2)}, true), false},
        {"winding", Geom{geom::Poly{{}, true}}, Geom{geom::Poly{{}, false}}, false},
        {"sides", Geom{geom::Polygon{{}, {}, 3}}, Geom{geom::Polygon{{}, {}, 4}}, false},
        {"text copy", text_geom(r), text_geom(r), true},
        {"text layouts compare by value", text_geom(r), text_geom(same_layout_other_pointer), true},
        {"text layout present on one side", text_geom(r), text_geom(without_layout), false},
        {"text with NaN size", text_geom(nan_size), text_geom(nan_size), false},
        {"text frame", text_geom(r), text_geom(framed), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Geom::eq(c.a, c.b), c.equal) << c.name;
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    }
}

TEST(GeomEquality, CloneIsDeep) {
    TypeRun r = run_with("hi", 12, {1, 2});
    r.outline_cache = {{{0, 0}, {1, 1}}};
    const Geom original = text_geom(r);
    Geom copy = original.clone();
    std::get<geom::Text>(copy.kind).run->content = "changed";
    std::get<geom::Text>(copy.kind).run->outline_cache[0][0] = {9, 9};
    EXPECT_EQ((*std::get<geom::Text>(original.kind).run), r);
    EXPECT_NE(copy, original);

    // A moved-from text geometry still copies and compares.
    Geom moved = original.clone();
    Geom target = std::move(moved);
    const Geom again = moved;  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(again, moved);
    EXPECT_NE(again, target);
}

TEST(TypeRunPlaceholder, OutlineBox) {
    struct Case {
        const char* content;
        float px;
        Pt origin;
        Polyline want;
    };
    const std::vector<Case> cases = {
        {"ab\ncde", 10, {1, 20}, {{1, 10}, {17.5f, 10}, {17.5f, 30}, {1, 30}}},
        {"", 10, {0, 0}, {{0, -10}, {5.5f, -10}, {5.5f, 0}, {0, 0}}},
        {"\xC3\xA9\xC3\xA9", 10, {0, 10}, {{0, 0}, {11, 0}, {11, 10}, {0, 10}}},  // two characters, four bytes
        {"x\n", 20, {0, 20}, {{0, 0}, {0.55f * 20, 0}, {0.55f * 20, 40}, {0, 40}}},
    };
    for (const Case& c : cases) {
        const TypeRun r = run_with(c.content, c.px, c.origin);
        EXPECT_EQ(r.placeholder_outline(), std::vector<Polyline>{c.want}) << c.content;
    }
}

TEST(BoundsText, NamesTypeAndFields) {
    std::ostringstream os;
    os << Bounds{{1, -2.5f}, {3, 4}};
    EXPECT_EQ(os.str(), "Bounds { min: Pt { x: 1, y: -2.5 }, max: Pt { x: 3, y: 4 } }");
}
