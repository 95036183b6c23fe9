#include "text/path_segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tsr {
namespace {

using Polyline = std::vector<Pt>;

TEST(FlattenCubic, StraightAndDegenerateCurves) {
    std::vector<Pt> out;
    text::flatten_cubic({0, 0}, {1, 0}, {2, 0}, {3, 0}, 0, 0.01f, out);
    EXPECT_EQ(out, (std::vector<Pt>{{3, 0}}));

    // End on start: distances are measured from the start point itself.
    out.clear();
    text::flatten_cubic({0, 0}, {0.001f, 0}, {0, 0.001f}, {0, 0}, 0, 0.01f, out);
    EXPECT_EQ(out, (std::vector<Pt>{{0, 0}}));
    out.clear();
    text::flatten_cubic({0, 0}, {5, 0}, {5, 5}, {0, 0}, 0, 0.01f, out);
    EXPECT_GT(out.size(), 1u);
    EXPECT_EQ(out.back(), (Pt{0, 0}));
}

TEST(FlattenCubic, NeverDeeperThanTenLevels) {
    std::vector<Pt> out;
    text::flatten_cubic({0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}, 0, 0, out);
    EXPECT_EQ(out.size(), 1024u);
    EXPECT_EQ(out.back(), (Pt{1000, 0}));
}

TEST(FlattenCubic, PointsStayNearTheCurve) {
    std::vector<Pt> out;
    const float tol = 0.05f;
    text::flatten_cubic({0, 0}, {0, 100}, {100, 100}, {100, 0}, 0, tol, out);
    ASSERT_GT(out.size(), 4u);
    ASSERT_LT(out.size(), 1024u);
    // Every point lies on the curve (x symmetric about 50, y = 75 at x = 50).
    for (const Pt& p : out) {
        EXPECT_GE(p.y, -1e-4f);
        EXPECT_LE(p.y, 75.0001f);
    }
    EXPECT_EQ(out.back(), (Pt{100, 0}));
}

TEST(FlattenPathSegments, ContoursAndGaps) {
    const auto tri = [](float dx) {
        return std::vector<PathSegment>{PathSegment::line({dx, 0}, {dx + 1, 0}), PathSegment::line({dx + 1, 0}, {dx, 1}),
                                        PathSegment::line({dx, 1}, {dx, 0})};
    };
    EXPECT_TRUE(text::flatten_path_segments({}, 0.1f).empty());

    std::vector<PathSegment> two = tri(0);
    for (const PathSegment& s : tri(10)) two.push_back(s);
    const auto flat = text::flatten_path_segments(two, 0.1f);
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[0], (Polyline{{0, 0}, {1, 0}, {0, 1}, {0, 0}}));
    EXPECT_EQ(flat[1].front(), (Pt{10, 0}));

    const struct {
        float gap;
        std::size_t contours;
    } gaps[] = {{0.0005f, 1}, {0.002f, 2}};
    for (const auto& g : gaps) {
        const std::vector<PathSegment> segs{PathSegment::line({0, 0}, {1, 0}), PathSegment::line({1, 0}, {1, 1}),
                                            PathSegment::line({1 + g.gap, 1}, {0, 1}),
                                            PathSegment::line({0, 1}, {0, 2}), PathSegment::line({0, 2}, {-1, 2})};
        EXPECT_EQ(text::flatten_path_segments(segs, 0.1f).size(), g.contours) << g.gap;
    }

    // A lone line is two points and drops; a triangle of lines is kept.
    EXPECT_TRUE(text::flatten_path_segments({PathSegment::line({0, 0}, {5, 5})}, 0.1f).empty());
    const auto lone_then_tri = [&] {
        std::vector<PathSegment> v{PathSegment::line({50, 50}, {60, 60})};
        for (const PathSegment& s : tri(0)) v.push_back(s);
        return v;
    }();
    const auto kept = text::flatten_path_segments(lone_then_tri, 0.1f);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].front(), (Pt{0, 0}));
}

TEST(FlattenPathSegments, QuadraticsBecomeCubics) {
    // A flat quadratic gives its end point only; a curved one stays within tolerance of the
    // parabola y = 2t(1 − t)·h.
    const auto flat = text::flatten_path_segments(
        {PathSegment::quad({0, 0}, {1, 0}, {2, 0}), PathSegment::line({2, 0}, {2, 2})}, 0.1f);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0], (Polyline{{0, 0}, {2, 0}, {2, 2}}));

    const auto curve = text::flatten_path_segments(
        {PathSegment::quad({0, 0}, {50, 100}, {100, 0}), PathSegment::line({100, 0}, {0, 0})}, 0.1f);
    ASSERT_EQ(curve.size(), 1u);
    EXPECT_GT(curve[0].size(), 5u);
    for (const Pt& p : curve[0]) {
        const float t = p.x / 100;
        EXPECT_NEAR(p.y, 2 * t * (1 - t) * 100, 0.2f);
    }
}

TEST(ScaleOutlineSegments, FlipsYAndScales) {
    const std::vector<PathSegment> in{PathSegment::cubic({1, 2}, {3, 4}, {-5, 6}, {7, 8}), PathSegment::line({1, 1}, {2, 3})};
    const auto same = text::scale_outline_segments(in, 1);
    EXPECT_EQ(same[0], PathSegment::cubic({1, -2}, {3, -4}, {-5, -6}, {7, -8}));
    EXPECT_EQ(same[1].kind, PathSegmentKind::Line);
    EXPECT_EQ(same[1].end_point(), (Pt{2, -3}));
    const auto half = text::scale_outline_segments(in, 0.5f);
    EXPECT_EQ(half[0].end_point(), (Pt{3.5f, -4}));
    const auto zero = text::scale_outline_segments(in, 0);
    for (const PathSegment& s : zero)
        for (int i = 0; i < (s.kind == PathSegmentKind::Line ? 2 : 4); ++i) {
            EXPECT_EQ(s.pts[i].x, 0.0f);
            EXPECT_EQ(s.pts[i].y, 0.0f);
            EXPECT_TRUE(std::signbit(s.pts[i].y));
        }
    EXPECT_EQ(in[0].pts[1], (Pt{3, 4}));  // input unchanged
}

}  // namespace
}  // namespace tsr
