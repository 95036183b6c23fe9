// Solving envelopes and mapping points, lines and path nodes through them.
#include "channels/envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tsr::deform {
namespace {

Envelope square(EnvelopeKind kind, std::vector<Pt> points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}}) {
    return {std::move(points), {0, 0, 10, 10}, kind};
}

Envelope mesh(Pt middle = {5, 5}) {
    return {{{0, 0}, {5, 0}, {10, 0}, {0, 5}, middle, {10, 5}, {0, 10}, {5, 10}, {10, 10}}, {0, 0, 10, 10},
            EnvelopeKind::WarpMesh};
}

TEST(SolveMapping, RefusesUnusableFrames) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Envelope envelope;
    } cases[] = {
        {"NaN point", square(EnvelopeKind::Distort, {{0, 0}, {10, nan}, {10, 10}, {0, 10}})},
        {"three points", square(EnvelopeKind::Skew, {{0, 0}, {10, 0}, {10, 10}})},
        {"mesh of four", square(EnvelopeKind::WarpMesh)},
        {"crossed corners", square(EnvelopeKind::Distort, {{0, 0}, {10, 10}, {10, 0}, {0, 10}})},
        {"collapsed corner", square(EnvelopeKind::Distort, {{0, 0}, {10, 0}, {10, 0}, {0, 10}})},
        {"counter-clockwise", square(EnvelopeKind::Distort, {{0, 0}, {0, 10}, {10, 10}, {10, 0}})},
    };
    for (const auto& c : cases) EXPECT_FALSE(solve_mapping(c.envelope)) << c.what;
}

TEST(SolveMapping, ModesByKind) {
    EXPECT_EQ(solve_mapping(square(EnvelopeKind::Distort))->mode, EnvelopeMapping::Bilinear);
    EXPECT_EQ(solve_mapping(square(EnvelopeKind::Skew))->mode, EnvelopeMapping::Bilinear);
    EXPECT_EQ(solve_mapping(mesh())->mode, EnvelopeMapping::Mesh);
    // A parallelogram in perspective is affine: g = h = 0.
    const auto p = solve_mapping(square(EnvelopeKind::Perspective, {{2, 0}, {12, 0}, {10, 10}, {0, 10}}));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->mode, EnvelopeMapping::Perspective);
    EXPECT_NEAR(p->coeffs[6], 0, 1e-12);
    EXPECT_NEAR(p->coeffs[7], 0, 1e-12);
    const auto mid = map_point(*p, 5, 5);
    ASSERT_TRUE(mid);
    EXPECT_NEAR(mid->x, 6, 1e-5);
    EXPECT_NEAR(mid->y, 5, 1e-5);
}

TEST(MapPoint, CornersAndMeshPoints) {
    const auto trapezoid = square(EnvelopeKind::Perspective, {{2, 0}, {8, 0}, {10, 10}, {0, 10}});
    for (auto kind : {EnvelopeKind::Distort, EnvelopeKind::Perspective}) {
        auto e = trapezoid;
        e.kind = kind;
        const auto m = solve_mapping(e);
        ASSERT_TRUE(m);
        const Pt src[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        for (int k = 0; k < 4; ++k) {
            const auto p = map_point(*m, src[k].x, src[k].y);
            ASSERT_TRUE(p);
            EXPECT_NEAR(p->x, e.points[k].x, 1e-4);
            EXPECT_NEAR(p->y, e.points[k].y, 1e-4);
        }
    }
    // The mapped rectangle passes through all nine points, the moved middle one included.
    const auto bent = mesh({7, 3});
    const auto m = solve_mapping(bent);
    ASSERT_TRUE(m);
    for (int k = 0; k < 9; ++k) {
        const auto p = map_point(*m, 5.0f * (k % 3), 5.0f * (k / 3));
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->x, bent.points[k].x, 1e-4);
        EXPECT_NEAR(p->y, bent.points[k].y, 1e-4);
    }
}

