// Fill paints, the shape painter and vector layers.
#include <gtest/gtest.h>

#include "compositor/shapes.h"
#include "document/object_id.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using raster::Rgba8;

Shape rect_shape(float x, float y, float w, float h, Rgba fill) {
    Shape s;
    s.id = document::next_object_id();
    s.geom.kind = geom::Rect{{x, y}, {w, h}, 0};
    s.style.fill.v = fill;
    return s;
}

Layer vector_layer(std::vector<Shape> shapes) {
    Layer l = Layer::with_name("v");
    l.kind.v = LayerKind::Vector{std::move(shapes)};
    return l;
}

raster::Pixmap render(const Document& doc, std::uint32_t w, std::uint32_t h, raster::Transform t = {}) {
    auto target = test::transparent_pixmap(w, h);
    auto done = render_layer_stack(target, doc, t, {}, false, 0, {});
    EXPECT_TRUE(done) << (done ? "" : done.error());
    return target;
}

TEST(FillPaint, TwoColourGradientsFollowTheBox) {
    Geom box;
    box.kind = geom::Rect{{10, 20}, {100, 50}, 0};
    Fill linear;
    linear.v = Fill::Linear{{0, 0}, {1, 0}, {255, 0, 0, 255}, {0, 0, 255, 255}};
    const auto lin = std::get<raster::LinearGradient>(fill_paint(linear, box).shader.variant());
    EXPECT_EQ(lin.start, (raster::Point{10, 20}));
    EXPECT_EQ(lin.end, (raster::Point{110, 20}));
    ASSERT_EQ(lin.stops.size(), 2u);

    Fill degenerate;
    degenerate.v = Fill::Linear{{0.5f, 0.5f}, {0.5f, 0.5f}, {1, 2, 3, 255}, {0, 0, 255, 255}};
    EXPECT_EQ(std::get<raster::Color>(fill_paint(degenerate, box).shader.variant()),
              raster::Color::from_rgba8(1, 2, 3, 255));

    Fill radial;
    radial.v = Fill::Radial{{255, 0, 0, 255}, {0, 0, 255, 255}};
    Geom wide;
    wide.kind = geom::Rect{{0, 0}, {200, 100}, 0};
    EXPECT_EQ(std::get<raster::RadialGradient>(fill_paint(radial, wide).shader.variant()).end_radius, 100);
    Geom dot;
    dot.kind = geom::Rect{{4, 4}, {0, 0}, 0};
    const auto& tiny = fill_paint(radial, dot).shader.variant();
    if (const auto* r = std::get_if<raster::RadialGradient>(&tiny)) {
        EXPECT_EQ(r->end_radius, 1);
        EXPECT_EQ(r->end, (raster::Point{4, 4}));
    }

    Fill image_fill;
    image_fill.v = Gradient{};
    auto image = test::transparent_pixmap(600, 300);
    const ImageFillPaint stretched{&image, {0, 0, 300, 150}};
    const auto pattern = std::get<raster::Pattern>(fill_paint(image_fill, box, &stretched).shader.variant());
    EXPECT_EQ(pattern.transform.sx, 0.5f);
    EXPECT_EQ(pattern.transform.sy, 0.5f);

    Fill none;
    EXPECT_EQ(std::get<raster::Color>(fill_paint(none, box).shader.variant()), (raster::Color{0, 0, 0, 1}));
}

