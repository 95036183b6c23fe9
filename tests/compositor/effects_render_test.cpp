// Effect stacks in the compositor: per-layer buffers, padded groups and refused planes.
#include <gtest/gtest.h>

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

TEST(EffectsRender, LayerStylesDrawBehindAndTheGlassEffectFails) {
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
    ASSERT_FALSE(glass);
    EXPECT_EQ(glass.error(), "Unsupported: the glass effect is not rendered yet");
}

}  // namespace
}  // namespace tsr::compositor
