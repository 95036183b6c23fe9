// Effect stacks in the compositor: per-layer buffers, padded groups and refused planes.
#include <gtest/gtest.h>

#include "compositor/effect_cache.h"
#include "compositor/groups.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using raster::Rgba8;

TEST(EffectsRender, LayerStackAppliesChainedEffects) {
    struct Case {
        const char* what;
        Fx fx;
        std::vector<Rgba8> expected;
    };
    const std::vector<Case> cases = {
        {"offset moves the content", Fx{Fx::Offset{1, 0}}, {{}, {255, 0, 0, 255}, {}}},
        {"invert recolours", Fx{Fx::Invert{1}}, {{0, 255, 255, 255}, {}, {}}},
    };
    for (const auto& c : cases) {
        Document doc = test::empty_document(3, 1);
        Layer layer = test::raster_layer("dot", 3, 1, {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0});
        layer.filters.items = {c.fx};
        doc.layers = {layer};
        auto out = test::render_stack(doc, 3, 1);
        ASSERT_TRUE(out) << c.what << ": " << out.error();
        for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(out->pixel(x, 0), c.expected[x]) << c.what << " at " << x;
    }
}

TEST(EffectsRender, PaddedGroupShowsEffectsOfContentOutsideTheTarget) {
    Document doc = test::empty_document(3, 1);
    Layer group = Layer::with_name("group");
    group.is_group = true;
    group.filters.items = {Fx{Fx::Offset{2, 0}}};
    Layer child = test::solid_raster_layer("child", 1, 1, {0, 0, 255, 255});
    child.kind.raster()->origin = {-1, 0};
    child.parent = group.id;
    doc.layers = {group, child};
    auto out = test::render_stack(doc, 3, 1);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->pixel(0, 0), (Rgba8{}));
    EXPECT_EQ(out->pixel(1, 0), (Rgba8{0, 0, 255, 255}));
}

TEST(EffectsRender, LayerStylesDrawBehindAndGlassKeepsCoverage) {
    Document doc = test::empty_document(3, 1);
    Layer layer = test::raster_layer("dot", 3, 1, {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0});
    Fx::Shadow shadow;
    shadow.dx = 1;
    shadow.color = {0, 0, 255, 255};
    layer.filters.items = {Fx{shadow}};
    doc.layers = {layer};
    auto out = test::render_stack(doc, 3, 1);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->pixel(0, 0), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(out->pixel(1, 0), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(out->pixel(2, 0), (Rgba8{}));

    doc.layers[0].filters.items = {Fx{DarivUzodu{}}};
    auto glass = test::render_stack(doc, 3, 1);
    ASSERT_TRUE(glass) << glass.error();
    EXPECT_EQ(glass->pixel(0, 0).a, 255);
    EXPECT_EQ(glass->pixel(1, 0), (Rgba8{}));
    EXPECT_EQ(glass->pixel(2, 0), (Rgba8{}));
}

TEST(GroupEffectCache, ReusesResultsOnlyForIdenticalInput) {
    auto input = [](std::uint8_t red) {
        auto p = test::transparent_pixmap(4, 4);
        p.set_pixel(1, 1, {red, 0, 0, 255});
        return p;
    };
    FilterStack stack;
    stack.items = {Fx{Fx::Offset{1, 0}}};
    const std::uint64_t id = 7001;
    auto first = cached_group_effects(id, input(200), stack);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ((*first)->pixel(2, 1), (Rgba8{200, 0, 0, 255}));
    auto again = cached_group_effects(id, input(200), stack);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first) << "the same handle comes back";
    EXPECT_EQ(cached_content_bounds(id, *again), (ContentBounds{2, 1, 3, 2}));

    auto pixel = cached_group_effects(id, input(201), stack);
    EXPECT_NE(*pixel, *first);
    EXPECT_EQ((*pixel)->pixel(2, 1), (Rgba8{201, 0, 0, 255}));
    FilterStack legacy = stack;
    legacy.legacy_composite = true;
    auto flagged = cached_group_effects(id, input(201), legacy);
    EXPECT_NE(*flagged, *pixel);
    FilterStack moved = stack;
    moved.items = {Fx{Fx::Offset{2, 0}}};
    auto param = cached_group_effects(id, input(201), moved);
    EXPECT_EQ((*param)->pixel(3, 1), (Rgba8{201, 0, 0, 255}));
    auto resized = cached_group_effects(id, test::transparent_pixmap(4, 5), moved);
    EXPECT_EQ((*resized)->height(), 5u);
}

TEST(GroupEffectCache, OversizedInputsAreComputedButNotKept) {
    FilterStack stack;
    stack.items = {Fx{Fx::Offset{1, 0}}};
    const auto before = group_effect_cache_stats();
    auto big = raster::Pixmap::create(5000, 2000);  // 40,000,000 bytes
    ASSERT_TRUE(big) << big.error();
    big->set_pixel(0, 0, {9, 9, 9, 255});
    auto result = cached_group_effects(7002, std::move(*big), stack);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)->pixel(1, 0), (Rgba8{9, 9, 9, 255}));
    const auto after = group_effect_cache_stats();
    EXPECT_EQ(after.entries, before.entries);
    EXPECT_EQ(after.total_cost, before.total_cost);
}

}  // namespace
}  // namespace tsr::compositor
