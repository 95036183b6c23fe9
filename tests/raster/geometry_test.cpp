#include "raster/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace tsr::raster {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void expect_point(Point actual, Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
}

TEST(Transform, MapsByTheSixCoefficients) {
    const Transform t{2, 3, 5, 7, 11, 13};
    expect_point(t.map({1, 0}), {13, 18});
    expect_point(t.map({0, 1}), {14, 20});
    expect_point(t.map({-1, 2}), {2 * -1 + 3 * 2 + 11, 5 * -1 + 7 * 2 + 13});
    EXPECT_TRUE(Transform::identity().is_identity());
    expect_point(Transform::translate(4, -2).map({1, 1}), {5, -1});
    expect_point(Transform::scale(2, 3).map({1, 1}), {2, 3});
}

TEST(Transform, ConcatenationAppliesTheRightOperandFirst) {
    const Transform scale = Transform::scale(2, 2);
    const Transform move = Transform::translate(10, 0);
    expect_point((move * scale).map({1, 1}), {12, 2});
    expect_point((scale * move).map({1, 1}), {22, 2});
}

TEST(Transform, RotatesAboutAPoint) {
    const float quarter = std::numbers::pi_v<float> / 2;
    const Transform r = Transform::rotate_about(quarter, 5, 5);
    expect_point(r.map({5, 5}), {5, 5});
    // On screen (y down) a positive angle turns clockwise.
    expect_point(r.map({6, 5}), {5, 6});
    expect_point(r.map({5, 6}), {4, 5});
    expect_point(Transform::rotate(quarter).map({1, 0}), {0, 1});
}

TEST(Transform, InverseUndoesTheMap) {
    const Transform cases[] = {
        Transform::translate(3, -4),
        Transform::scale(0.25f, 8),
        Transform::rotate_about(0.7f, 100, -30),
        Transform{1, 0.5f, -0.25f, 2, 7, 9},
    };
    for (const Transform& t : cases) {
        const auto inverse = t.invert();
        ASSERT_TRUE(inverse.has_value());
        for (Point p : {Point{0, 0}, Point{12.5f, -3}, Point{-40, 77}}) {
            expect_point(inverse->map(t.map(p)), p);
            expect_point(t.map(inverse->map(p)), p);
        }
    }
}

TEST(Transform, SingularOrNonFiniteTransformsHaveNoInverse) {
    EXPECT_FALSE(Transform::scale(0, 1).invert().has_value());
    EXPECT_FALSE((Transform{1, 2, 2, 4, 0, 0}).invert().has_value());
    EXPECT_FALSE((Transform{1, 0, 0, 1, kNaN, 0}).invert().has_value());
    EXPECT_FALSE((Transform{kInf, 0, 0, 1, 0, 0}).invert().has_value());
    EXPECT_FALSE((Transform{1, 0, 0, 1, kNaN, 0}).is_finite());
}

TEST(Rect, RefusesNonFiniteOrInvertedSides) {
    EXPECT_FALSE(Rect::from_ltrb(0, 0, kNaN, 1).has_value());
    EXPECT_FALSE(Rect::from_ltrb(0, -kInf, 1, 1).has_value());
    EXPECT_FALSE(Rect::from_ltrb(2, 0, 1, 1).has_value());
    const auto r = Rect::from_xywh(1, 2, 3, 4);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->right(), 4);
    EXPECT_EQ(r->bottom(), 6);
    EXPECT_FALSE(r->is_empty());
    EXPECT_TRUE(Rect::from_xywh(1, 2, 0, 4)->is_empty());
}

}  // namespace
}  // namespace tsr::raster
