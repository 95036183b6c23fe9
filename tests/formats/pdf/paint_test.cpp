// Paint: solid colours with their graphics state, stroke attributes, gradients as shadings of
// stitched functions with soft masks for translucent stops, and periodic gradients.
#include <gtest/gtest.h>

#include <cmath>

#include "formats/pdf/pdf_support.h"
#include "formats/pdf/writer.h"

namespace tsr::pdf {
namespace {

using export_::PaintMode;
using export_::PdfContent;
using export_::PdfWriter;
using test::Op;

const export_::PageBox kPage{0, 0, 100, 100};

Shape gradient_rect(Gradient g) {
    Style style;
    style.fill.v = std::move(g);
    return Shape::create(Geom{geom::Rect{{10, 10}, {40, 20}, 0}}, std::move(style));
}

Gradient two_stop(GradientKind kind = GradientKind::Linear) {
    Gradient g;
    g.kind = kind;
    g.from = {0, 0};
    g.to = {1, 0};
    g.stops = {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 255}}};
    return g;
}

std::vector<Op> ops_of(const PdfContent& c) { return test::operations(c.encode()); }

// The form a content draws with its one Do.
QPDFObjectHandle drawn_form(PdfWriter& writer, const PdfContent& c) {
    for (const auto& o : ops_of(c))
        if (o.op == "Do") return writer.object(std::stoi(o.operands.substr(2)));
    return {};
}

TEST(PdfPaint, SolidFillWithAlphaAndFillRules) {
    PdfWriter writer;
    Shape shape = test::rect(0, 0, 10, 10, {255, 0, 0, 128});
    PdfContent c;
    ASSERT_TRUE(export_::write_paint(writer, shape, PaintMode::Fill, kPage, c));
    const auto ops = ops_of(c);
    ASSERT_GE(ops.size(), 4u);
    EXPECT_EQ(ops[0].op, "gs");
    EXPECT_EQ(ops[1], (Op{"rg", "1 0 0"}));
    EXPECT_EQ(ops.back().op, "f");
    QPDFObjectHandle gs = writer.object(std::stoi(ops[0].operands.substr(2)));
    EXPECT_NEAR(test::real_of(gs.getKey("/ca")), 128.0 / 255, 1e-5);

    // Even-odd paths fill with f* and clip with W*; winding ones with f.
    for (bool winding : {false, true}) {
        Style style;
        style.fill.v = Rgba{0, 0, 0, 255};
        geom::Paths paths{{{{{{0, 0}, {}, {}, 0}, {{10, 0}, {}, {}, 0}, {{10, 10}, {}, {}, 0}}, true}}, winding};
        Shape s = Shape::create(Geom{paths}, style);
        PdfContent solid;
        ASSERT_TRUE(export_::write_paint(writer, s, PaintMode::Fill, kPage, solid));
        EXPECT_EQ(ops_of(solid).back().op, winding ? "f" : "f*");
        s.style.fill.v = two_stop();
        PdfContent shaded;
        ASSERT_TRUE(export_::write_paint(writer, s, PaintMode::Fill, kPage, shaded));
        const auto form_ops = test::operations(test::stream_text(drawn_form(writer, shaded)));
        EXPECT_TRUE(std::any_of(form_ops.begin(), form_ops.end(),
                                [&](const Op& o) { return o.op == (winding ? "W" : "W*"); }));
    }
}

TEST(PdfPaint, StrokeAttributes) {
    PdfWriter writer;
    Shape shape = test::rect(0, 0, 10, 10, {0, 0, 0, 255});
    Stroke stroke;
    stroke.color = {0, 255, 0, 255};
    stroke.width = 3;
    stroke.cap = LineCap::Round;
    stroke.join = LineJoin::Bevel;
    shape.style.stroke = stroke;
    PdfContent plain;
    ASSERT_TRUE(export_::write_paint(writer, shape, PaintMode::Stroke, kPage, plain));
    auto ops = ops_of(plain);
    EXPECT_EQ(ops[1], (Op{"w", "3"}));
    EXPECT_EQ(ops[2], (Op{"J", "1"}));
    EXPECT_EQ(ops[3], (Op{"j", "2"}));
    EXPECT_EQ(ops[4], (Op{"d", "[ ] 0"}));
    EXPECT_EQ(ops[5], (Op{"RG", "0 1 0"}));
    EXPECT_EQ(ops.back().op, "S");

    shape.style.stroke->dash = std::array<float, 2>{4, 2};
    shape.style.stroke->dash_offset = 1.5f;
    PdfContent dashed;
    ASSERT_TRUE(export_::write_paint(writer, shape, PaintMode::Stroke, kPage, dashed));
    EXPECT_EQ(ops_of(dashed)[4], (Op{"d", "[ 4 2 ] 1.5"}));
}