TEST(VectorLayer, AdjacentShapesOnPixelEdgesLeaveNoSeam) {
    Document doc = test::empty_document(20, 10);
    doc.layers.push_back(test::solid_raster_layer("under", 20, 10, {255, 255, 255, 255}));
    doc.layers.push_back(vector_layer({rect_shape(0, 0, 5, 5, {0, 0, 255, 255}), rect_shape(5, 0, 5, 5, {0, 0, 255, 255})}));
    const auto out = render(doc, 40, 20, raster::Transform::scale(2, 2));
    for (std::uint32_t x = 0; x < 20; ++x) EXPECT_EQ(out.pixel(x, 4), (Rgba8{0, 0, 255, 255})) << x;
    EXPECT_EQ(out.pixel(20, 4), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(out.pixel(5, 10), (Rgba8{255, 255, 255, 255}));
}

TEST(VectorLayer, SkipsHiddenGuidesAndMaskSources) {
    Shape hidden = rect_shape(0, 0, 4, 4, {255, 0, 0, 255});
    hidden.visible = false;
    Shape guide = rect_shape(0, 0, 4, 4, {0, 255, 0, 255});
    guide.guide = true;
    Shape source = rect_shape(0, 0, 4, 4, {0, 0, 255, 255});
    Document doc = test::empty_document(4, 4);
    doc.layers.push_back(vector_layer({hidden, guide, source}));
    EXPECT_EQ(render(doc, 4, 4).pixel(1, 1), (Rgba8{0, 0, 255, 255}));
    Layer other = test::solid_raster_layer("r", 1, 1, {0, 0, 0, 0});
    other.visible = false;
    other.artwork_masks.push_back(ArtworkMask{.source = {doc.layers[0].id, source.id}});
    doc.layers.push_back(other);
    EXPECT_EQ(render(doc, 4, 4).pixel(1, 1), (Rgba8{}));
}

TEST(VectorLayer, FillOpacityAppliesToFillAndStrokeTogether) {
    Shape s = rect_shape(2, 2, 6, 6, {255, 0, 0, 255});
    s.style.stroke = Stroke{.color = {0, 0, 255, 255}, .width = 2};
    s.fill_opacity = 0.5f;
    Document doc = test::empty_document(10, 10);
    doc.layers.push_back(vector_layer({s}));
    const auto out = render(doc, 10, 10);
    // On the outline (x = 2, stroke inner half over the fill) the stroke alone shows at half opacity.
    EXPECT_EQ(out.pixel(2, 5), (Rgba8{0, 0, 128, 128}));
    EXPECT_EQ(out.pixel(5, 5), (Rgba8{128, 0, 0, 128}));
}

TEST(VectorLayer, ShapeBlendMixesWithTheLayerNotTheLayersBelow) {
    Document doc = test::empty_document(4, 4);
    doc.layers.push_back(test::solid_raster_layer("below", 4, 4, {255, 255, 0, 255}));
    Shape a = rect_shape(0, 0, 4, 4, {128, 128, 128, 255});
    Shape b = rect_shape(0, 0, 2, 4, {0, 0, 255, 255});
    b.blend = BlendMode::Multiply;
    doc.layers.push_back(vector_layer({b, a}));  // b is drawn first, alone in the layer buffer
    const auto out = render(doc, 4, 4);
    // Multiply over nothing leaves b's own colour; it never multiplies the yellow below.
    EXPECT_EQ(out.pixel(3, 1), (Rgba8{128, 128, 128, 255}));
    EXPECT_EQ(out.pixel(0, 1), (Rgba8{128, 128, 128, 255}));
}

TEST(RenderShape, OpacityAndDisplayState) {
    Shape s = rect_shape(0, 0, 4, 4, {255, 0, 0, 255});
    auto target = test::transparent_pixmap(4, 4);
    LayerDisplayState off;
    off.opacity_override = -1;
    ASSERT_TRUE(render_shape(target, s, {}, raster::BlendMode::SourceOver, off, nullptr, 1));
    EXPECT_EQ(target.pixel(1, 1), (Rgba8{}));
    LayerDisplayState over;
    over.opacity_override = 2;
    over.fill_color_override = 0xFF00FF00u;
    ASSERT_TRUE(render_shape(target, s, {}, raster::BlendMode::SourceOver, over, nullptr, 1));
    EXPECT_EQ(target.pixel(1, 1), (Rgba8{0, 255, 0, 255}));
    LayerDisplayState moved;
    moved.offset_x = 2;
    auto shifted = test::transparent_pixmap(8, 4);
    ASSERT_TRUE(render_shape(shifted, s, {}, raster::BlendMode::SourceOver, moved, nullptr, 1));
    EXPECT_EQ(shifted.pixel(1, 1), (Rgba8{}));
    EXPECT_EQ(shifted.pixel(5, 1), (Rgba8{255, 0, 0, 255}));
}

TEST(ApplyDisplayState, FillOverrideAndStrokeChanges) {
    struct Case {
        const char* what;
        Fill::Variant fill;
        Fill::Variant expected;
    };
    const Rgba c{1, 2, 3, 4};
    Gradient empty;
    const std::vector<Case> cases = {
        {"solid", Rgba{9, 9, 9, 9}, c},
        {"pattern becomes solid", SvgPattern{}, c},
        {"none becomes solid", Fill::None{}, c},
        {"linear c0", Fill::Linear{{}, {}, {}, {5, 5, 5, 5}}, Fill::Linear{{}, {}, c, {5, 5, 5, 5}}},
        {"gradient without stops unchanged", empty, empty},
    };
    LayerDisplayState state;
    state.fill_color_override = 0x04030201u;
    for (const auto& k : cases) {
        Shape s;
        s.style.fill.v = k.fill;
        apply_display_state_to_shape(s, state);
        EXPECT_EQ(s.style.fill.v, k.expected) << k.what;
    }
    Shape stroked;
    stroked.style.stroke = Stroke{.width = 2, .dash = std::array<float, 2>{1, 1}};
    LayerDisplayState dash;
    dash.dash_length_change = -5;
    dash.dash_gap_change = -5;
    dash.dash_offset_change = 3;
    dash.stroke_width_change = -3;
    apply_display_state_to_shape(stroked, dash);
    EXPECT_EQ(stroked.style.stroke->dash, (std::array<float, 2>{1, 1})) << "both at 0.05 or below: kept";
    EXPECT_EQ(stroked.style.stroke->dash_offset, 3);
    EXPECT_EQ(stroked.style.stroke->width, 0);
}

}  // namespace
}  // namespace tsr::compositor

