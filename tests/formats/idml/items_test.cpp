// Page items on spreads: polygons, paints, transparency, page choice and placed graphics.
#include <gtest/gtest.h>

#include <numbers>

#include "encoding/base64.h"
#include "formats/decode_image.h"
#include "formats/idml/export_state.h"
#include "formats/idml/support.h"

namespace tsr::idml {
namespace {

using namespace test;

std::string spread_of(const Document& doc, int index = 0) {
    return part(package_of(doc), "Spreads/Spread_" + std::to_string(index) + ".xml");
}

std::string point(const char* xy) {
    return std::string("<PathPointType Anchor=\"") + xy + "\" LeftDirection=\"" + xy + "\" RightDirection=\"" + xy +
           "\"/>";
}

TEST(IdmlItems, ARectangleIsAPolygonInDocumentCoordinatesMovedByItsPage) {
    Document doc = page_document();
    shapes_of(doc.layers[0]).push_back(rect_shape(10, 20, 100, 50, Fill{Rgba{255, 128, 0, 255}}));
    const Shape& shape = shapes_of(doc.layers[0])[0];
    const IdmlPackage package = written(doc);
    EXPECT_TRUE(package.notes.empty());
    const auto entries = read_package(package.bytes);
    const std::string spread = part(entries, "Spreads/Spread_0.xml");
    EXPECT_NE(spread.find(R"(GeometricBounds="0 0 792 612" ItemTransform="1 0 0 1 -306 -396")"), std::string::npos);
    const std::string polygon =
        "<Polygon Self=\"item" + std::to_string(shape.id) + "\" Name=\"Rectangle\" ItemLayer=\"layer" +
        std::to_string(doc.layers[0].id) +
        R"(" Visible="true" Locked="false" ItemTransform="1 0 0 1 -306 -396" FillColor="Color/tsrff8000" )"
        R"(StrokeColor="Swatch/None" StrokeWeight="0"><Properties><PathGeometry><GeometryPathType PathOpen="false">)"
        "<PathPointArray>" +
        point("10 20") + point("110 20") + point("110 70") + point("10 70") +
        "</PathPointArray></GeometryPathType></PathGeometry></Properties>"
        R"(<TransparencySetting><BlendingSetting Opacity="100" BlendMode="Normal"/></TransparencySetting></Polygon>)";
    EXPECT_NE(spread.find(polygon), std::string::npos) << spread;
    EXPECT_NE(part(entries, "Resources/Graphic.xml")
                  .find(R"(<Swatch Self="Swatch/None" Name="None"/><Color Self="Color/tsrff8000" )"
                        R"(Name="Color/tsrff8000" Model="Process" Space="RGB" ColorValue="255 128 0"/>)"),
              std::string::npos);
}

TEST(IdmlItems, EachItemLandsOnThePageThatHoldsItsCentre) {
    Document doc = page_document(100, 100);
    doc.artboards.push_back(Artboard::new_numbered(1, 100, 0, 100, 100));  // shares the edge x = 100
    auto& shapes = shapes_of(doc.layers[0]);
    shapes.push_back(rect_shape(90, 10, 20, 20));    // centre on the shared edge: the first page
    shapes.push_back(rect_shape(150, 10, 20, 20));   // the second page
    shapes.push_back(rect_shape(500, 500, 10, 10));  // on no page
    const std::string on_edge = "item" + std::to_string(shapes[0].id) + "\"";
    const std::string second = "item" + std::to_string(shapes[1].id) + "\"";
    const std::string outside = "item" + std::to_string(shapes[2].id) + "\"";
    const IdmlPackage package = written(doc);
    const auto entries = read_package(package.bytes);
    const std::string s0 = part(entries, "Spreads/Spread_0.xml");
    const std::string s1 = part(entries, "Spreads/Spread_1.xml");
    EXPECT_NE(s0.find(on_edge), std::string::npos);
    EXPECT_EQ(s1.find(on_edge), std::string::npos);
    EXPECT_NE(s1.find(second), std::string::npos);
    EXPECT_NE(s1.find("ItemTransform=\"1 0 0 1 -150 -50\""), std::string::npos);
    EXPECT_EQ(s0.find(outside), std::string::npos);
    EXPECT_EQ(s1.find(outside), std::string::npos);
    EXPECT_TRUE(package.notes.empty());
}

TEST(IdmlItems, OpacityMultipliesShapeAndLayerAndIsClamped) {
    struct Case {
        float shape, layer;
        const char* written;
    };
    for (const Case& c : {Case{0.5f, 0.5f, "25"}, Case{2, 1, "100"}, Case{-1, 1, "0"}}) {
        Document doc = page_document();
        doc.layers[0].opacity = c.layer;
        shapes_of(doc.layers[0]).push_back(rect_shape(0, 0, 10, 10));
        shapes_of(doc.layers[0])[0].opacity = c.shape;
        EXPECT_NE(spread_of(doc).find(std::string("<BlendingSetting Opacity=\"") + c.written + "\" BlendMode=\"Normal\"/>"),
                  std::string::npos)
            << c.written;
    }
}

TEST(IdmlItems, PaintsBecomeSwatchesListedOnceWithTheirNotes) {
    Document doc = page_document();
    auto& shapes = shapes_of(doc.layers[0]);
    shapes.push_back(rect_shape(0, 0, 10, 10, Fill{Rgba{255, 0, 0, 128}}));
    shapes.push_back(rect_shape(20, 0, 10, 10, Fill{Rgba{255, 0, 0, 255}}));
    Fill linear{Fill::Linear{{0, 0}, {1, 0}, Rgba{0, 0, 255, 255}, Rgba{0, 255, 0, 255}}};
    shapes.push_back(rect_shape(40, 0, 10, 10, linear));
    Gradient gradient;  // stops out of order: the colour at position 0 is the lower one's
    gradient.stops = {{0.5f, Rgba{0, 255, 0, 255}}, {0.25f, Rgba{0, 128, 255, 255}}};
    shapes.push_back(rect_shape(80, 0, 10, 10, Fill{gradient}));
    Shape stroked = rect_shape(60, 0, 10, 10, Fill{Fill::None{}});
    stroked.style.stroke = Stroke{};
    stroked.style.stroke->color = Rgba{1, 2, 3, 255};
    stroked.style.stroke->width = 2.5f;
    shapes.push_back(stroked);
    doc.publishing.swatches["Color/Kept"] = Rgba{9, 8, 7, 255};

    const IdmlPackage package = written(doc);
    EXPECT_EQ(package.notes, (std::vector<std::string>{"IDML per-paint alpha is not retained; object opacity is retained.",
                                                       "IDML gradient fills are exported as their first color."}));
    const auto entries = read_package(package.bytes);
    const std::string spread = part(entries, "Spreads/Spread_0.xml");
    EXPECT_EQ(count_of(spread, R"(FillColor="Color/tsrff0000" StrokeColor="Swatch/None" StrokeWeight="0")"), 2u);
    EXPECT_NE(spread.find(R"(FillColor="Color/tsr0000ff")"), std::string::npos);
    EXPECT_NE(spread.find(R"(FillColor="Color/tsr0080ff")"), std::string::npos);
    EXPECT_NE(spread.find(R"(FillColor="Swatch/None" StrokeColor="Color/tsr010203" StrokeWeight="2.5")"),
              std::string::npos);
    const std::string graphic = part(entries, "Resources/Graphic.xml");
    EXPECT_EQ(count_of(graphic, "<Color "), 5u);
    EXPECT_EQ(count_of(graphic, R"(Self="Color/tsrff0000")"), 1u);
    EXPECT_NE(graphic.find(R"(<Color Self="Color/Kept" Name="Color/Kept" Model="Process" Space="RGB" )"
                           R"(ColorValue="9 8 7"/>)"),
              std::string::npos);
}

TEST(IdmlItems, ContoursAreOpenOrClosedAndRotateAboutTheirCentre) {
    Document doc = page_document();
    auto& shapes = shapes_of(doc.layers[0]);
    shapes.push_back(Shape::create(Geom{geom::Line{{10, 10}, {30, 40}}}, Style{}));
    Shape turned = rect_shape(100, 100, 40, 20);
    turned.rotation = std::numbers::pi_v<float> / 2;
    shapes.push_back(turned);
    const std::string spread = spread_of(doc);
    EXPECT_NE(spread.find(R"(<GeometryPathType PathOpen="true"><PathPointArray>)" + point("10 10") + point("30 40") +
                          "</PathPointArray>"),
              std::string::npos)
        << spread;
    // The corners turn about (120, 110); the item transform stays a translation.
    const std::size_t at = spread.find("item" + std::to_string(turned.id));
    ASSERT_NE(at, std::string::npos);
    const std::string item = spread.substr(at);
    EXPECT_NE(item.find("ItemTransform=\"1 0 0 1 -306 -396\""), std::string::npos);
    EXPECT_NE(item.find(point("130 90") + point("130 130") + point("110 130") + point("110 90")), std::string::npos)
        << item;
}

TEST(IdmlItems, EllipseHandlesAreWrittenAsDirectionPoints) {
    Document doc = page_document();
    shapes_of(doc.layers[0]).push_back(Shape::create(Geom{geom::Ellipse{{100, 100}, {50, 50}}}, Style{}));
    const std::string spread = spread_of(doc);
    // The first node (150, 100) has its handles 0.5522848 x 50 above and below.
    const float arm = 0.5522848f * 50.0f;
    EXPECT_NE(spread.find("<PathPointType Anchor=\"150 100\" LeftDirection=\"150 " + number(100.0f - arm) +
                          "\" RightDirection=\"150 " + number(100.0f + arm) + "\"/>"),
              std::string::npos)
        << spread;
}

TEST(IdmlItems, LayerGroupsAndEffectsRaiseTheirNotesOnceWhereverTheirItemsAre) {
    Document doc = page_document();
    Layer group = Layer::with_name("Group");
    group.is_group = true;
    Layer child = Layer::with_name("Child");
    child.parent = group.id;
    shapes_of(child).push_back(rect_shape(5000, 5000, 10, 10));  // on no page
    Layer masked = Layer::with_name("Masked");
    masked.filters.items.push_back(Fx{});
    doc.layers.push_back(group);
    doc.layers.push_back(child);
    doc.layers.push_back(masked);
    Shape blurred = rect_shape(0, 0, 10, 10);
    blurred.filters.items.push_back(Fx{});
    shapes_of(doc.layers[0]).push_back(blurred);
    shapes_of(doc.layers[0]).push_back(rect_shape(20, 0, 10, 10));
    shapes_of(doc.layers[0]).back().filters.items.push_back(Fx{});
    doc.artboards.push_back(Artboard::new_numbered(1, 700, 0, 612, 792));
    const IdmlPackage package = written(doc);
    EXPECT_EQ(package.notes,
              (std::vector<std::string>{
                  "IDML live object effects and masks are unsupported; save .tsr to retain their appearance.",
                  "IDML layer groups are exported as separate layers; group effects are not retained.",
                  "IDML live layer effects and masks are unsupported; save .tsr to retain their appearance."}));
    // Group layers are listed like any other layer.
    EXPECT_NE(part(read_package(package.bytes), "designmap.xml").find("Name=\"Group\""), std::string::npos);
}

// ---- Placed graphics ------------------------------------------------------------------------

Layer raster_layer(std::uint32_t w, std::uint32_t h, Pt origin, Pt size = {}) {
    Layer layer = Layer::with_name("Photo & co");
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7);
    layer.kind.v = LayerKind::Raster{*Pixels::from_rgba_vec(w, h, rgba), origin, size, 0, 0};
    return layer;
}

