// Per-layer compositing, the bounded blit and effect scaling.
#include <gtest/gtest.h>

#include <cmath>

#include "compositor/bounded_blit.h"
#include "compositor/compositor.h"
#include "compositor/effect_scale.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using raster::Rgba8;
using raster::Transform;

TEST(ContentBounds, Table) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> opaque;
        std::optional<ContentBounds> expected;
    };
    const std::vector<Case> cases = {
        {"empty", {}, std::nullopt},
        {"one pixel", {{5, 7}}, ContentBounds{5, 7, 6, 8}},
        {"first and last", {{0, 0}, {9, 9}}, ContentBounds{0, 0, 10, 10}},
        {"scattered", {{3, 2}, {1, 4}, {8, 4}, {2, 6}}, ContentBounds{1, 2, 9, 7}},
        {"last only", {{9, 9}}, ContentBounds{9, 9, 10, 10}},
    };
    for (const auto& c : cases) {
        auto p = test::transparent_pixmap(10, 10);
        for (auto [x, y] : c.opaque) p.set_pixel(x, y, {0, 0, 0, 1});
        EXPECT_EQ(content_bounds(p), c.expected) << c.what;
    }
}

TEST(BlitLayerBuffer, IntegerAndTransformedRoutes) {
    auto buffer = test::transparent_pixmap(4, 4);
    buffer.set_pixel(1, 1, {100, 0, 0, 100});
    const auto bounds = content_bounds(buffer);
    {
        auto target = test::transparent_pixmap(10, 10);
        blit_layer_buffer(target, buffer, bounds, BlendMode::Normal, Transform::translate(3, 2), 1.7f);
        EXPECT_EQ(target.pixel(4, 3), (Rgba8{100, 0, 0, 100}));
        EXPECT_EQ(target.pixel(3, 2), (Rgba8{}));
    }
    {
        auto target = test::transparent_pixmap(10, 10);
        blit_layer_buffer(target, buffer, bounds, BlendMode::Normal, Transform::translate(3, 2), NAN);
        EXPECT_EQ(target.pixel(4, 3), (Rgba8{}));
    }
    {
        auto target = test::transparent_pixmap(10, 10);
        blit_layer_buffer(target, buffer, std::nullopt, BlendMode::Normal, Transform::translate(3, 2), 1);
        EXPECT_EQ(target.pixel(4, 3), (Rgba8{})) << "no bounds: nothing on the integer route";
    }
    {
        // Half-pixel placement draws the whole buffer through the transform, nearest sampling.
        auto target = test::transparent_pixmap(10, 10);
        blit_layer_buffer(target, buffer, std::nullopt, BlendMode::Normal, Transform::translate(3.5f, 2), 1);
        int lit = 0;
        for (std::uint32_t y = 0; y < 10; ++y)
            for (std::uint32_t x = 0; x < 10; ++x) lit += target.pixel(x, y).a != 0;
        EXPECT_EQ(lit, 1);
        EXPECT_EQ(target.pixel(3, 3).a + target.pixel(4, 3).a + target.pixel(5, 3).a, 100);
    }
}

TEST(EffectsBleedMargin, Table) {
    auto stack = [](std::vector<Fx> items, bool enabled = true) {
        FilterStack s;
        s.items = std::move(items);
        s.enabled = enabled;
        return s;
    };
    EXPECT_EQ(effects_bleed_margin(stack({})), 0);
    EXPECT_EQ(effects_bleed_margin(stack({Fx{Fx::Blur{5}}}, false)), 0);
    EXPECT_EQ(effects_bleed_margin(stack({Fx{Fx::ColorOverlay{}}})), 8);
    EXPECT_EQ(effects_bleed_margin(stack({Fx{Fx::Blur{5}}, Fx{Fx::Blur{5}}})), 48);
    Fx::Shadow shadow;
    shadow.dx = -12, shadow.dy = 5, shadow.blur = 3, shadow.spread = -2;
    EXPECT_EQ(effects_bleed_margin(stack({Fx{shadow}})), 37);
    EXPECT_EQ(effects_bleed_margin(stack({Fx{Fx::Morphology{false, 3}}, Fx{Fx::Offset{-2, 4}}})), 17);
    EXPECT_EQ(effects_bleed_margin(stack({Fx{Fx::Blur{NAN}}})), 8);
    EXPECT_TRUE(std::isnan(effects_bleed_margin(stack({Fx{Fx::Offset{NAN, 0}}}))));
    DarivUzodu glass;
    glass.blur = 2, glass.split = -0.5f;
    EXPECT_EQ(effects_bleed_margin(stack({Fx{glass}})), 8 + 1 + 8);
}

