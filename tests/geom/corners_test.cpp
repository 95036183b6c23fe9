#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "geom/geom.h"

using namespace tsr;
using geom::CubicSegment;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

Anchor node(float x, float y, float radius = 0, Pt h_in = {}, Pt h_out = {}) { return {{x, y}, h_in, h_out, radius}; }

std::vector<Anchor> square(float radius) {
    return {node(0, 0, radius), node(10, 0, radius), node(10, 10, radius), node(0, 10, radius)};
}

}  // namespace

TEST(CornerGeometry, SharpNodes) {
    struct Case {
        const char* name;
        std::vector<Anchor> anchors;
        std::size_t index;
        bool closed;
    };
    const std::vector<Case> cases = {
        {"radius 0", square(0), 1, true},
        {"negative radius", square(-4), 1, true},
        {"NaN radius", square(kNaN), 1, true},
        {"first node of an open contour", square(2), 0, false},
        {"last node of an open contour", square(2), 3, false},
        {"collinear nodes", {node(0, 0), node(5, 0, 2), node(10, 0)}, 1, false},
        {"reversing spike", {node(0, 0), node(10, 0, 2), node(0, 0.0001f)}, 1, false},
        {"index past the end", square(2), 4, true},
    };
    for (const Case& c : cases) EXPECT_FALSE(geom::corner_geometry(c.anchors, c.index, c.closed)) << c.name;
}

TEST(CornerGeometry, RightAngle) {
    const std::vector<Anchor> a = {node(0, 10), node(0, 0, 2), node(10, 0)};
    const auto c = geom::corner_geometry(a, 1, false);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->start.x, 0, 1e-6);
    EXPECT_NEAR(c->start.y, 2, 1e-5);
    EXPECT_NEAR(c->end.x, 2, 1e-5);
    EXPECT_NEAR(c->end.y, 0, 1e-6);
    EXPECT_NEAR(c->handle, 0.5523f * 2, 1e-3);
}

TEST(CornerGeometry, HandleGivesTheDirection) {
    // The neighbours are collinear, but the incoming handle turns the edge by a right angle.
    const std::vector<Anchor> a = {node(-10, 0), node(0, 0, 2, {0, -0.5f}), node(10, 0)};
    const auto c = geom::corner_geometry(a, 1, false);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->start.x, 0, 1e-6);
    EXPECT_NEAR(c->start.y, -2, 1e-5);
    EXPECT_NEAR(c->end.x, 2, 1e-5);
    // A handle of squared length 0.01 or less leaves the direction to the neighbour.
    const std::vector<Anchor> b = {node(-10, 0), node(0, 0, 2, {0, -0.09f}), node(10, 0)};
    EXPECT_FALSE(geom::corner_geometry(b, 1, false));
}

TEST(ApplyCornerRadii, SquareWithOversizedRadius) {
    // t = 0.45 of the edge on every corner, leaving a straight piece of length 1 between arcs.
    const std::vector<CubicSegment> segs = geom::apply_corner_radii(square(100), true);
    ASSERT_EQ(segs.size(), 8u);
    EXPECT_EQ(segs[0], (CubicSegment{{4.5f, 0}, {4.5f, 0}, {5.5f, 0}, {5.5f, 0}}));
    EXPECT_EQ(segs[2], (CubicSegment{{10, 4.5f}, {10, 4.5f}, {10, 5.5f}, {10, 5.5f}}));
    // The arc of node 1 follows edge 0; its arms point at the node.
    EXPECT_EQ(segs[1].p0, (Pt{5.5f, 0}));
    EXPECT_EQ(segs[1].p3, (Pt{10, 4.5f}));
    EXPECT_EQ(segs[1].c1.y, 0);
    EXPECT_NEAR(segs[1].c1.x, 5.5f + 0.5523f * 4.5f, 1e-3);
    EXPECT_EQ(segs[1].c2.x, 10);
    EXPECT_NEAR(segs[1].c2.y, 4.5f - 0.5523f * 4.5f, 1e-3);
    // The arc of node 0 closes the list.
    EXPECT_EQ(segs[7].p0, (Pt{0, 4.5f}));
    EXPECT_EQ(segs[7].p3, (Pt{4.5f, 0}));

    // Flattened, the straight piece appears as two consecutive exact points.
    const geom::Polyline line = geom::flatten_contour(square(100), true);
    EXPECT_EQ(line.front(), (Pt{4.5f, 0}));
    EXPECT_EQ(line[1], (Pt{5.5f, 0}));
    EXPECT_EQ(line.back(), line.front());
}

TEST(CornerGeometry, ShorterEdgeLimitsTheTangent) {
    // 10 × 4 with radius 100: each corner gets 0.45 of its shorter neighbouring edge.
    const std::vector<Anchor> rect = {node(0, 0, 100), node(10, 0, 100), node(10, 4, 100), node(0, 4, 100)};
    struct Case {
        std::size_t index;
        Pt start;
        Pt end;
    };
    const float t = 0.45f * 4;
    for (const Case& c : std::initializer_list<Case>{
             {0, {0, t}, {t, 0}}, {1, {10 - t, 0}, {10, t}}, {2, {10, 4 - t}, {10 - t, 4}}, {3, {t, 4}, {0, 4 - t}}}) {
        const auto corner = geom::corner_geometry(rect, c.index, true);
        ASSERT_TRUE(corner) << c.index;
        EXPECT_EQ(corner->start, c.start) << c.index;
        EXPECT_EQ(corner->end, c.end) << c.index;
    }
}

