// The rectangle a merge covers.
#include "compositor/layer_merge.h"

#include <gtest/gtest.h>

#include <cmath>

#include "compositor/effect_scale.h"
#include "support.h"

namespace tsr::layer_merge {
namespace {

using compositor::FloatBounds;

TEST(MergeBounds, SnapRefusesEmptyAndNonFinite) {
    EXPECT_EQ(snap_merge_bounds({0.2f, -0.5f, 3.1f, 2.0f}).value(), (FloatBounds{0, -1, 4, 2}));
    for (const FloatBounds bad : {FloatBounds{1, 0, 1, 5}, FloatBounds{0, 0, NAN, 1}, FloatBounds{0, 3, 1, 2},
                                  FloatBounds{0, 0, INFINITY, 1}, FloatBounds{-3e9f, 0, 3e9f, 1}}) {
        EXPECT_EQ(snap_merge_bounds(bad).error(), kInvalidMergeBounds);
    }
}

TEST(MergeBounds, RasterLayersWithMarginsAndVisibility) {
    Document doc = test::empty_document(200, 200);
    Layer pixels = test::solid_raster_layer("r", 100, 50, {1, 2, 3, 255});
    Fx::Shadow shadow;
    shadow.dx = 4;
    shadow.blur = 2;
    pixels.filters.items = {Fx{shadow}};
    const float m = compositor::effects_bleed_margin(pixels.filters);
    ASSERT_GT(m, 0);
    doc.layers.push_back(pixels);
    const std::size_t sources[] = {0};
    auto b = merged_content_bounds(doc, sources, doc, {}, 0);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*b, snap_merge_bounds({-(m + 2), -(m + 2), 102 + m, 52 + m}).value());

    doc.layers[0].visible = false;
    EXPECT_EQ(merged_content_bounds(doc, sources, doc, {}, 0).value(), (FloatBounds{0, 0, 1, 1}));
}

TEST(MergeBounds, GroupMarginsWidenTheirChildren) {
    Document doc = test::empty_document(200, 200);
    Layer group = Layer::with_name("g");
    group.is_group = true;
    Fx::Shadow shadow;
    shadow.dy = 6;
    group.filters.items = {Fx{shadow}};
    doc.layers.push_back(group);
    Layer shown = test::solid_raster_layer("shown", 10, 10, {1, 1, 1, 255});
    shown.parent = group.id;
    doc.layers.push_back(shown);
    Layer hidden = test::solid_raster_layer("hidden", 60, 60, {1, 1, 1, 255});
    hidden.parent = group.id;
    hidden.visible = false;
    doc.layers.push_back(hidden);
    doc.layers.push_back(test::solid_raster_layer("outside", 90, 90, {1, 1, 1, 255}));
    const float g = compositor::effects_bleed_margin(group.filters);
    const std::size_t sources[] = {0};
    auto b = merged_content_bounds(doc, sources, doc, {}, 0);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*b, snap_merge_bounds({-(g + 2), -(g + 2), 12 + g, 12 + g}).value());
}

}  // namespace
}  // namespace tsr::layer_merge