TEST(ScaleEffects, DistancesScaleAndTurbulenceFrequencyDivides) {
    Fx::Shadow shadow;
    shadow.dx = 1, shadow.dy = 2, shadow.blur = 3, shadow.spread = 4, shadow.opacity = 0.5f;
    Fx::Turbulence turb;
    turb.base = 0.2f;
    std::vector<Fx> items{Fx{Fx::Blur{5}}, Fx{shadow}, Fx{turb}, Fx{Fx::Saturate{0.3f}}};
    const std::vector<Fx> original = items;
    EXPECT_EQ(scale_effects(items, 1), 1);
    EXPECT_EQ(items, original);
    scale_effects(items, 2);
    EXPECT_EQ(std::get<Fx::Blur>(items[0].v).std, 10);
    const auto& s = std::get<Fx::Shadow>(items[1].v);
    EXPECT_EQ(s.dx, 2);
    EXPECT_EQ(s.dy, 4);
    EXPECT_EQ(s.blur, 6);
    EXPECT_EQ(s.spread, 8);
    EXPECT_EQ(s.opacity, 0.5f);
    EXPECT_EQ(std::get<Fx::Turbulence>(items[2].v).base, 0.1f);
    EXPECT_EQ(std::get<Fx::Saturate>(items[3].v).amount, 0.3f);
}

TEST(LayerTransformMatrix, NeutralIsIdentityOtherwiseAboutTheCentre) {
    EXPECT_TRUE(layer_transform_matrix({}, 5, 5).is_identity());
    LayerDisplayState state;
    state.opacity_override = 0.5f;
    EXPECT_TRUE(layer_transform_matrix(state, 5, 5).is_identity());
    state = {};
    state.scale = 2;
    state.offset_x = 3;
    const auto m = layer_transform_matrix(state, 10, 10);
    EXPECT_EQ(m.map({10, 10}), (raster::Point{13, 10}));
    EXPECT_EQ(m.map({11, 10}), (raster::Point{15, 10}));
    state = {};
    state.rotation = static_cast<float>(M_PI / 2);
    const auto r = layer_transform_matrix(state, 0, 0).map({1, 0});
    EXPECT_NEAR(r.x, 0, 1e-6);
    EXPECT_NEAR(r.y, 1, 1e-6);
}

TEST(TransformedRectBounds, CornersAndNonFinite) {
    EXPECT_EQ(transformed_rect_bounds({0, 0, 2, 1}, Transform::rotate(static_cast<float>(M_PI))).has_value(), true);
    const auto b = transformed_rect_bounds({0, 0, 2, 1}, Transform{0, 1, 1, 0, 5, 0});
    EXPECT_EQ(b, (FloatBounds{5, 0, 6, 2}));
    EXPECT_FALSE(transformed_rect_bounds({0, 0, 1, 1}, Transform{NAN, 0, 0, 1, 0, 0}));
}

TEST(MaskOutsideTarget, OnePixelSlack) {
    Layer layer = test::solid_raster_layer("l", 10, 10, {255, 255, 255, 255});
    layer.mask = *Pixels::from_rgba_vec(10, 10, std::vector<std::uint8_t>(400, 255));
    // The mask's right edge at -3 (with its 1-pixel slack at -2): culled.
    EXPECT_TRUE(mask_outside_target(layer, Transform::translate(-13, 0), 20, 20));
    // Right edge at -1: the slack reaches 0, not culled.
    EXPECT_FALSE(mask_outside_target(layer, Transform::translate(-11, 0), 20, 20));
    EXPECT_TRUE(mask_outside_target(layer, Transform::translate(0, 22), 20, 20));
    layer.filters.items.push_back(Fx{Fx::Blur{1}});
    EXPECT_FALSE(mask_outside_target(layer, Transform::translate(-13, 0), 20, 20));
}

raster::Pixmap stack(const Document& doc, std::uint32_t w, std::uint32_t h, const DisplayStateMap& states = {},
                     const PendingPixels& pending = {}) {
    auto target = test::transparent_pixmap(w, h);
    auto done = render_layer_stack(target, doc, {}, pending, false, 0, states);
    EXPECT_TRUE(done) << (done ? "" : done.error());
    return target;
}