TEST(ApplyCornerRadii, EdgesAndHandles) {
    EXPECT_TRUE(geom::apply_corner_radii({}, true).empty());
    const std::vector<Anchor> one = {node(1, 1, 5)};
    EXPECT_TRUE(geom::apply_corner_radii(one, true).empty());

    // Without corners the handles become absolute control points.
    const std::vector<Anchor> two = {node(0, 0, 0, {-1, -1}, {1, 2}), node(10, 0, 0, {-3, 4}, {5, 6})};
    EXPECT_EQ(geom::apply_corner_radii(two, false), (std::vector<CubicSegment>{{{0, 0}, {1, 2}, {7, 4}, {10, 0}}}));
    EXPECT_EQ(geom::apply_corner_radii(two, true),
              (std::vector<CubicSegment>{{{0, 0}, {1, 2}, {7, 4}, {10, 0}}, {{10, 0}, {15, 6}, {-1, -1}, {0, 0}}}));

    // An open contour rounds only its inner node; the rounded node's neighbours lose its handles.
    const std::vector<Anchor> open = {node(0, 0, 3), node(10, 0, 3, {-1, 0}, {0, 1}), node(10, 10, 3)};
    const std::vector<CubicSegment> segs = geom::apply_corner_radii(open, false);
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0].p0, (Pt{0, 0}));
    EXPECT_EQ(segs[0].c2, segs[0].p3);
    EXPECT_EQ(segs[1].p0, segs[0].p3);
    EXPECT_EQ(segs[2].p0, segs[1].p3);
    EXPECT_EQ(segs[2].c1, segs[2].p0);
    EXPECT_EQ(segs[2].p3, (Pt{10, 10}));
}

TEST(FromPathSegments, Builds) {
    using namespace geom;
    struct Case {
        const char* name;
        std::vector<PathSegment> segs;
        bool winding;
        std::optional<Geom> want;
    };
    const std::vector<Case> cases = {
        {"no commands", {}, false, std::nullopt},
        {"only a close", {Close{}}, false, std::nullopt},
        {"quadratic before any node", {QuadTo{{1, 1}, {2, 2}}}, false, std::nullopt},
        {"cubic before any node", {CubicTo{{1, 1}, {2, 2}, {3, 3}}, MoveTo{{0, 0}}}, false, std::nullopt},
        {"line without move", {LineTo{{1, 2}}, LineTo{{3, 4}}}, false, Geom{Path{{node(1, 2), node(3, 4)}, false}}},
        {"line back to the start drops the duplicate",
         {MoveTo{{0, 0}}, LineTo{{10, 0}}, LineTo{{10, 10}}, LineTo{{0, 0}}, Close{}},
         false,
         Geom{Path{{node(0, 0), node(10, 0), node(10, 10)}, true}}},
        {"close 0.0001 away keeps the node",
         {MoveTo{{0, 0}}, LineTo{{10, 0}}, LineTo{{0, 0.0001f}}, Close{}},
         false,
         Geom{Path{{node(0, 0), node(10, 0), node(0, 0.0001f)}, true}}},
        {"closing curve keeps its incoming handle",
         {MoveTo{{0, 0}}, LineTo{{10, 0}}, CubicTo{{10, 10}, {0, 10}, {0, 0}}, Close{}},
         false,
         Geom{Path{{node(0, 0, 0, {0, 10}), node(10, 0, 0, {}, {0, 10})}, true}}},
        {"quadratic raised to cubic",
         {MoveTo{{0, 0}}, QuadTo{{3, 3}, {6, 0}}},
         false,
         Geom{Path{{node(0, 0, 0, {}, {2, 2}), node(6, 0, 0, {-2, 2})}, false}}},
        {"quadratic thirds",
         {MoveTo{{0, 0}}, QuadTo{{1, 0}, {1, 1}}},
         false,
         Geom{Path{{node(0, 0, 0, {}, {2.0f / 3.0f, 0}), node(1, 1, 0, {0, -2.0f / 3.0f})}, false}}},
        {"cubic",
         {MoveTo{{1, 1}}, CubicTo{{2, 3}, {4, 5}, {6, 1}}},
         false,
         Geom{Path{{node(1, 1, 0, {}, {1, 2}), node(6, 1, 0, {-2, 4})}, false}}},
        {"two contours",
         {MoveTo{{0, 0}}, LineTo{{1, 0}}, MoveTo{{5, 5}}, LineTo{{6, 5}}, LineTo{{6, 6}}, Close{}},
         false,
         Geom{Paths{{{{node(0, 0), node(1, 0)}, false}, {{node(5, 5), node(6, 5), node(6, 6)}, true}}, false}}},
        {"a lone move is a contour",
         {MoveTo{{0, 0}}, MoveTo{{1, 1}}, LineTo{{2, 2}}},
         false,
         Geom{Paths{{{{node(0, 0)}, false}, {{node(1, 1), node(2, 2)}, false}}, false}}},
        {"one contour with the winding rule",
         {MoveTo{{0, 0}}, LineTo{{1, 0}}, LineTo{{1, 1}}, Close{}},
         true,
         Geom{Paths{{{{node(0, 0), node(1, 0), node(1, 1)}, true}}, true}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Geom::from_path_segments(c.segs, c.winding), c.want) << c.name;
}
