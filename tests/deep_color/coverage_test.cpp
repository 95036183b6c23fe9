#include "deep_color/composite/coverage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "deep_color/color_pixels.h"

namespace tsr::composite::coverage {
namespace {

using raster::Path;
using raster::PathBuilder;
using raster::Transform;

Path polygon(const std::vector<std::array<float, 2>>& pts) {
    PathBuilder b;
    b.move_to(pts[0][0], pts[0][1]);
    for (std::size_t i = 1; i < pts.size(); ++i) b.line_to(pts[i][0], pts[i][1]);
    b.close();
    return *std::move(b).finish();
}

Path rect(float x0, float y0, float x1, float y1) { return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}); }

const paint::FloatPaint kWhite = paint::Solid{1, 1, 1, 1};

// Alpha of each pixel after painting opaque white over a transparent region: the coverage,
// capped at 1.
struct Region {
    std::uint32_t w, h;
    std::vector<float> px;
    Region(std::uint32_t w_, std::uint32_t h_) : w(w_), h(h_), px(std::size_t{w_} * h_ * 4, 0.0f) {}
    float alpha(std::uint32_t x, std::uint32_t y) const { return px[(std::size_t{y} * w + x) * 4 + 3]; }
    double total() const {
        double t = 0;
        for (std::size_t i = 3; i < px.size(); i += 4) t += px[i];
        return t;
    }
    paint::PaintRowTarget target(const Progress& cancel = nullptr) {
        paint::PaintRowTarget t;
        t.cancel = cancel;
        t.paint = &kWhite;
        t.region = px;
        t.stride = w;
        return t;
    }
};

std::expected<void, std::string> fill(Region& r, const Path& path, std::uint8_t rule = kNonZero,
                                      std::span<const FrameClip> clips = {},
                                      const ShapeMaskPlacement* mask = nullptr,
                                      const Transform& t = Transform{}, const Progress& cancel = nullptr) {
    return rasterize(path, t, rule, clips, Transform{}, mask, r.w, r.h, cancel, r.target(cancel));
}

TEST(EdgeCellArea, ClosedForms) {
    EXPECT_DOUBLE_EQ(edge_cell_area(0.5, 0.5, 1), 0.5);
    EXPECT_DOUBLE_EQ(edge_cell_area(2, 2, 0.25), 0.25);
    EXPECT_DOUBLE_EQ(edge_cell_area(-1, -1, 1), 0);
    EXPECT_DOUBLE_EQ(edge_cell_area(0, 1, 1), 0.5);  // diagonal through the cell
    EXPECT_DOUBLE_EQ(edge_cell_area(0, 2, 1), 0.75);
}

TEST(Rasterize, HalfPixelRectangleSplitsAcrossTwoPixels) {
    Region r(3, 1);
    ASSERT_TRUE(fill(r, rect(0.5f, 0, 1.5f, 1)).has_value());
    EXPECT_FLOAT_EQ(r.alpha(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(r.alpha(1, 0), 0.5f);
    EXPECT_EQ(r.alpha(2, 0), 0.0f);
}

TEST(Rasterize, ExactPixelSquare) {
    Region r(6, 6);
    ASSERT_TRUE(fill(r, rect(3, 4, 4, 5)).has_value());
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 6; ++x) EXPECT_EQ(r.alpha(x, y), (x == 3 && y == 4) ? 1.0f : 0.0f) << x << "," << y;
    }
}

