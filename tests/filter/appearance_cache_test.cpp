#include "filter/appearance_cache.h"

#include <gtest/gtest.h>

namespace tsr::appearance::cache {
namespace {

raster::Pixmap dot(std::uint8_t red) {
    auto p = std::move(*raster::Pixmap::create(6, 6));
    p.set_pixel(2, 2, {red, 0, 0, 255});
    return p;
}

FilterStack shadow_stack(float opacity) {
    Fx::Shadow shadow;
    shadow.dx = 1;
    shadow.opacity = opacity;
    shadow.color = {0, 0, 255, 255};
    FilterStack stack;
    stack.items = {Fx{Fx::Offset{0, 0}}, Fx{shadow}};
    return stack;
}

TEST(PlaneCache, SameContentAndEffectsRenderOnce) {
    const auto first = style_planes(dot(100), nullptr, shadow_stack(0.5f));
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].plane.pixel(3, 2).a, 255);
    // Another object with identical bytes and effects shares the entry.
    const auto twin = style_planes(dot(100), nullptr, shadow_stack(0.5f));
    EXPECT_EQ(twin, first);
    EXPECT_NE(style_planes(dot(100), nullptr, shadow_stack(0.6f)), first) << "the opacity is compared";
    EXPECT_NE(style_planes(dot(101), nullptr, shadow_stack(0.5f)), first) << "the bytes are compared";

    auto shared = std::make_shared<const raster::Pixmap>(dot(100));
    const auto by_handle = style_planes(*shared, shared, shadow_stack(0.5f));
    EXPECT_NE(by_handle, first) << "a shared content is its own identity";
    EXPECT_EQ(style_planes(*shared, shared, shadow_stack(0.5f)), by_handle);
}

TEST(PlaneCache, ChainedOnlyStacksLeaveTheCacheAlone) {
    const auto before = plane_cache_stats();
    FilterStack chained;
    chained.items = {Fx{Fx::Offset{1, 0}}};
    EXPECT_TRUE(style_planes(dot(7), nullptr, chained)->empty());
    FilterStack off = shadow_stack(1);
    off.enabled = false;
    EXPECT_TRUE(style_planes(dot(7), nullptr, off)->empty());
    const auto after = plane_cache_stats();
    EXPECT_EQ(after.entries, before.entries);
    EXPECT_EQ(after.total_cost, before.total_cost);

    // Cost: content bytes x (n + 1) + 120 n + 80.
    (void)style_planes(dot(8), nullptr, shadow_stack(1));
    EXPECT_EQ(plane_cache_stats().total_cost, before.total_cost + 6 * 6 * 4 * 2 + 120 + 80);
}

}  // namespace
}  // namespace tsr::appearance::cache