TEST(PdfPaint, PadGradientsAreOneStitchedShading) {
    PdfWriter writer;
    auto two = export_::gradient_shadings(writer, two_stop(), {{0, 0}, {10, 10}}, false);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 1u);
    QPDFObjectHandle shading = writer.object(two->front());
    EXPECT_EQ(shading.getKey("/ShadingType").getIntValue(), 2);
    EXPECT_EQ(shading.getKey("/Extend").unparse(), "[ true true ]");
    EXPECT_EQ(shading.getKey("/Coords").unparse(), "[ 0 0 10 0 ]");
    EXPECT_EQ(shading.getKey("/ColorSpace").getName(), "/DeviceRGB");
    QPDFObjectHandle stitch = shading.getKey("/Function");
    EXPECT_EQ(stitch.getKey("/FunctionType").getIntValue(), 3);
    EXPECT_EQ(stitch.getKey("/Bounds").unparse(), "[ ]");
    EXPECT_EQ(stitch.getKey("/Encode").unparse(), "[ 0 1 ]");
    ASSERT_EQ(stitch.getKey("/Functions").getArrayNItems(), 1);
    QPDFObjectHandle f = stitch.getKey("/Functions").getArrayItem(0);
    EXPECT_EQ(f.getKey("/FunctionType").getIntValue(), 2);
    EXPECT_EQ(f.getKey("/C0").unparse(), "[ 1 0 0 ]");
    EXPECT_EQ(f.getKey("/C1").unparse(), "[ 0 0 1 ]");

    Gradient inner = two_stop();
    inner.stops = {{0.2f, {255, 0, 0, 255}}, {0.8f, {0, 0, 255, 255}}};
    auto three = export_::gradient_shadings(writer, inner, {{0, 0}, {10, 10}}, false);
    ASSERT_TRUE(three);
    QPDFObjectHandle s3 = writer.object(three->front()).getKey("/Function");
    EXPECT_EQ(s3.getKey("/Functions").getArrayNItems(), 3);
    EXPECT_EQ(s3.getKey("/Bounds").unparse(), "[ 0.2 0.8 ]");

    // Alpha shadings carry the stops' alpha in grey.
    Gradient faded = two_stop();
    faded.stops[1].color.a = 0;
    auto alpha = export_::gradient_shadings(writer, faded, {{0, 0}, {10, 10}}, true);
    ASSERT_TRUE(alpha);
    QPDFObjectHandle a = writer.object(alpha->front());
    EXPECT_EQ(a.getKey("/ColorSpace").getName(), "/DeviceGray");
    EXPECT_EQ(a.getKey("/Function").getKey("/Functions").getArrayItem(0).getKey("/C1").unparse(), "[ 0 ]");
}

TEST(PdfPaint, TranslucentStopsAddALuminositySoftMask) {
    for (std::uint8_t alpha : {std::uint8_t{255}, std::uint8_t{0}}) {
        SCOPED_TRACE(int(alpha));
        PdfWriter writer;
        Gradient g = two_stop();
        g.stops[1].color.a = alpha;
        PdfContent c;
        ASSERT_TRUE(export_::write_paint(writer, gradient_rect(g), PaintMode::Fill, kPage, c));
        QPDFObjectHandle form = drawn_form(writer, c);
        ASSERT_TRUE(form.isStream());
        const auto ops = test::operations(test::stream_text(form));
        if (alpha == 255) {
            EXPECT_EQ(test::op_names(ops), (std::vector<std::string>{"gs", "m", "c", "c", "c", "c", "h", "W", "n", "sh"}));
            continue;
        }
        // The wrapper draws the colour form through a luminosity soft mask of grey shadings.
        ASSERT_EQ(test::op_names(ops), (std::vector<std::string>{"gs", "Do"}));
        QPDFObjectHandle res = form.getDict().getKey("/Resources");
        QPDFObjectHandle gs = test::Parsed::resource(res, "ExtGState", ops[0].operands.substr(1));
        EXPECT_EQ(gs.getKey("/SMask").getKey("/S").getName(), "/Luminosity");
        EXPECT_EQ(gs.getKey("/SMask").getKey("/BC").unparse(), "[ 0 0 0 ]");
        QPDFObjectHandle mask = gs.getKey("/SMask").getKey("/G");
        QPDFObjectHandle sh = test::Parsed::resource(mask.getDict().getKey("/Resources"), "Shading",
                                                     test::operations(test::stream_text(mask)).back().operands.substr(1));
        EXPECT_EQ(sh.getKey("/ColorSpace").getName(), "/DeviceGray");
    }
}