TEST(CompositeLayer, OpacityDisplayStateAndFillProgress) {
    Document doc = test::empty_document(4, 4);
    Layer layer = test::solid_raster_layer("l", 4, 4, {200, 100, 0, 255});
    layer.opacity = 0.5f;
    doc.layers.push_back(layer);
    EXPECT_EQ(stack(doc, 4, 4).pixel(1, 1), (Rgba8{100, 50, 0, 128}));

    LayerDisplayState hidden;
    hidden.opacity_override = 0;
    EXPECT_EQ(stack(doc, 4, 4, {{layer.id, hidden}}).pixel(1, 1), (Rgba8{}));

    doc.layers[0].opacity = 1;
    LayerDisplayState reveal;
    reveal.fill_progress = 0.25f;
    const auto p = stack(doc, 4, 4, {{layer.id, reveal}});
    EXPECT_EQ(p.pixel(1, 2).a, 0);
    EXPECT_EQ(p.pixel(1, 3), (Rgba8{200, 100, 0, 255}));
}

TEST(CompositeLayer, LuminanceMaskAndPendingStrokes) {
    Document doc = test::empty_document(2, 1);
    Layer layer = test::solid_raster_layer("l", 2, 1, {255, 255, 255, 255});
    layer.mask = *Pixels::from_rgba_vec(2, 1, {255, 255, 255, 255, 0, 0, 0, 255});
    doc.layers.push_back(layer);
    const auto masked = stack(doc, 2, 1);
    EXPECT_EQ(masked.pixel(0, 0), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(masked.pixel(1, 0), (Rgba8{}));

    doc.layers[0].mask.reset();
    doc.layers[0].kind.raster()->pixels = *Pixels::from_rgba_vec(2, 1, std::vector<std::uint8_t>(8, 0));
    auto pending = test::transparent_pixmap(3, 1);
    pending.set_pixel(2, 0, {0, 0, 255, 255});
    const auto painted = stack(doc, 3, 1, {}, {&pending, 0, 1});
    EXPECT_EQ(painted.pixel(2, 0), (Rgba8{0, 0, 255, 255})) << "pending pixmap wider than the layer";
}

TEST(CompositeLayer, MaskThatCannotRenderFailsTheRender) {
    Document doc = test::empty_document(2, 2);
    Layer layer = test::solid_raster_layer("l", 2, 2, {255, 255, 255, 255});
    Pixels broken;
    broken.width = 2;
    broken.height = 2;  // no samples behind the size
    layer.mask = broken;
    doc.layers.push_back(layer);
    auto target = test::transparent_pixmap(2, 2);
    auto done = render_layer_stack(target, doc, {}, {}, false, 0, {});
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with("Layer mask: "));
    EXPECT_EQ(target.pixel(0, 0), (Rgba8{})) << "never drawn unmasked";
}

TEST(CompositeLayer, NonFiniteTransformUsesWholeTargetWithoutFault) {
    Document doc = test::empty_document(2, 2);
    Layer layer = test::solid_raster_layer("l", 2, 2, {255, 255, 255, 255});
    layer.opacity = 0.5f;
    doc.layers.push_back(layer);
    auto target = test::transparent_pixmap(4, 4);
    EXPECT_TRUE(render_layer_stack(target, doc, Transform{NAN, 0, 0, 1, 0, 0}, {}, false, 0, {}));
}

}  // namespace
}  // namespace tsr::compositor

namespace tsr::compositor {
namespace {

// A plain raster layer at a whole-pixel offset is blitted from its own pixels; the result must
// equal the layer-buffer route (forced here by an empty pending pixmap).
TEST(CompositeLayer, WholePixelBlitEqualsTheBufferRoute) {
    for (BlendMode mode : {BlendMode::Normal, BlendMode::Multiply, BlendMode::Hue, BlendMode::Difference}) {
        Document doc = test::empty_document(8, 6);
        std::vector<std::uint8_t> back(8 * 6 * 4), top(5 * 4 * 4);
        for (std::size_t i = 0; i < back.size(); ++i) back[i] = static_cast<std::uint8_t>(i * 37 + 11);
        for (std::size_t i = 0; i < top.size(); ++i) top[i] = static_cast<std::uint8_t>(i * 53 + 7);
        doc.layers.push_back(test::raster_layer("back", 8, 6, back));
        Layer layer = test::raster_layer("top", 5, 4, top);
        layer.blend = mode;
        layer.opacity = 0.6f;
        layer.kind.raster()->origin = {2, -1};
        doc.layers.push_back(layer);
        auto empty = test::transparent_pixmap(5, 4);
        auto direct = test::transparent_pixmap(8, 6);
        auto buffered = test::transparent_pixmap(8, 6);
        ASSERT_TRUE(render_layer_stack(direct, doc, {}, {}, false, 0, {}));
        ASSERT_TRUE(render_layer_stack(buffered, doc, {}, {&empty, 1, 1}, false, 0, {}));
        EXPECT_TRUE(std::equal(direct.data().begin(), direct.data().end(), buffered.data().begin()))
            << "mode " << static_cast<int>(mode);
    }
}

}  // namespace
}  // namespace tsr::compositor