namespace tsr::compositor {
namespace {

TEST(CanvasPaths, DirectShapesAndCanvasLayer) {
    Shape s;
    s.id = 42;
    s.geom.kind = geom::Rect{{0, 0}, {4, 4}, 0};
    s.style.fill.v = Rgba{0, 200, 0, 255};
    Layer layer = Layer::with_name("v");
    layer.kind.v = LayerKind::Vector{{s}};
    auto target = test::transparent_pixmap(4, 4);
    layer.opacity = 0;
    draw_layer_shapes_direct(target, layer.kind.vector()->shapes, layer, {});
    EXPECT_EQ(target.pixel(1, 1), (Rgba8{}));
    layer.opacity = 1;
    draw_layer_shapes_direct(target, layer.kind.vector()->shapes, layer, {});
    EXPECT_EQ(target.pixel(1, 1), (Rgba8{0, 200, 0, 255}));

    Document doc = test::empty_document(4, 4);
    Layer white = test::solid_raster_layer("Background", 4, 4, {255, 255, 255, 255});
    auto canvas = test::transparent_pixmap(4, 4);
    ASSERT_TRUE(composite_canvas_layer(canvas, white, {}, nullptr, 1, false, 0, {}, doc, 1));
    EXPECT_EQ(canvas.pixel(0, 0), (Rgba8{}));
    white.name = "background";
    ASSERT_TRUE(composite_canvas_layer(canvas, white, {}, nullptr, 1, false, 0, {}, doc, 0.5f));
    EXPECT_EQ(canvas.pixel(0, 0), (Rgba8{128, 128, 128, 128}));
}

TEST(ResamplePixmap, LuminanceOfTheDrawnSource) {
    auto source = test::transparent_pixmap(1, 1);
    source.set_pixel(0, 0, {255, 255, 255, 255});
    auto mask = resample_pixmap(3, 1, source, raster::Transform::translate(1, 0));
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->data()[0], 0);
    EXPECT_EQ(mask->data()[1], 255);
    EXPECT_FALSE(resample_pixmap(0, 1, source, {}));
}

}  // namespace
}  // namespace tsr::compositor
