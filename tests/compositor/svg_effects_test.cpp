// Groups with SVG filter graphs, rendered through their SVG form, and the bounds merges give them.
#include "compositor/svg_effects.h"

#include <gtest/gtest.h>

#include <string>

#include "compositor/effect_scale.h"
#include "compositor/layer_merge.h"
#include "document/object_id.h"
#include "support.h"
#include "svg/oracle.h"
#include "svg/render.h"
#include "xml/xml.h"

namespace tsr::svg_effects {
namespace {

using compositor::FloatBounds;

Shape box(float x, float y, float w, float h, tsr::Rgba c) {
    Style st;
    st.fill.v = c;
    return Shape::create(Geom{geom::Rect{{x, y}, {w, h}, 0}}, std::move(st));
}

SvgFilterGraph graph(std::string_view region, std::string_view primitives) {
    SvgFilterGraph g;
    g.definitions = "<filter id=\"f\" color-interpolation-filters=\"sRGB\" " + std::string(region) + ">" +
                    std::string(primitives) + "</filter>";
    g.original_definitions = g.definitions;
    g.filters = {"f"};
    return g;
}

constexpr std::string_view kWhole = "filterUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"64\" height=\"48\"";

// A 64 × 48 document: a filtered group holding one vector layer with a red box at 10…30 × 10…22.
struct Scene {
    Document doc = test::empty_document(64, 48);
    std::size_t group = 0;
    std::uint64_t child = 0;
};

Scene filtered_group(std::string_view region, std::string_view primitives) {
    Scene s;
    Layer g = Layer::with_name("filtered");
    g.is_group = true;
    g.svg_filter = graph(region, primitives);
    Layer c = Layer::with_name("content");
    c.parent = g.id;
    c.kind.v = LayerKind::Vector{{box(10, 10, 20, 12, {224, 32, 16, 255})}};
    s.child = c.id;
    s.doc.layers = {g, c};
    return s;
}

raster::Pixmap composite(const Document& doc) {
    auto pm = test::render_stack(doc, 64, 48);
    EXPECT_TRUE(pm) << (pm ? "" : pm.error());
    return pm ? std::move(*pm) : test::transparent_pixmap(64, 48);
}

// The style of the element whose id is `id`; none when there is no such element.
std::optional<std::string> style_of(const std::string& markup, const std::string& id) {
    auto parsed = xml::Document::parse(markup);
    if (!parsed) return std::nullopt;
    for (const xml::Node n : parsed->nodes())
        if (n.is_element() && n.attribute("id") == id) return std::string(n.attribute("style").value_or(""));
    return std::nullopt;
}

TEST(SvgEffectSource, MissingGroupAndIsolation) {
    Scene s = filtered_group(kWhole, "<feOffset dx=\"2\"/>");
    auto missing = effect_scene(s.doc, s.doc.layers.size(), false, 0, nullptr);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Missing SVG effect group");

    // Only Normal modes inside: the layer groups composite without isolation.
    auto plain = effect_markup(s.doc, s.group, false, 0, nullptr);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(style_of(*plain, "tsr-layer-" + std::to_string(s.child)), "mix-blend-mode:normal;isolation:auto");
    // A child in Multiply keeps every isolation.
    s.doc.layers[1].blend = BlendMode::Multiply;
    auto multiply = effect_markup(s.doc, s.group, false, 0, nullptr);
    ASSERT_TRUE(multiply) << multiply.error();
    EXPECT_EQ(style_of(*multiply, "tsr-layer-" + std::to_string(s.child)), "mix-blend-mode:multiply;isolation:isolate");
    EXPECT_EQ(style_of(*multiply, "tsr-layer-" + std::to_string(s.doc.layers[0].id)),
              "mix-blend-mode:normal;isolation:isolate");
}

TEST(SvgEffectSource, IsolationRewritesOnlyTouchLayerGroups) {
    const std::string markup =
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"tsr-layer-1\" style=\"mix-blend-mode:normal;isolation:isolate\">"
        "<g id=\"tsr-fx-l1\" style=\"isolation:isolate\"/></g><g style=\"isolation:isolate;x:isolation:isolate\" "
        "id=\"tsr-layer-22\"/><g id=\"tsr-layer\" style=\"isolation:isolate\"/><g id=\"tsr-layer-3\"/></svg>";
    auto parsed = xml::Document::parse(markup);
    ASSERT_TRUE(parsed);
    const auto rewrites = isolation_rewrites(*parsed);
    ASSERT_EQ(rewrites.size(), 2u);
    EXPECT_EQ(rewrites[0].value, "mix-blend-mode:normal;isolation:auto");
    EXPECT_EQ(markup.substr(rewrites[0].start, rewrites[0].end - rewrites[0].start), "mix-blend-mode:normal;isolation:isolate");
    EXPECT_EQ(rewrites[1].value, "isolation:auto;x:isolation:auto");
    EXPECT_EQ(markup.substr(rewrites[1].start, rewrites[1].end - rewrites[1].start), "isolation:isolate;x:isolation:isolate");
}

TEST(SvgEffectSource, GroupIsNeutralisedAndMaskSourcesComeAlong) {
    Scene s = filtered_group(kWhole, "<feOffset dx=\"2\"/>");
    // An artwork mask on the child's shape whose source shape sits on a layer outside the group.
    Layer outside = Layer::with_name("mask source");
    const Shape source = box(0, 0, 64, 24, {255, 255, 255, 255});
    outside.kind.v = LayerKind::Vector{{source}};
    Layer unrelated = Layer::with_name("unrelated");
    unrelated.kind.v = LayerKind::Vector{{box(40, 30, 8, 8, {0, 0, 255, 255})}};
    ArtworkMask mask;
    mask.source.layer = outside.id;
    mask.source.shape = source.id;
    std::get<LayerKind::Vector>(s.doc.layers[1].kind.v).shapes[0].artwork_masks = {mask};
    s.doc.layers.insert(s.doc.layers.begin(), {outside, unrelated});
    const std::size_t group = 2;
    Layer& g = s.doc.layers[group];
    g.opacity = 0.5f;
    Fx::Shadow shadow;
    shadow.dx = 3;
    g.filters.items = {Fx{shadow}};
    auto markup = effect_markup(s.doc, group, false, 0, nullptr);
    ASSERT_TRUE(markup) << markup.error();
    // The mask's source shape is written (in the definitions, as mask sources are).
    EXPECT_NE(markup->find("id=\"tsr-source-shape-" + std::to_string(source.id) + "\""), std::string::npos) << *markup;
    EXPECT_EQ(markup->find("id=\"tsr-layer-" + std::to_string(unrelated.id) + "\""), std::string::npos);
    // The group's opacity and shadow are its caller's to apply.
    auto parsed = xml::Document::parse(*markup);
    ASSERT_TRUE(parsed);
    bool found = false;
    for (const xml::Node n : parsed->nodes()) {
        if (!n.is_element() || n.attribute("id") != "tsr-layer-" + std::to_string(g.id)) continue;
        found = true;
        EXPECT_EQ(n.attribute("opacity"), "1.000");
        EXPECT_FALSE(n.attribute("filter"));
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(markup->find("tsr-fx-l" + std::to_string(g.id)), std::string::npos);
}

TEST(SvgEffectSource, FilteredGroupsRenderThroughTheirGraph) {
    struct Case {
        const char* name;
        std::string_view primitives;
    };
    const Case cases[] = {
        {"offset", "<feOffset dx=\"6\" dy=\"4\"/>"},
        {"blur", "<feGaussianBlur stdDeviation=\"3\"/>"},
        {"shadow", "<feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"2\"/><feOffset dx=\"3\" dy=\"3\" result=\"o\"/>"
                   "<feFlood flood-color=\"#102030\" flood-opacity=\"0.6\"/><feComposite in2=\"o\" operator=\"in\"/>"
                   "<feMerge><feMergeNode/><feMergeNode in=\"SourceGraphic\"/></feMerge>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene s = filtered_group(kWhole, c.primitives);
        const auto pm = composite(s.doc);
        auto markup = effect_markup(s.doc, s.group, false, 0, nullptr);
        ASSERT_TRUE(markup) << markup.error();
        auto ref = svg::test::oracle(*markup);
        if (!ref) GTEST_SKIP() << "rsvg-convert is not installed";
        EXPECT_LT(svg::test::mismatch(pm, *ref, 6), 0.02) << svg::test::worst_pixel(pm, *ref);
    }
    // The offset moves the box to 16…36 × 14…26, computed independently.
    Scene s = filtered_group(kWhole, "<feOffset dx=\"6\" dy=\"4\"/>");
    const auto moved = composite(s.doc);
    EXPECT_EQ(moved.pixel(12, 12).a, 0);
    EXPECT_EQ(moved.pixel(20, 20), (raster::Rgba8{224, 32, 16, 255}));
    EXPECT_EQ(moved.pixel(35, 25), (raster::Rgba8{224, 32, 16, 255}));
    EXPECT_EQ(moved.pixel(36, 20).a, 0);
    // The group's own opacity applies once, over the filtered content.
    s.doc.layers[0].opacity = 0.5f;
    const auto faded = composite(s.doc);
    EXPECT_NEAR(faded.pixel(20, 20).a, 128, 1);
    EXPECT_EQ(faded.pixel(12, 12).a, 0);
}

TEST(SvgEffectSource, SceneFollowsTheRenderTransform) {
    // At twice the size, panned by (3, 1), the offset box covers 35…75 × 29…53 of the target.
    const Scene s = filtered_group(kWhole, "<feOffset dx=\"6\" dy=\"4\"/>");
    auto target = test::transparent_pixmap(96, 64);
    auto done = compositor::render_layer_stack(target, s.doc, raster::Transform{2, 0, 0, 2, 3, 1}, {}, false, 0, {});
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(target.pixel(34, 40).a, 0);
    EXPECT_EQ(target.pixel(35, 29), (raster::Rgba8{224, 32, 16, 255}));
    EXPECT_EQ(target.pixel(74, 52), (raster::Rgba8{224, 32, 16, 255}));
    EXPECT_EQ(target.pixel(75, 40).a, 0);
    EXPECT_EQ(target.pixel(50, 53).a, 0);
}

TEST(SvgEffectSource, ShapesTakeTheirDisplayStates) {
    const Scene s = filtered_group(kWhole, "<feOffset dx=\"2\"/>");
    const std::uint64_t shape = std::get<LayerKind::Vector>(s.doc.layers[1].kind.v).shapes[0].id;
    // Without an override the shape is written as it stands.
    auto still = effect_markup(s.doc, s.group, false, 0, nullptr);
    ASSERT_TRUE(still) << still.error();
    EXPECT_NE(still->find("fill=\"#E02010\""), std::string::npos);
    EXPECT_EQ(still->find("matrix(1 0 0 1 5 0)"), std::string::npos);
    // An override moves it and repaints it.
    compositor::LayerDisplayState moved;
    moved.offset_x = 5;
    moved.fill_color_override = 0xFF00FF00;  // opaque green, R in the lowest byte
    const compositor::DisplayStateMap states{{shape, moved}};
    auto posed = effect_markup(s.doc, s.group, true, 0, &states);
    ASSERT_TRUE(posed) << posed.error();
    EXPECT_NE(posed->find("matrix(1 0 0 1 5 0)"), std::string::npos) << *posed;
    EXPECT_NE(posed->find("fill=\"#00FF00\""), std::string::npos) << *posed;
    // Rendered: the green box moved by the override and by the graph's offset, 17…37.
    auto target = test::transparent_pixmap(64, 48);
    auto done = compositor::render_layer_stack(target, s.doc, {}, {}, true, 0, states);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(target.pixel(16, 15).a, 0);
    EXPECT_EQ(target.pixel(17, 15), (raster::Rgba8{0, 255, 0, 255}));
    EXPECT_EQ(target.pixel(36, 15), (raster::Rgba8{0, 255, 0, 255}));
}

TEST(SvgEffectSource, FramesDrawNoObjectIds) {
    // The scene is built on every frame; the ids of its scratch document must not pile up in the
    // id registry. Ids are drawn at a fixed stride, so a draw in between would show as a wider gap.
    const Scene s = filtered_group(kWhole, "<feOffset dx=\"2\"/>");
    const std::uint64_t a = document::next_object_id();
    ASSERT_TRUE(effect_scene(s.doc, s.group, false, 0, nullptr));
    const std::uint64_t b = document::next_object_id();
    const std::uint64_t c = document::next_object_id();
    constexpr std::uint64_t kIdBits = (std::uint64_t{1} << 53) - 1;  // ids are 53-bit
    EXPECT_EQ((b - a) & kIdBits, (c - b) & kIdBits);
}

TEST(SvgEffectSource, LayerClippingInsideTheGroupFailsTheRender) {
    Scene s = filtered_group(kWhole, "<feOffset dx=\"2\"/>");
    Layer clipped = Layer::with_name("clipped");
    clipped.parent = s.doc.layers[0].id;
    clipped.clipped = true;
    clipped.kind.v = LayerKind::Vector{{box(12, 12, 4, 4, {0, 255, 0, 255})}};
    s.doc.layers.push_back(clipped);
    auto pm = test::render_stack(s.doc, 64, 48);
    ASSERT_FALSE(pm);
    EXPECT_NE(pm.error().find("LayerClippingUnsupported"), std::string::npos) << pm.error();
}

// ---- merged bounds ----

TEST(SvgEffectBounds, FilterRegionsWidenTheMerge) {
    struct Case {
        const char* name;
        std::string_view region;
        FloatBounds want;
    };
    const Case cases[] = {
        // The region in user space, -20…100 × 0…48, grown by 2.
        {"user-space region", "filterUnits=\"userSpaceOnUse\" x=\"-20\" y=\"0\" width=\"120\" height=\"48\"",
         {-22, -2, 102, 50}},
        // 10 % around the box 10…30 × 10…22: 8…32 × 8.8…23.2, grown by 2; the box itself grown by 2 is inside.
        {"box region", "", {6, 6, 34, 26}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene s = filtered_group(c.region, "<feOffset dx=\"1\"/>");
        const std::size_t sources[] = {s.group};
        auto b = layer_merge::merged_content_bounds(s.doc, sources, test::empty_document(64, 48), {}, 0);
        ASSERT_TRUE(b) << b.error();
        EXPECT_EQ(*b, c.want);
    }
}

TEST(SvgEffectBounds, ScopeSceneAddsItsVectorContent) {
    // The sources cover 0…10 × 0…10 (grown by 2); the scope holds a vector box at 50…60 × 30…40.
    Document doc = test::empty_document(64, 48);
    doc.layers.push_back(test::solid_raster_layer("r", 10, 10, {1, 2, 3, 255}));
    const std::size_t sources[] = {0};
    Layer drawn = Layer::with_name("scope");
    drawn.kind.v = LayerKind::Vector{{box(50, 30, 10, 10, {9, 9, 9, 255})}};
    struct Case {
        const char* name;
        void (*change)(Document&);
        FloatBounds want;
    };
    const Case cases[] = {
        {"plain scope", [](Document&) {}, {-2, -2, 62, 42}},
        {"scope with a clipped layer", [](Document& d) { d.layers[0].clipped = true; }, {-2, -2, 12, 12}},
        {"scope with 16-bit samples", [](Document& d) { d.color.depth = SampleDepth::U16; }, {-2, -2, 12, 12}},
        {"scope without shapes", [](Document& d) { d.layers[0].kind.v = LayerKind::Vector{}; }, {-2, -2, 12, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document scope = test::empty_document(64, 48);
        scope.layers = {drawn, Layer::with_name("empty")};
        c.change(scope);
        EXPECT_EQ(compositor::needs_native_render(scope), scope.color.depth != SampleDepth::U8);
        auto b = layer_merge::merged_content_bounds(doc, sources, scope, {}, 0);
        ASSERT_TRUE(b) << b.error();
        EXPECT_EQ(*b, c.want);
    }
}

TEST(SvgEffectBounds, NothingContributesOneByOne) {
    Scene s = filtered_group(kWhole, "<feOffset dx=\"1\"/>");
    s.doc.layers[0].visible = false;
    const std::size_t sources[] = {s.group};
    EXPECT_EQ(layer_merge::merged_content_bounds(s.doc, sources, test::empty_document(64, 48), {}, 0).value(),
              (FloatBounds{0, 0, 1, 1}));
}

}  // namespace
}  // namespace tsr::svg_effects
