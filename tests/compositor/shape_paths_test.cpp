// The render path a shape keeps, and the shape raster cache keyed on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

#include "compositor/shape_cache.h"
#include "compositor/shapes.h"
#include "document/object_id.h"
#include "raster/path.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using raster::Rgba8;

Shape rect(float x, float y, float w, float h) {
    Shape s;
    s.id = document::next_object_id();
    s.geom.kind = geom::Rect{{x, y}, {w, h}, 0};
    s.style.fill.v = Rgba{255, 0, 0, 255};
    return s;
}

// A closed path of n corners on a circle: n straight segments, 3 n + 1 points.
Shape polygon_path(std::size_t n, float cx, float cy, float r) {
    Shape s;
    s.id = document::next_object_id();
    geom::Path p{{}, true};
    for (std::size_t i = 0; i < n; ++i) {
        const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
        p.anchors.push_back({{cx + r * std::cos(a), cy + r * std::sin(a)}, {}, {}, 0});
    }
    s.geom.kind = std::move(p);
    s.style.fill.v = Rgba{0, 0, 255, 255};
    return s;
}

TEST(RenderPath, SameObjectWhileTheShapeIsUnchanged) {
    Shape s = rect(0, 0, 20, 10);
    const auto first = s.render_path();
    ASSERT_TRUE(first);
    EXPECT_EQ(s.render_path(), first);
    EXPECT_EQ(first->points().size(), 13u) << "a move and four cubic sides";

    s.style.fill.v = Rgba{0, 255, 0, 255};
    s.opacity = 0.5f;
    EXPECT_EQ(s.render_path(), first) << "paint is not part of the path";
    Shape moved = std::move(s);
    EXPECT_EQ(moved.render_path(), first) << "a moved shape keeps its path";

    struct Change {
        const char* what;
        void (*apply)(Shape&);
    };
    const Change changes[] = {
        {"geometry", [](Shape& x) { std::get<geom::Rect>(x.geom.kind).size.x = 21; }},
        {"rotation only", [](Shape& x) { x.rotation = 0.5f; }},
        {"corner radii", [](Shape& x) { x.corners = {4, 0, 0, 0}; }},
    };
    for (const auto& c : changes) {
        Shape changed = rect(0, 0, 20, 10);
        const auto before = changed.render_path();
        c.apply(changed);
        const auto after = changed.render_path();
        ASSERT_TRUE(after) << c.what;
        EXPECT_NE(after, before) << c.what;
        EXPECT_EQ(changed.render_path(), after) << c.what << ": kept again";
    }
    EXPECT_NE(moved.render_path(48), first) << "another segment count";

    const Shape copy = moved;
    EXPECT_NE(copy.render_path(), moved.render_path()) << "copies build their own";
}

TEST(RenderPath, CarriesRotationAndCornersAndIsNoneWithoutOutline) {
    Shape s = rect(0, 0, 20, 10);
    s.rotation = std::numbers::pi_v<float> / 2;
    const auto turned = s.render_path();
    ASSERT_TRUE(turned);
    EXPECT_NEAR(turned->bounds().left(), 5, 1e-4);
    EXPECT_NEAR(turned->bounds().top(), -5, 1e-4);
    EXPECT_NEAR(turned->bounds().right(), 15, 1e-4);
    EXPECT_NEAR(turned->bounds().bottom(), 15, 1e-4);

    // A rectangle's own radius rounds every corner; a set corner value overrides it.
    Shape round = rect(0, 0, 20, 10);
    std::get<geom::Rect>(round.geom.kind).radius = 6;
    Shape one_corner = round;
    one_corner.corners = {0.06f, 0, 0, 0};
    Shape below_threshold = round;
    below_threshold.corners = {0.04f, 0, 0, 0};
    EXPECT_GT(round.render_path()->points().size(), 13u);
    EXPECT_TRUE(std::ranges::equal(below_threshold.render_path()->points(), round.render_path()->points()));
    EXPECT_EQ(one_corner.render_path()->points().size(), rect(0, 0, 20, 10).render_path()->points().size() + 3)
        << "only the first corner is rounded";

    Shape empty;
    empty.geom.kind = geom::Path{};
    EXPECT_EQ(empty.render_path(), nullptr);
    EXPECT_EQ(empty.render_path(), nullptr);
}

