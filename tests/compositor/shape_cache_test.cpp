// Shape rasters kept between frames, and the effect routes that use them.
#include "compositor/shape_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "compositor/shapes.h"
#include "document/object_id.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using raster::Rgba8;

Shape square(Rgba fill) {
    Shape s;
    s.id = document::next_object_id();
    s.geom.kind = geom::Rect{{4, 4}, {8, 8}, 0};
    s.style.fill.v = fill;
    return s;
}

std::optional<raster::Pixmap> one_pixel() { return std::move(*raster::Pixmap::create(1, 1)); }

TEST(ShapeRasterCache, FullCacheAdmitsOnlyMoreFrequentKeys) {
    // A fresh thread has a fresh cache: fill it with 256 entries, each looked up once.
    std::thread([] {
        std::vector<Shape> shapes;
        for (int i = 0; i < 257; ++i) shapes.push_back(square({1, 1, 1, 255}));
        const ShapeRenderParams params{.width = 1, .height = 1};
        for (int i = 0; i < 256; ++i) (void)cached_shape_raster(shapes[i], params, one_pixel);
        ASSERT_EQ(shape_cache_stats().entries, kShapeCacheEntries);
        const auto first = cached_shape_raster(shapes[256], params, one_pixel);
        ASSERT_TRUE(first);
        // Looked up once, as often as the oldest entry: not admitted. The second lookup is more
        // often, so it evicts the oldest entry and is kept.
        const auto admitted = cached_shape_raster(shapes[256], params, one_pixel);
        EXPECT_NE(admitted, first);
        EXPECT_EQ(cached_shape_raster(shapes[256], params, one_pixel), admitted);
        EXPECT_EQ(shape_cache_stats().entries, kShapeCacheEntries);
        int renders = 0;
        (void)cached_shape_raster(shapes[0], params, [&] {
            ++renders;
            return one_pixel();
        });
        EXPECT_EQ(renders, 1) << "the oldest entry was evicted";
    }).join();
}

TEST(ShapeRasterCache, EffectShapesRenderOnceAndMissOnChange) {
    Shape s = square({255, 0, 0, 255});
    s.style.stroke = Stroke{};
    s.style.stroke->width = 1;
    s.filters.items = {Fx{Fx::Blur{1}}};
    auto draw = [&](const Shape& shape) {
        auto target = test::transparent_pixmap(20, 20);
        auto done = render_shape(target, shape, {}, raster::BlendMode::SourceOver, {}, nullptr, 1);
        EXPECT_TRUE(done) << (done ? "" : done.error());
        return target;
    };
    const auto before = shape_cache_stats();
    const auto first = draw(s);
    EXPECT_EQ(first.pixel(8, 8).a, 255);
    EXPECT_GT(first.pixel(3, 8).a, 0) << "the blur spreads past the outline";
    const auto second = draw(s);
    EXPECT_EQ(shape_cache_stats().renders, before.renders + 1) << "the second draw hits";
    EXPECT_TRUE(std::ranges::equal(first.data(), second.data()));

    s.style.stroke->color = {0, 0, 255, 255};
    (void)draw(s);
    const auto after = shape_cache_stats();
    EXPECT_EQ(after.renders, before.renders + 2);
    EXPECT_EQ(after.entries, before.entries + 1) << "replaced under the same key";

    // A shadow with Multiply takes the appearance pipeline and still draws the content.
    Shape shadowed = square({0, 255, 0, 255});
    Fx::Shadow shadow;
    shadow.blend = BlendMode::Multiply;
    shadow.dx = 2;
    shadow.color = {0, 0, 0, 255};
    shadowed.filters.items = {Fx{shadow}};
    const auto styled = draw(shadowed);
    EXPECT_EQ(styled.pixel(8, 8), (Rgba8{0, 255, 0, 255}));
    EXPECT_EQ(styled.pixel(13, 8).a, 255) << "the shadow shows past the right edge";
}

TEST(ShapeRasterCache, KindsCoexistAndOutlineLessShapesAreNeverKept) {
    Shape s = square({1, 2, 3, 255});
    int renders = 0;
    auto counted = [&]() {
        ++renders;
        return one_pixel();
    };
    const auto before = shape_cache_stats();
    ShapeRenderParams full{.width = 1, .height = 1, .kind = ShapeRasterKind::Full};
    ShapeRenderParams content = full;
    content.kind = ShapeRasterKind::Content;
    auto a = cached_shape_raster(s, full, counted);
    auto b = cached_shape_raster(s, content, counted);
    EXPECT_EQ(shape_cache_stats().entries, before.entries + 2);
    EXPECT_EQ(cached_shape_raster(s, full, counted), a);
    EXPECT_EQ(cached_shape_raster(s, content, counted), b);
    EXPECT_EQ(renders, 2);
    ShapeRenderParams nan_params = full;
    nan_params.fill_progress = NAN;
    (void)cached_shape_raster(s, nan_params, counted);
    (void)cached_shape_raster(s, nan_params, counted);
    EXPECT_EQ(renders, 4) << "NaN never matches";

    Shape empty;
    empty.id = document::next_object_id();
    empty.geom.kind = geom::Path{};
    ASSERT_FALSE(shape_render_path(empty));
    const auto entries = shape_cache_stats().entries;
    (void)cached_shape_raster(empty, full, counted);
    (void)cached_shape_raster(empty, full, counted);
    EXPECT_EQ(renders, 6);
    EXPECT_EQ(shape_cache_stats().entries, entries);
    Shape other = square({1, 2, 3, 255});
    EXPECT_EQ(cached_shape_raster(other, full, [] { return std::optional<raster::Pixmap>{}; }), nullptr);
}

}  // namespace
}  // namespace tsr::compositor