TEST(IdmlGraphics, ARasterLayerIsEmbeddedAsPngInARectangleFrame) {
    Document doc = page_document();
    doc.layers.push_back(raster_layer(100, 50, {10, 20}));
    doc.layers.back().opacity = 0.5f;
    const Layer& layer = doc.layers.back();
    const std::string id = std::to_string(layer.id);
    const std::string spread = spread_of(doc);
    const std::string frame =
        "<Rectangle Self=\"graphic" + id + "\" Name=\"Photo &amp; co\" ItemLayer=\"layer" + id +
        R"(" Visible="true" Locked="false" ItemTransform="1 0 0 1 -306 -396" FillColor="Swatch/None" )"
        R"(StrokeColor="Swatch/None" StrokeWeight="0" GeometricBounds="20 10 70 110"><Properties><PathGeometry>)"
        R"(<GeometryPathType PathOpen="false"><PathPointArray>)" +
        point("10 20") + point("110 20") + point("110 70") + point("10 70") +
        "</PathPointArray></GeometryPathType></PathGeometry></Properties><Image Self=\"image" + id +
        R"(" ItemTransform="1 0 0 1 0 0" GeometricBounds="20 10 70 110"><Properties><Contents><![CDATA[)";
    const std::size_t at = spread.find(frame);
    ASSERT_NE(at, std::string::npos) << spread.substr(0, 2000);
    const std::size_t data = at + frame.size();
    const std::size_t data_end = spread.find("]]></Contents>", data);
    ASSERT_NE(data_end, std::string::npos);
    const std::string tail =
        R"(]]></Contents><GraphicBounds Left="10" Top="20" Right="110" Bottom="70"/></Properties><Link Self="link)" +
        id + "\" LinkResourceURI=\"Links/image" + id +
        R"(.png" LinkResourceFormat="PNG" StoredState="Embedded" LinkClassID="35906" LinkClientID="257"/></Image>)"
        R"(<TransparencySetting><BlendingSetting Opacity="50" BlendMode="Normal"/></TransparencySetting></Rectangle>)";
    EXPECT_EQ(spread.substr(data_end, tail.size()), tail);

    // The embedded data is the layer's pixels.
    const auto png = base64::decode(spread.substr(data, data_end - data));
    ASSERT_TRUE(png) << png.error();
    const auto decoded = formats::decode_image(*png);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->pixels.width, 100u);
    EXPECT_EQ(decoded->pixels.height, 50u);
    EXPECT_EQ(decoded->pixels.rgba, layer.kind.raster()->pixels.rgba);
}