TEST(RenderPath, RotatedShapesPaintAsBefore) {
    // A rotated square with a left-to-right gradient: the gradient turns with the shape.
    Shape s = rect(2, 2, 8, 8);
    Gradient g;
    g.from = {0, 0.5f};
    g.to = {1, 0.5f};
    g.stops = {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 255}}};
    s.style.fill.v = g;
    s.rotation = std::numbers::pi_v<float> / 2;
    auto target = test::transparent_pixmap(12, 12);
    ASSERT_TRUE(render_shape(target, s, {}, raster::BlendMode::SourceOver, {}, nullptr, 1));
    const Rgba8 top = target.pixel(6, 3), bottom = target.pixel(6, 8);
    EXPECT_GT(top.r, top.b) << "the red end turned to the top";
    EXPECT_GT(bottom.b, bottom.r);
    EXPECT_EQ(target.pixel(1, 6), (Rgba8{}));
}

TEST(ShapeRasterCacheKey, FollowsTheRenderPathIdentity) {
    std::thread([] {
        Shape s = rect(2, 2, 8, 8);
        s.filters.items = {Fx{Fx::Blur{1}}};
        const auto draw = [](const Shape& shape, const LayerDisplayState& state = {}) {
            auto target = test::transparent_pixmap(12, 12);
            auto done = render_shape(target, shape, {}, raster::BlendMode::SourceOver, state, nullptr, 1);
            EXPECT_TRUE(done) << (done ? "" : done.error());
            return target;
        };
        (void)draw(s);
        (void)draw(s);
        EXPECT_EQ(shape_cache_stats().renders, 1u);
        EXPECT_EQ(shape_cache_stats().entries, 1u);

        // A copy has its own path: a new key beside the old one.
        const Shape copy = s;
        (void)draw(copy);
        EXPECT_EQ(shape_cache_stats().renders, 2u);
        EXPECT_EQ(shape_cache_stats().entries, 2u);

        // Changed geometry: a new path and a new key; the old entry stays until evicted.
        std::get<geom::Rect>(s.geom.kind).size = {7, 7};
        (void)draw(s);
        EXPECT_EQ(shape_cache_stats().entries, 3u);

        // An animated fill colour repaints under the shape's own key, replacing its entry.
        LayerDisplayState tinted;
        tinted.fill_color_override = 0xFF00FF00u;
        const auto green = draw(s, tinted);
        EXPECT_EQ(green.pixel(5, 5), (Rgba8{0, 255, 0, 255}));
        EXPECT_EQ(shape_cache_stats().entries, 3u);
        (void)draw(s, tinted);
        EXPECT_EQ(shape_cache_stats().renders, 4u) << "the same tint hits";

        // Also for a shape only ever drawn tinted: every frame's copy uses the shape's own path.
        Shape fresh = rect(2, 2, 6, 6);
        fresh.filters.items = {Fx{Fx::Blur{1}}};
        (void)draw(fresh, tinted);
        (void)draw(fresh, tinted);
        EXPECT_EQ(shape_cache_stats().renders, 5u);
        tinted.fill_color_override = 0xFFFF0000u;
        (void)draw(fresh, tinted);
        EXPECT_EQ(shape_cache_stats().renders, 6u);
        EXPECT_EQ(shape_cache_stats().entries, 4u) << "another tint replaces the entry under the same key";
    }).join();
}

TEST(ShapeRasterCacheKey, OffscreenRastersAreKeptOnlyForPathsOfMoreThan256Points) {
    std::thread([] {
        Shape simple = polygon_path(85, 10, 10, 8);  // 256 points
        Shape complex = polygon_path(86, 10, 10, 8);  // 259 points
        ASSERT_EQ(simple.render_path()->points().size(), 256u);
        ASSERT_EQ(complex.render_path()->points().size(), 259u);
        for (Shape* s : {&simple, &complex}) s->fill_opacity = 0.5f;  // the offscreen route
        const auto draw = [](const Shape& shape) {
            auto target = test::transparent_pixmap(20, 20);
            EXPECT_TRUE(render_shape(target, shape, {}, raster::BlendMode::SourceOver, {}, nullptr, 1));
            return target;
        };
        const auto a = draw(simple);
        (void)draw(simple);
        EXPECT_EQ(shape_cache_stats().entries, 0u);
        EXPECT_EQ(a.pixel(10, 10), (Rgba8{0, 0, 128, 128}));
        const auto b = draw(complex);
        const auto again = draw(complex);
        EXPECT_EQ(shape_cache_stats().entries, 1u);
        EXPECT_EQ(shape_cache_stats().renders, 1u) << "drawn once, then from the cache";
        EXPECT_TRUE(std::ranges::equal(b.data(), again.data()));
        EXPECT_EQ(b.pixel(10, 10), (Rgba8{0, 0, 128, 128}));
    }).join();
}

}  // namespace
}  // namespace tsr::compositor