TEST(Rasterize, FillRulesOnOverlappingSquares) {
    PathBuilder b;
    b.push_rect(*raster::Rect::from_ltrb(1, 1, 3, 3));
    b.push_rect(*raster::Rect::from_ltrb(1, 1, 3, 3));
    const Path twice = *std::move(b).finish();
    Region nonzero(4, 4), evenodd(4, 4);
    ASSERT_TRUE(fill(nonzero, twice, kNonZero).has_value());
    ASSERT_TRUE(fill(evenodd, twice, kEvenOdd).has_value());
    EXPECT_FLOAT_EQ(nonzero.alpha(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(nonzero.alpha(2, 2), 1.0f);
    EXPECT_EQ(evenodd.total(), 0.0);
}

TEST(Rasterize, TotalCoverageIsThePolygonArea) {
    const std::vector<std::array<float, 2>> tri = {{0.3f, 0.2f}, {5.7f, 1.1f}, {2.2f, 4.9f}};
    double area = 0;
    for (std::size_t i = 0; i < tri.size(); ++i) {
        const auto& a = tri[i];
        const auto& b = tri[(i + 1) % tri.size()];
        area += double{a[0]} * b[1] - double{b[0]} * a[1];
    }
    area = std::fabs(area) / 2;
    Region r(8, 8);
    ASSERT_TRUE(fill(r, polygon(tri)).has_value());
    EXPECT_NEAR(r.total(), area, 1e-5);

    PathBuilder c;
    c.push_circle(4, 4, 3);
    Region disc(8, 8);
    ASSERT_TRUE(fill(disc, *std::move(c).finish()).has_value());
    EXPECT_NEAR(disc.total(), std::numbers::pi * 9, 2e-2);  // the circle is itself four cubics
}

TEST(Rasterize, NothingToPaint) {
    Region r(4, 4);
    ASSERT_TRUE(fill(r, polygon({{0, 1}, {3, 1}, {1, 1}})).has_value());
    ASSERT_TRUE(fill(r, rect(0, -5, 2, -1)).has_value());
    EXPECT_EQ(r.total(), 0.0);
}

TEST(Rasterize, FrameClips) {
    auto clip_path = std::make_shared<const Path>(rect(2, 0, 4, 4));
    Region r(4, 4);
    const FrameClip beside[] = {{clip_path, Transform{}, kNonZero}};
    ASSERT_TRUE(fill(r, rect(0, 0, 2, 4), kNonZero, beside).has_value());
    EXPECT_EQ(r.total(), 0.0);

    Region half(4, 4);
    ASSERT_TRUE(fill(half, rect(0, 0, 3, 4), kNonZero, beside).has_value());
    EXPECT_FLOAT_EQ(half.alpha(2, 1), 1.0f);
    EXPECT_EQ(half.alpha(1, 1), 0.0f);
    EXPECT_NEAR(half.total(), 4.0, 1e-9);

    const FrameClip missing[] = {{clip_path, Transform{}, std::nullopt}};
    auto err = fill(r, rect(0, 0, 3, 4), kNonZero, missing);
    ASSERT_FALSE(err.has_value());
    EXPECT_EQ(err.error(), "Missing native frame clip");
}

TEST(Rasterize, LevelLimit) {
    auto clip_path = std::make_shared<const Path>(rect(0, 0, 4, 4));
    const deep_color::Raster white = *deep_color::raster_from_rgba(1, 1, {255, 255, 255, 255});
    ShapeMaskPlacement mask{&white, Transform::scale(4, 4), {0.25, 0, 0, 0.25, 0, 0}};
    std::vector<FrameClip> clips(65, FrameClip{clip_path, Transform{}, kNonZero});
    Region r(4, 4);
    auto err = fill(r, rect(0, 0, 4, 4), kNonZero, clips, &mask);
    ASSERT_FALSE(err.has_value());
    EXPECT_EQ(err.error(), "Native geometric clipping exceeds the validated frame depth");
    clips.pop_back();
    ASSERT_TRUE(fill(r, rect(0, 0, 4, 4), kNonZero, clips, &mask).has_value());
    EXPECT_NEAR(r.total(), 16.0, 1e-5);
}

TEST(Rasterize, GeometryRefusals) {
    Region r(4, 4);
    auto inf = fill(r, rect(0, 0, 2, 2), kNonZero, {}, nullptr, Transform::scale(3e38f, 3e38f));
    ASSERT_FALSE(inf.has_value());
    EXPECT_EQ(inf.error(), "Native vector path has nonfinite geometry");

    PathBuilder b;
    b.move_to(0, 0);
    b.cubic_to(1e12f, 1e12f, -1e12f, 1e12f, 10, 0);
    auto deep = fill(r, *std::move(b).finish());
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), "Native vector curve exceeds the precise coverage subdivision budget");
}

TEST(Rasterize, WhiteMaskKeepsCoverageInsideItsRectangle) {
    const deep_color::Raster white = *deep_color::raster_from_rgba(2, 2, std::vector<std::uint8_t>(16, 255));
    // Mask pixels are 1.5 target pixels wide, placed at (1, 1): it covers 1..4 on both axes.
    const ShapeMaskPlacement mask{&white, Transform{1.5f, 0, 0, 1.5f, 1, 1}, {1 / 1.5, 0, 0, 1 / 1.5, -1 / 1.5, -1 / 1.5}};
    Region masked(5, 5), plain(5, 5);
    ASSERT_TRUE(fill(masked, rect(0.25f, 0.5f, 4.75f, 4.5f), kNonZero, {}, &mask).has_value());
    ASSERT_TRUE(fill(plain, rect(1, 1, 4, 4)).has_value());
    for (std::uint32_t y = 0; y < 5; ++y) {
        for (std::uint32_t x = 0; x < 5; ++x) EXPECT_NEAR(masked.alpha(x, y), plain.alpha(x, y), 1e-6) << x << "," << y;
    }

    const deep_color::Raster half = *deep_color::raster_from_rgba(1, 1, {255, 0, 0, 255});
    const ShapeMaskPlacement red{&half, Transform::scale(4, 4), {0.25, 0, 0, 0.25, 0, 0}};
    Region tinted(4, 4);
    ASSERT_TRUE(fill(tinted, rect(0, 0, 4, 4), kNonZero, {}, &red).has_value());
    EXPECT_NEAR(tinted.alpha(1, 2), 0.2126f, 1e-6);
}

TEST(Rasterize, CancelLeavesEarlierRowsPainted) {
    Region r(2, 4);
    // Stops at the first check after the second row has been painted.
    const Progress cancel = [&]() -> std::expected<void, std::string> {
        if (r.alpha(1, 1) > 0) return std::unexpected(std::string("Cancelled"));
        return {};
    };
    auto result = fill(r, rect(0, 0, 2, 4), kNonZero, {}, nullptr, Transform{}, cancel);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Cancelled");
    EXPECT_EQ(r.alpha(0, 0), 1.0f);
    EXPECT_EQ(r.alpha(1, 1), 1.0f);
    EXPECT_EQ(r.alpha(0, 2), 0.0f);
    EXPECT_EQ(r.alpha(1, 3), 0.0f);
}

}  // namespace
}  // namespace tsr::composite::coverage