TEST(IdmlGraphics, DisplaySizeRotationAndRetainedLinks) {
    Document doc = page_document();
    doc.layers.push_back(raster_layer(4, 4, {100, 100}, {40, 20}));
    doc.layers.back().kind.raster()->rotation = 0.25f;
    const std::uint64_t id = doc.layers.back().id;
    doc.publishing.links[id] = "file:///art/a&b.psd";
    const IdmlPackage package = written(doc);
    EXPECT_EQ(package.notes,
              (std::vector<std::string>{"IDML rotated or sheared raster placement exports into its rectangular frame."}));
    const std::string spread = part(read_package(package.bytes), "Spreads/Spread_0.xml");
    EXPECT_NE(spread.find(R"(GeometricBounds="100 100 120 140")"), std::string::npos);
    EXPECT_NE(spread.find(R"(LinkResourceURI="file:///art/a&amp;b.psd" LinkResourceFormat="PNG" StoredState="Embedded")"),
              std::string::npos);
}

TEST(IdmlGraphics, ALinkedVectorLayerIsWrittenBackAsALinkOnly) {
    Document doc = page_document();
    shapes_of(doc.layers[0]).push_back(rect_shape(10, 20, 30, 40));
    const std::uint64_t id = doc.layers[0].id;
    doc.publishing.links[id] = "Links/logo.ai";
    const std::string spread = spread_of(doc);
    EXPECT_EQ(spread.find("<Polygon"), std::string::npos);
    EXPECT_EQ(spread.find("<Contents>"), std::string::npos);
    EXPECT_NE(spread.find("<Rectangle Self=\"graphic" + std::to_string(id) + "\""), std::string::npos);
    EXPECT_NE(spread.find(R"(<Properties><GraphicBounds Left="10" Top="20" Right="40" Bottom="60"/></Properties>)"
                          "<Link Self=\"link" +
                          std::to_string(id) +
                          R"(" LinkResourceURI="Links/logo.ai" LinkResourceFormat="PNG" StoredState="Normal" )"),
              std::string::npos)
        << spread;
}

}  // namespace
}  // namespace tsr::idml
