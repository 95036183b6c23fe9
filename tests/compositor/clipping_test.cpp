// Clipping runs: clipped layers take the base's shape and alpha and blend into its colour.
#include <gtest/gtest.h>

#include <cmath>

#include "compositor/group_clipping.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using raster::Rgba8;

std::uint8_t byte(double v) { return static_cast<std::uint8_t>(std::round(v)); }

Layer clipped_layer(std::uint32_t w, test::Rgba c, BlendMode blend = BlendMode::Normal) {
    Layer l = test::solid_raster_layer("clipped", w, 1, c);
    l.clipped = true;
    l.blend = blend;
    return l;
}

TEST(ClippingRun, ClippedColourTakesTheBaseShapeAndAlpha) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> base;  // straight RGBA, 3 pixels
        Layer clip;
        std::vector<Rgba8> expected;
    };
    const double half = 128 / 255.0;
    const std::vector<Case> cases = {
        {"normal clip replaces colour, keeps shape",
         {0, 255, 0, 255, 0, 255, 0, 128, 0, 0, 0, 0},
         clipped_layer(3, {255, 0, 0, 255}),
         {{255, 0, 0, 255}, {128, 0, 0, 128}, {0, 0, 0, 0}}},
        {"multiply blends with the base colour",
         {200, 100, 50, 255, 200, 100, 50, 255, 0, 0, 0, 0},
         clipped_layer(3, {128, 128, 128, 255}, BlendMode::Multiply),
         {{byte(200 * 128 / 255.0), byte(100 * 128 / 255.0), byte(50 * 128 / 255.0), 255},
          {byte(200 * 128 / 255.0), byte(100 * 128 / 255.0), byte(50 * 128 / 255.0), 255},
          {0, 0, 0, 0}}},
        {"half-transparent clip mixes source-over",
         {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255},
         clipped_layer(3, {255, 0, 0, 128}),
         {{byte(half * 255), 0, byte((1 - half) * 255), 255},
          {byte(half * 255), 0, byte((1 - half) * 255), 255},
          {byte(half * 255), 0, byte((1 - half) * 255), 255}}},
    };
    for (const auto& c : cases) {
        Document doc = test::empty_document(3, 1);
        doc.layers = {test::raster_layer("base", 3, 1, c.base), c.clip};
        auto out = test::render_stack(doc, 3, 1);
        ASSERT_TRUE(out) << c.what << ": " << out.error();
        for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(out->pixel(x, 0), c.expected[x]) << c.what << " at " << x;
    }
}

TEST(ClippingRun, HiddenBaseOrClippedLayer) {
    Document doc = test::empty_document(1, 1);
    Layer base = test::solid_raster_layer("base", 1, 1, {0, 255, 0, 255});
    base.opacity = 0;
    doc.layers = {base, clipped_layer(1, {255, 0, 0, 255})};
    auto hidden = test::render_stack(doc, 1, 1);
    ASSERT_TRUE(hidden) << hidden.error();
    EXPECT_EQ(hidden->pixel(0, 0), (Rgba8{})) << "a base at opacity 0 hides its clipped layers";

    doc.layers[0].opacity = 1;
    doc.layers[1].visible = false;
    auto unchanged = test::render_stack(doc, 1, 1);
    ASSERT_TRUE(unchanged) << unchanged.error();
    EXPECT_EQ(unchanged->pixel(0, 0), (Rgba8{0, 255, 0, 255})) << "an invisible clipped layer changes nothing";
}

TEST(ClippingRun, ResultCompositesWithTheBaseOpacityAndBlend) {
    Document doc = test::empty_document(1, 1);
    Layer backdrop = test::solid_raster_layer("backdrop", 1, 1, {0, 0, 200, 255});
    Layer base = test::solid_raster_layer("base", 1, 1, {0, 255, 0, 255});
    base.blend = BlendMode::Multiply;
    doc.layers = {backdrop, base, clipped_layer(1, {255, 255, 255, 255})};
    auto out = test::render_stack(doc, 1, 1);
    ASSERT_TRUE(out) << out.error();
    // White clipped into the base, then multiplied onto the backdrop: the backdrop stays.
    EXPECT_EQ(out->pixel(0, 0), (Rgba8{0, 0, 200, 255}));

    // Fill opacity now composites through the appearance route rather than being refused.
    doc.layers[1].blend = BlendMode::Normal;
    doc.layers[1].fill_opacity = 0;
    auto emptied = test::render_stack(doc, 1, 1);
    ASSERT_TRUE(emptied) << emptied.error();
    EXPECT_EQ(emptied->pixel(0, 0), (Rgba8{0, 0, 200, 255}));
}

TEST(ClippingRun, PassThroughBaseAddsTheClippingAsADifference) {
    Document doc = test::empty_document(2, 1);
    Layer backdrop = test::solid_raster_layer("backdrop", 2, 1, {0, 0, 255, 255});
    Layer group = Layer::with_name("group");
    group.is_group = true;
    group.pass_through = true;
    Layer child = test::raster_layer("child", 2, 1, {0, 255, 0, 255, 0, 0, 0, 0});
    child.parent = group.id;
    doc.layers = {backdrop, group, clipped_layer(2, {255, 0, 0, 255}), child};
    auto out = test::render_stack(doc, 2, 1);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->pixel(0, 0), (Rgba8{255, 0, 0, 255})) << "clipped where the group's child covers";
    EXPECT_EQ(out->pixel(1, 0), (Rgba8{0, 0, 255, 255})) << "backdrop where it does not";
}

TEST(ClippingRun, BaseEffectsRunAfterClipping) {
    Document doc = test::empty_document(1, 1);
    Layer base = test::solid_raster_layer("base", 1, 1, {0, 255, 0, 255});
    base.filters.items.push_back(Fx{Fx::Invert{1}});
    doc.layers = {base, clipped_layer(1, {255, 0, 0, 255})};
    auto out = test::render_stack(doc, 1, 1);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->pixel(0, 0), (Rgba8{0, 255, 255, 255})) << "the clipped red is inverted, not the base green";
}

TEST(ClippingRun, RenderScaleIsTheLengthOfTheFirstColumn) {
    EXPECT_FLOAT_EQ(group_clipping::render_scale({3, 4, 0, 1, 0, 0}), 5);
}

}  // namespace
}  // namespace tsr::compositor
