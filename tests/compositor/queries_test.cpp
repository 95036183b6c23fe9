// Clip hit testing and the small layer-list queries.
#include "compositor/queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "document/object_id.h"
#include "support.h"

namespace tsr::compositor {
namespace {

// 4 x 1 pixels at the origin with the given alphas (black, premultiplied).
Layer alpha_row(std::string name, std::array<std::uint8_t, 4> alphas) {
    std::vector<std::uint8_t> bytes;
    for (auto a : alphas) bytes.insert(bytes.end(), {0, 0, 0, a});
    return test::raster_layer(std::move(name), 4, 1, std::move(bytes));
}

Layer clipped(Layer layer) {
    layer.clipped = true;
    return layer;
}

bool hit(const Document& doc, std::size_t index, float x) { return clip_hit(doc, index, false, {}, x, 0.5f, 0); }

TEST(ClipHit, BasesMustBeVisibleAndOpaqueAtThePoint) {
    Document doc = test::empty_document(4, 1);
    doc.layers.push_back(alpha_row("base", {8, 9, 255, 0}));
    doc.layers.push_back(clipped(alpha_row("top", {255, 255, 255, 255})));
    doc.layers.push_back(clipped(alpha_row("top2", {255, 255, 255, 255})));
    EXPECT_FALSE(hit(doc, 1, 0.5f)) << "alpha 8 misses";
    EXPECT_TRUE(hit(doc, 1, 1.5f)) << "alpha 9 hits";
    EXPECT_FALSE(hit(doc, 2, 3.5f));
    EXPECT_TRUE(hit(doc, 2, 2.5f)) << "stacked clipped layers share the base";
    const std::size_t both[] = {1, 2, 0};
    EXPECT_EQ(clip_base_index(doc, both), (std::vector<std::size_t>{0, 0}));

    doc.layers[0].visible = false;
    EXPECT_FALSE(hit(doc, 1, 2.5f)) << "a hidden base";

    Document first = test::empty_document(4, 1);
    first.layers.push_back(clipped(alpha_row("lonely", {0, 0, 0, 0})));
    EXPECT_TRUE(hit(first, 0, 0.5f)) << "index 0 has no base";
    Document plain = test::empty_document(4, 1);
    plain.layers.push_back(alpha_row("a", {0, 0, 0, 0}));
    plain.layers.push_back(alpha_row("b", {0, 0, 0, 0}));
    EXPECT_TRUE(hit(plain, 1, 0.5f));
    EXPECT_TRUE(hit(plain, 7, 0.5f));
}

TEST(ClipHit, ClippedGroupNeedsBothBases) {
    Document doc = test::empty_document(4, 1);
    doc.layers.push_back(alpha_row("outer base", {255, 255, 0, 0}));
    Layer group = Layer::with_name("group");
    group.is_group = true;
    group.clipped = true;
    doc.layers.push_back(group);
    Layer inner_base = alpha_row("inner base", {255, 0, 255, 0});
    inner_base.parent = group.id;
    doc.layers.push_back(inner_base);
    Layer leaf = clipped(alpha_row("leaf", {255, 255, 255, 255}));
    leaf.parent = group.id;
    doc.layers.push_back(leaf);
    EXPECT_TRUE(hit(doc, 3, 0.5f));
    EXPECT_FALSE(hit(doc, 3, 1.5f)) << "inner base is clear";
    EXPECT_FALSE(hit(doc, 3, 2.5f)) << "outer base is clear";
}

TEST(ClipHit, EffectsOfTheBaseAreStripped) {
    Document doc = test::empty_document(4, 1);
    Layer base = alpha_row("base", {255, 0, 0, 0});
    Fx::Shadow shadow;
    shadow.dx = 2;
    shadow.color = {0, 0, 0, 255};
    base.filters.items = {Fx{shadow}};
    doc.layers.push_back(base);
    doc.layers.push_back(clipped(alpha_row("top", {255, 255, 255, 255})));
    EXPECT_TRUE(hit(doc, 1, 0.5f));
    EXPECT_FALSE(hit(doc, 1, 2.5f)) << "only the shadow covers this point";

    auto target = test::transparent_pixmap(1, 1);
    EXPECT_EQ(render_single_layer(target, doc, 9, {}, false, 0, {}).error(), kMissingClippingBase);
}

TEST(LayerQueries, FirstLockedShape) {
    Document doc = test::empty_document(4, 4);
    Layer v = Layer::with_name("v");
    Shape a, b;
    a.id = document::next_object_id();
    b.id = document::next_object_id();
    b.locked = true;
    v.kind.v = LayerKind::Vector{{a, b}};
    doc.layers.push_back(v);
    doc.layers.push_back(test::solid_raster_layer("r", 1, 1, {0, 0, 0, 255}));
    const std::uint64_t ids[] = {a.id, 999, b.id};
    EXPECT_EQ(first_locked_shape(doc.layers, 0, ids), b.id);
    const std::uint64_t unlocked[] = {a.id};
    EXPECT_EQ(first_locked_shape(doc.layers, 0, unlocked), std::nullopt);
    EXPECT_EQ(first_locked_shape(doc.layers, 1, ids), std::nullopt);
    EXPECT_EQ(first_locked_shape(doc.layers, 5, ids), std::nullopt);
}

TEST(LayerQueries, UnitRangeAndSiblings) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(any_outside_unit_range(std::vector<float>{0.5f, -1}, std::vector<float>{1.0f}));
    EXPECT_TRUE(any_outside_unit_range(std::vector<float>{}, std::vector<float>{1.0001f}));
    EXPECT_TRUE(any_outside_unit_range(std::vector<float>{nan}, std::vector<float>{}));

    Document doc = test::empty_document(4, 4);
    doc.layers.push_back(Layer::with_name("top a"));
    Layer group = Layer::with_name("g");
    group.is_group = true;
    doc.layers.push_back(group);
    Layer child = Layer::with_name("child");
    child.parent = group.id;
    doc.layers.push_back(child);
    doc.layers.push_back(Layer::with_name("top b"));
    const auto without = [&](std::vector<std::size_t> list) { return any_without_sibling_below(doc.layers, list); };
    EXPECT_FALSE(without({}));
    EXPECT_TRUE(without({0}));
    EXPECT_TRUE(without({4}));
    EXPECT_FALSE(without({3})) << "top-level layers are siblings across groups";
    EXPECT_TRUE(without({2})) << "the group's lowest child";
    EXPECT_FALSE(without({1, 3}));
}

}  // namespace
}  // namespace tsr::compositor