TEST(PdfPaint, RadialGradientsMapTheUnitCircle) {
    PdfWriter writer;
    Gradient g = two_stop(GradientKind::Radial);
    g.from = {0.5f, 0.5f};
    g.to = {1, 0.5f};
    PdfContent c;
    ASSERT_TRUE(export_::write_paint(writer, gradient_rect(g), PaintMode::Fill, kPage, c));
    const auto ops = test::operations(test::stream_text(drawn_form(writer, c)));
    // Centre (30, 20), first axis (20, 0), second axis perpendicular.
    EXPECT_TRUE(std::find(ops.begin(), ops.end(), Op{"cm", "20 0 -0 20 30 20"}) != ops.end() ||
                std::find(ops.begin(), ops.end(), Op{"cm", "20 0 0 20 30 20"}) != ops.end());
    QPDFObjectHandle sh = writer.object(std::stoi(ops.back().operands.substr(2)));
    EXPECT_EQ(sh.getKey("/ShadingType").getIntValue(), 3);
    EXPECT_EQ(sh.getKey("/Coords").unparse(), "[ 0 0 0 0 0 1 ]");

    g.to = g.from;  // a zero-size ellipse
    PdfContent singular;
    const auto got = export_::write_paint(writer, gradient_rect(g), PaintMode::Fill, kPage, singular);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "PDF radial paint matrix is singular");
}

TEST(PdfPaint, PeriodicGradients) {
    PdfWriter writer;
    const Bounds bounds{{0, 0}, {35, 10}};
    Gradient g = two_stop();
    g.spread = Spread::Repeat;
    g.to = {10.0f / 35.0f, 0};  // 3.5 periods across the bounds
    auto four = export_::gradient_shadings(writer, g, bounds, false);
    ASSERT_TRUE(four) << four.error();
    ASSERT_EQ(four->size(), 4u);
    for (int s : *four) EXPECT_EQ(writer.object(s).getKey("/Extend").unparse(), "[ false false ]");
    EXPECT_EQ(writer.object((*four)[1]).getKey("/Coords").unparse(), "[ 10 0 20 0 ]");

    // Reflected periods run their stops backwards.
    g.spread = Spread::Reflect;
    auto reflected = export_::gradient_shadings(writer, g, bounds, false);
    ASSERT_TRUE(reflected);
    QPDFObjectHandle odd = writer.object((*reflected)[1]).getKey("/Function").getKey("/Functions").getArrayItem(0);
    EXPECT_EQ(odd.getKey("/C0").unparse(), "[ 0 0 1 ]");

    g.spread = Spread::Repeat;
    g.to = {0.2f / 4097.0f, 0};
    auto many = export_::gradient_shadings(writer, g, bounds, false);
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error(), "PDF periodic paint exceeds 4096 finite vector periods");

    g.to = g.from;
    auto same = export_::gradient_shadings(writer, g, bounds, false);
    ASSERT_FALSE(same);
    EXPECT_EQ(same.error(), "PDF periodic linear paint has coincident endpoints");

    Gradient conic = two_stop(GradientKind::Conic);
    auto refused = export_::gradient_shadings(writer, conic, bounds, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Unsupported PDF gradient reached vector writer");
}

TEST(PdfPaint, PeriodicRadialGradients) {
    PdfWriter writer;
    const Bounds bounds{{0, 0}, {40, 40}};
    Gradient g = two_stop(GradientKind::Radial);
    g.spread = Spread::Repeat;
    g.from = {0.5f, 0.5f};
    g.to = {0.6f, 0.5f};  // radius 4 in a 40-wide box: the corners are about 7.07 periods out
    auto rings = export_::gradient_shadings(writer, g, bounds, false);
    ASSERT_TRUE(rings) << rings.error();
    ASSERT_EQ(rings->size(), 8u);
    QPDFObjectHandle second = writer.object((*rings)[1]);
    EXPECT_EQ(second.getKey("/ShadingType").getIntValue(), 3);
    EXPECT_EQ(second.getKey("/Coords").unparse(), "[ 0 0 1 0 0 2 ]");
    EXPECT_EQ(second.getKey("/Extend").unparse(), "[ false false ]");

    struct Case {
        const char* name;
        std::array<float, 2> focal;
        float inner;
        const char* message;
    };
    const Case cases[] = {
        {"coincident", {0, 0}, 1, "PDF periodic radial circles are coincident"},
        {"tangent cone", {1, 0}, 0, "PDF periodic radial field has an unbounded tangent cone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gradient bad = g;
        bad.focal = c.focal;
        bad.inner_radius = c.inner;
        auto got = export_::gradient_shadings(writer, bad, bounds, false);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.message);
    }
}