TEST(MapPoint, UnmappablePoints) {
    EnvelopeMapping perspective;
    perspective.mode = EnvelopeMapping::Perspective;
    perspective.bounds = {0, 0, 1, 1};
    perspective.coeffs = {1, 0, 0, 0, 1, 0, -1, 0};  // w = 1 - u
    EXPECT_FALSE(map_point(perspective, 1, 0.5f));
    EXPECT_FALSE(map_point(perspective, 1 - 5e-9f, 0.5f));
    EXPECT_TRUE(map_point(perspective, 0.5f, 0.5f));

    EnvelopeMapping far;
    far.mode = EnvelopeMapping::Bilinear;
    far.bounds = {0, 0, 1, 1};
    far.corners = {Pt{0, 0}, Pt{1e9f, 0}, Pt{1e9f, 1}, Pt{0, 1}};
    EXPECT_FALSE(map_point(far, 1, 0));
    EXPECT_TRUE(map_point(far, 0.5f, 0));
    // A zero-width source rectangle maps nothing.
    far.bounds = {0, 0, 0, 1};
    EXPECT_FALSE(map_point(far, 0, 0));
}

TEST(UnmapPoint, InvertsTheMapping) {
    const auto m = solve_mapping(square(EnvelopeKind::Perspective, {{1, 0}, {9, 1}, {11, 10}, {0, 9}}));
    ASSERT_TRUE(m);
    const std::array<float, 4> hint{0, 0, 11, 10};
    for (Pt src : {Pt{2, 3}, Pt{7.5f, 8}, Pt{5, 5}}) {
        const auto target = map_point(*m, src.x, src.y);
        ASSERT_TRUE(target);
        const auto back = unmap_point(*m, *target, hint);
        ASSERT_TRUE(back);
        const auto again = map_point(*m, back->x, back->y);
        EXPECT_LT(std::hypot(again->x - target->x, again->y - target->y), 0.01f);
    }
}

TEST(GridLines, CountsAndLeavesOutUnmappableLines) {
    const auto m = solve_mapping(square(EnvelopeKind::Distort));
    ASSERT_TRUE(m);
    const auto lines = grid_lines(*m, 16, 16);
    ASSERT_EQ(lines.size(), 34u);
    for (const auto& line : lines) EXPECT_EQ(line.size(), 17u);
    EXPECT_EQ(lines[0].front(), (Pt{0, 0}));
    EXPECT_EQ(lines[16].back(), (Pt{10, 10}));
    EXPECT_EQ(grid_lines(*m, 0, 0).size(), 2u);

    EnvelopeMapping perspective;
    perspective.mode = EnvelopeMapping::Perspective;
    perspective.bounds = {0, 0, 1, 1};
    perspective.coeffs = {1, 0, 0, 0, 1, 0, -1, 0};  // no image where u = 1
    const auto cut = grid_lines(perspective, 2, 2);
    // The line u = 1 and all three lines of constant v touch u = 1.
    EXPECT_EQ(cut.size(), 2u);
}

TEST(MapPath, CarriesPointsAndHandles) {
    const Envelope doubled = {{{0, 0}, {20, 0}, {20, 20}, {0, 20}}, {0, 0, 10, 10}, EnvelopeKind::Distort};
    const std::vector<Anchor> nodes{{{1, 1}, {-1, 0}, {1, 0}, 2.5f}, {{5, 5}, {0, 0}, {0, 0}, 0}};
    const auto mapped = map_path(nodes, doubled);
    ASSERT_TRUE(mapped);
    ASSERT_EQ(mapped->size(), 2u);
    EXPECT_EQ((*mapped)[0], (Anchor{{2, 2}, {-2, 0}, {2, 0}, 2.5f}));
    EXPECT_EQ((*mapped)[1], (Anchor{{10, 10}, {0, 0}, {0, 0}, 0}));
    EXPECT_EQ(map_path({}, doubled), std::vector<Anchor>{});
    EXPECT_FALSE(map_path(nodes, square(EnvelopeKind::Distort, {{0, 0}, {10, 10}, {10, 0}, {0, 10}})));
}

}  // namespace
}  // namespace tsr::deform
