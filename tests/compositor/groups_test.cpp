// Groups: nesting depth, pass-through and isolated groups, group masks.
#include <gtest/gtest.h>

#include <cmath>

#include "compositor/groups.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using raster::Rgba8;

TEST(Groups, NestingLimitIs64Levels) {
    Document ok = test::empty_document(1, 1);
    test::nest_in_groups(ok, test::solid_raster_layer("leaf", 1, 1, {9, 9, 9, 255}), 64);
    auto drawn = test::render_stack(ok, 1, 1);
    ASSERT_TRUE(drawn) << drawn.error();
    EXPECT_EQ(drawn->pixel(0, 0), (Rgba8{9, 9, 9, 255}));

    Document deep = test::empty_document(1, 1);
    Layer inner = Layer::with_name("inner group");
    inner.is_group = true;
    test::nest_in_groups(deep, inner, 64);
    auto failed = test::render_stack(deep, 1, 1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Layer render group depth exceeds 64");
}

Document backdrop_and_group(bool pass_through, float opacity) {
    Document doc = test::empty_document(2, 1);
    doc.layers.push_back(test::solid_raster_layer("below", 2, 1, {0, 100, 200, 255}));
    Layer g = Layer::with_name("g");
    g.is_group = true;
    g.pass_through = pass_through;
    g.opacity = opacity;
    doc.layers.push_back(g);
    Layer child = test::solid_raster_layer("child", 1, 1, {255, 0, 0, 255});
    child.parent = g.id;
    child.blend = BlendMode::Multiply;
    doc.layers.push_back(child);
    return doc;
}

TEST(Groups, PassThroughAndIsolation) {
    // Pass-through at full opacity: the child multiplies with the layer below.
    auto through = test::render_stack(backdrop_and_group(true, 1), 2, 1);
    ASSERT_TRUE(through);
    EXPECT_EQ(through->pixel(0, 0), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(through->pixel(1, 0), (Rgba8{0, 100, 200, 255}));

    // Isolated: multiply over a transparent buffer leaves the child's own colour.
    auto isolated = test::render_stack(backdrop_and_group(false, 1), 2, 1);
    ASSERT_TRUE(isolated);
    EXPECT_EQ(isolated->pixel(0, 0), (Rgba8{255, 0, 0, 255}));

    // Pass-through at half opacity: round(0.5 × composed + 0.5 × backdrop) per byte.
    auto half = test::render_stack(backdrop_and_group(true, 0.5f), 2, 1);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->pixel(0, 0), (Rgba8{0, 50, 100, 255}));
    EXPECT_EQ(half->pixel(1, 0), (Rgba8{0, 100, 200, 255}));
}

TEST(Groups, PassThroughAtFullOpacityEqualsDrawingTheChildren) {
    Document grouped = backdrop_and_group(true, 1);
    Document flat = grouped;
    flat.layers.erase(flat.layers.begin() + 1);
    flat.layers[1].parent.reset();
    auto a = test::render_stack(grouped, 2, 1);
    auto b = test::render_stack(flat, 2, 1);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(std::equal(a->data().begin(), a->data().end(), b->data().begin()));
}

TEST(Groups, GroupMaskScalesTheIsolatedBufferAndFailsWhenUnrenderable) {
    Document doc = backdrop_and_group(false, 1);
    doc.layers[0].visible = false;
    doc.layers[2].blend = BlendMode::Normal;
    doc.layers[2] = test::solid_raster_layer("child", 2, 1, {255, 0, 0, 255});
    doc.layers[2].parent = doc.layers[1].id;
    doc.layers[1].mask = *Pixels::from_rgba_vec(2, 1, {128, 128, 128, 255, 0, 0, 0, 255});
    auto out = test::render_stack(doc, 2, 1);
    ASSERT_TRUE(out) << out.error();
    // Mask byte trunc(0.2126·128 + 0.7152·128 + 0.0722·128) = 127 (float sum just under 128).
    const int m = static_cast<int>(std::trunc(0.2126 * 128 + 0.7152 * 128 + 0.0722 * 128));
    const auto scaled = [&](int v) { const int t = v * m + 128; return (t + (t >> 8)) >> 8; };
    EXPECT_EQ(out->pixel(0, 0), (Rgba8{static_cast<std::uint8_t>(scaled(255)), 0, 0, static_cast<std::uint8_t>(scaled(255))}));
    EXPECT_EQ(out->pixel(1, 0), (Rgba8{}));

    Pixels broken;
    broken.width = 2;
    broken.height = 1;
    doc.layers[1].mask = broken;
    auto failed = test::render_stack(doc, 2, 1);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Layer mask: "));
}

TEST(Groups, InvisibleOrMaskSourceBaseHidesItsClippedLayers) {
    Document doc = test::empty_document(1, 1);
    Layer base = test::solid_raster_layer("base", 1, 1, {0, 255, 0, 255});
    base.visible = false;
    Layer clipped = test::solid_raster_layer("clipped", 1, 1, {255, 0, 0, 255});
    clipped.clipped = true;
    doc.layers = {base, clipped};
    auto out = test::render_stack(doc, 1, 1);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->pixel(0, 0), (Rgba8{}));

    // A list starting with a clipped layer draws it as an ordinary layer.
    Document leading = test::empty_document(1, 1);
    leading.layers = {clipped};
    auto alone = test::render_stack(leading, 1, 1);
    ASSERT_TRUE(alone) << alone.error();
    EXPECT_EQ(alone->pixel(0, 0), (Rgba8{255, 0, 0, 255}));
}

}  // namespace
}  // namespace tsr::compositor