TEST(PdfPaint, ColorAtAPosition) {
    const std::vector<GradientStop> stops = {{0.25f, {0, 0, 0, 255}}, {0.5f, {255, 255, 255, 0}},
                                             {0.5f, {255, 0, 0, 255}}, {1, {0, 0, 255, 255}}};
    struct Case {
        float t;
        bool right;
        std::vector<float> rgb;
    };
    const Case cases[] = {
        {0.0f, false, {0, 0, 0}},  {0.375f, false, {0.5f, 0.5f, 0.5f}}, {0.5f, false, {1, 1, 1}},
        {0.5f, true, {1, 0, 0}},   {0.75f, false, {0.5f, 0, 0.5f}},     {2.0f, false, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const auto got = export_::gradient_color_at(stops, c.t, c.right, false);
        ASSERT_EQ(got.size(), 3u);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.rgb[k], 1e-6);
    }
    EXPECT_EQ(export_::gradient_color_at(stops, 0.5f, false, true), std::vector<float>{0});
}

TEST(PdfPaint, PatternFillsArePixelsInsideTheShape) {
    PdfWriter writer;
    Style style;
    style.fill.v = SvgPattern{std::string("<pattern id=\"dots\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\">"
                                          "<rect width=\"2\" height=\"2\" fill=\"#ff0000\"/></pattern>"),
                              "dots", {1, 0, 0, 1, 0, 0}, 0.5f};
    Shape shape = Shape::create(Geom{geom::Rect{{0, 0}, {20, 20}, 0}}, style);
    PdfContent c;
    ASSERT_TRUE(export_::write_paint(writer, shape, PaintMode::Fill, kPage, c));
    EXPECT_EQ(writer.pattern_depth, 0u);
    const auto ops = ops_of(c);
    ASSERT_EQ(test::op_names(ops), (std::vector<std::string>{"q", "gs", "Do", "Q"}));
    QPDFObjectHandle gs = writer.object(std::stoi(ops[1].operands.substr(2)));
    EXPECT_NEAR(test::real_of(gs.getKey("/ca")), 128.0 / 255, 1e-5);
    QPDFObjectHandle form = writer.object(std::stoi(ops[2].operands.substr(2)));
    const auto inner = test::operations(test::stream_text(form));
    EXPECT_EQ(inner.back().op, "Do");
    QPDFObjectHandle image = test::Parsed::resource(form.getDict().getKey("/Resources"), "XObject",
                                                    inner.back().operands.substr(1));
    const std::string pixels = test::stream_text(image);
    EXPECT_NE(pixels.find(std::string("\xff\x00\x00", 3)), std::string::npos);  // the red dots
    EXPECT_EQ(writer.notes, (std::vector<std::string>{"PDF pattern on object " + std::to_string(shape.id) +
                                                      ": written as pixels"}));

    writer.pattern_depth = 32;
    PdfContent deep;
    const auto refused = export_::write_paint(writer, shape, PaintMode::Fill, kPage, deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "PDF pattern nesting exceeds32");
    writer.pattern_depth = 0;
    std::get<SvgPattern>(shape.style.fill.v).opacity = NAN;
    const auto bad = export_::write_paint(writer, shape, PaintMode::Fill, kPage, deep);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "PDF pattern placement and opacity must be finite");
    EXPECT_EQ(writer.pattern_depth, 0u);
}

TEST(PdfPaint, NonFiniteGradientFieldsAreRefused) {
    PdfWriter writer;
    Gradient g = two_stop();
    g.from[0] = NAN;
    PdfContent c;
    const auto got = export_::write_paint(writer, gradient_rect(g), PaintMode::Fill, kPage, c);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "PDF gradient fields must be finite");
}

}  // namespace
}  // namespace tsr::pdf
