#include <gtest/gtest.h>

#include <limits>

#include "document/document.h"
#include "encoding/base64.h"
#include "svg/markup.h"
#include "svg/paint.h"
#include "svg/path_data.h"
#include "svg/scene.h"
#include "svg/shape_writer.h"
#include "xml/xml.h"
#include "support.h"
#include "typography/font_registry.h"
#include "text/composer/dejavu_reference.h"

namespace tsr::svg {
namespace {

using test::make_shape;
using test::rect;
using test::vector_layer;

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
    "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" ";

Pixels solid_pixels(std::uint32_t w, std::uint32_t h, Rgba c) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < w * h; ++i) bytes.insert(bytes.end(), {c.r, c.g, c.b, c.a});
    return *Pixels::from_rgba_vec(w, h, std::move(bytes));
}

Layer raster_layer(std::uint64_t id, std::string name, Pixels p) {
    Layer l;
    l.id = id;
    l.name = std::move(name);
    l.kind.v = layer_kind::Raster{std::move(p), {}, {}, 0, 0};
    return l;
}

Document doc(float w, float h, std::vector<Layer> layers) {
    Document d;
    d.width = w;
    d.height = h;
    d.layers = std::move(layers);
    return d;
}

std::string shape_text(const Shape& s, std::string_view extra = {}) {
    std::string out, defs;
    std::uint64_t counter = 0;
    write_shape(out, defs, counter, s, extra, false, nullptr);
    return defs + "|" + out;
}

TEST(SvgMarkup, NumberForms) {
    EXPECT_EQ(num(1920), "1920");
    EXPECT_EQ(num(0.5f), "0.5");
    EXPECT_EQ(num(0.1f), "0.1");
    EXPECT_EQ(num(-2.5f), "-2.5");
    EXPECT_EQ(num(1e-7f), "0.0000001");
    EXPECT_EQ(num(1e13f), "9999999827968");
    EXPECT_EQ(fixed(0.05, 3), "0.050");
    EXPECT_EQ(fixed(0.5f * 57.29578f, 4), "28.6479");
}

TEST(SvgMarkup, EscapingAndColours) {
    EXPECT_EQ(escape_attribute("Tom & Jerry's <b>\""), "Tom &amp; Jerry's &lt;b&gt;&quot;");
    EXPECT_EQ(stop_color({255, 128, 0, 255}), "#FF8000");
    EXPECT_EQ(stop_color({255, 128, 0, 128}), "#FF8000\" stop-opacity=\"0.502");
    EXPECT_EQ(solid_color({255, 0, 0, 255}), "#FF0000");
    EXPECT_EQ(solid_color({255, 0, 0, 128}), "rgba(255,0,0,0.502)");
    EXPECT_EQ(blend_keyword(BlendMode::ColorDodge), "color-dodge");
    EXPECT_EQ(blend_keyword(BlendMode::Luminosity), "luminosity");
}

TEST(SvgMarkup, SmilElement) {
    const float times[] = {0, 0.025f, 1};
    EXPECT_EQ(write_smil_animate("animate", "y", "", 0, true, times, "1;2;3"),
              "<animate attributeName=\"y\" dur=\"0.0500s\" repeatCount=\"indefinite\" fill=\"freeze\" calcMode=\"linear\" "
              "keyTimes=\"0.0000000;0.5000000;1.0000000\" values=\"1;2;3\"/>\n");
    EXPECT_EQ(write_smil_animate("animate", "h", " by=\"1\"", 2, false, times, "v"),
              "<animate attributeName=\"h\" by=\"1\" dur=\"2.0000s\" repeatCount=\"1\" fill=\"freeze\" calcMode=\"linear\" "
              "keyTimes=\"0.0000000;0.0125000;0.5000000\" values=\"v\"/>\n");
}

TEST(SvgMarkup, EmbeddedImageRefusesMissingPixels) {
    Pixels empty;
    auto r = write_embedded_png(empty, {1, 0, 0, 1, 0, 0});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Invalid image pixels in SVG export");
    auto ok = write_embedded_png(solid_pixels(2, 1, {1, 2, 3, 4}), {1, 0, 0, 1, 0.5f, 0});
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->starts_with("  <image href=\"data:image/png;base64,iVBORw0KGgo"));
    EXPECT_TRUE(ok->ends_with("\" width=\"2\" height=\"1\" preserveAspectRatio=\"none\" transform=\"matrix(1.000000 "
                              "0.000000 0.000000 1.000000 0.500000 0.000000)\"/>\n"));
}

TEST(SvgPathData, Builders) {
    const Pt one[] = {{1, 1}};
    EXPECT_EQ(polyline_path_data(one, true), "");
    const Pt tri[] = {{0, 0}, {1, 2}, {-3, 0.5f}};
    EXPECT_EQ(polyline_path_data(tri, true), "M 0.000 0.000 L 1.000 2.000 L -3.000 0.500 Z");
    EXPECT_EQ(shape_path_data(make_shape(1, Geom{geom::Line{{0, 0}, {1, 2}}})), "M 0.000 0.000 L 1.000 2.000");
    // Handles within the tolerance of 1 on a 10-unit segment stay lines; 1.1 away become a curve.
    std::vector<Anchor> a{{{0, 0}, {}, {0.9f, 0}}, {{10, 0}, {-0.9f, 0}, {}}};
    EXPECT_EQ(anchor_path_data(a, false), "M 0.000 0.000 L 10.000 0.000");
    a[0].h_out = {1.1f, 0};
    EXPECT_EQ(anchor_path_data(a, false), "M 0.000 0.000 C 1.100 0.000 9.100 0.000 10.000 0.000");
}

TEST(SvgPathData, RectCornersReplaceRadiusOnlyAboveThreshold) {
    Shape s = make_shape(1, rect(0, 0, 10, 10, 4));
    const std::string rounded = shape_path_data(s);
    EXPECT_GT(std::count(rounded.begin(), rounded.end(), 'L'), 20);
    s.corners = {0.06f, 0, 0, 0};
    EXPECT_EQ(shape_path_data(s), "M 0.000 0.000 L 10.000 0.000 L 10.000 10.000 L 0.000 10.000 Z");
}

TEST(SvgPathData, SplitContour) {
    std::vector<Anchor> a(4);
    for (int i = 0; i < 4; ++i) a[i].pt = {static_cast<float>(i), 0};
    auto closed = split_contour_at(a, true, 2);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0][0].pt.x, 2);
    EXPECT_EQ(closed[0][3].pt.x, 1);
    EXPECT_TRUE(split_contour_at(a, false, 0).empty());
    EXPECT_TRUE(split_contour_at(a, false, 3).empty());
    auto open = split_contour_at(a, false, 1);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].size(), 2u);
    EXPECT_EQ(open[1].size(), 3u);
    EXPECT_EQ(open[1][0].pt.x, 1);
}

TEST(SvgPathData, RasterPathText) {
    raster::PathBuilder b;
    b.move_to(0, 0);
    b.line_to(10, 0);
    b.line_to(10, 10);
    b.close();
    EXPECT_EQ(path_data(*std::move(b).finish()), "M0 0L10 0L10 10Z");
}

TEST(SvgPaint, GradientDefinitions) {
    const Shape s = make_shape(1, rect(10, 20, 100, 50));
    std::string defs;
    std::uint64_t n = 0;
    Gradient g;
    g.from = {0, 0};
    g.to = {1, 1};
    g.stops = {{0.5f, {255, 0, 0, 255}}, {0, {0, 0, 255, 128}}, {std::numeric_limits<float>::quiet_NaN(), {1, 1, 1, 1}}};
    EXPECT_EQ(write_gradient_def(defs, n, g, s, 0), "url(#g1)");
    EXPECT_EQ(defs,
              "<linearGradient id=\"g1\" gradientUnits=\"userSpaceOnUse\" spreadMethod=\"pad\" x1=\"10\" y1=\"20\" x2=\"110\" "
              "y2=\"70\"><stop offset=\"0.000000\" stop-color=\"#0000FF\" stop-opacity=\"0.502\"/><stop offset=\"0.500000\" "
              "stop-color=\"#FF0000\"/></linearGradient>\n");
    defs.clear();
    g.kind = GradientKind::Radial;
    g.stops.clear();
    g.spread = Spread::Reflect;
    EXPECT_EQ(write_gradient_def(defs, n, g, s, 0), "url(#g2)");
    EXPECT_EQ(defs,
              "<radialGradient id=\"g2\" gradientUnits=\"userSpaceOnUse\" spreadMethod=\"reflect\" cx=\"10\" cy=\"20\" "
              "r=\"111.8034\"><stop offset=\"0.000000\" stop-color=\"#000000\"/><stop offset=\"1.000000\" "
              "stop-color=\"#000000\"/></radialGradient>\n");
    defs.clear();
    g.focal = {0, 0.0001f};
    write_gradient_def(defs, n, g, s, 0);
    EXPECT_NE(defs.find("cx=\"0\" cy=\"0\" r=\"1\" fx=\"0\" fy=\"0.0001\" fr=\"0\" gradientTransform=\"matrix(100 50 -50 100 10 "
                        "20)\""),
              std::string::npos)
        << defs;
}

TEST(SvgPaint, ZeroWidthBoundsAndInsertion) {
    const Shape line = make_shape(1, Geom{geom::Line{{5, 0}, {5, 10}}});
    std::string defs;
    std::uint64_t n = 29;
    Gradient g;
    g.to = {1, 0};
    write_gradient_def(defs, n, g, line, 0);
    EXPECT_NE(defs.find("x1=\"5\" y1=\"0\" x2=\"5.001\" y2=\"0\""), std::string::npos) << defs;
    insert_into_gradient_def(defs, 0, "<X/>", 3);  // "g3" is not "g30"
    EXPECT_EQ(defs.find("<X/>"), std::string::npos);
    insert_into_gradient_def(defs, 0, "<X/>", 30);
    EXPECT_NE(defs.find("<X/></linearGradient>"), std::string::npos);
    insert_into_gradient_def(defs, defs.size() + 1, "<Y/>", 30);
    EXPECT_EQ(defs.find("<Y/>"), std::string::npos);
}

// Width and height from the IHDR chunk of the base64 PNG inside a pattern definition.
std::pair<std::uint32_t, std::uint32_t> pattern_png_size(const std::string& defs) {
    const std::string head = "data:image/png;base64,";
    const auto start = defs.find(head);
    const auto end = defs.find('"', start);
    if (start == std::string::npos || end == std::string::npos) return {0, 0};
    auto png = base64::decode(std::string_view(defs).substr(start + head.size(), end - start - head.size()));
    if (!png || png->size() < 24 || (*png)[1] != 'P') return {0, 0};
    auto be = [&](std::size_t at) {
        return std::uint32_t{(*png)[at]} << 24 | std::uint32_t{(*png)[at + 1]} << 16 | std::uint32_t{(*png)[at + 2]} << 8 |
               (*png)[at + 3];
    };
    return {be(16), be(20)};
}

TEST(SvgPaint, ShapeAndConicGradientsBecomeImagePatterns) {
    Gradient g;
    g.kind = GradientKind::Conic;
    g.from = {0.5f, 0.5f};
    g.to = {1, 0.5f};
    g.stops = {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 255}}};
    Shape s = make_shape(4, rect(0, 0, 10, 10), Fill{g});
    std::string defs;
    std::uint64_t n = 6;
    EXPECT_EQ(fill_paint(defs, n, s.style.fill, s), "url(#g7)");
    const std::string head =
        "<pattern id=\"g7\" patternUnits=\"userSpaceOnUse\" patternTransform=\"translate(-1 -1)\" x=\"0\" y=\"0\" "
        "width=\"12\" height=\"12\"><image href=\"data:image/png;base64,";
    const std::string tail = "\" x=\"0\" y=\"0\" width=\"12\" height=\"12\" preserveAspectRatio=\"none\"/></pattern>\n";
    ASSERT_TRUE(defs.starts_with(head)) << defs.substr(0, 200);
    EXPECT_TRUE(defs.ends_with(tail));
    EXPECT_EQ(pattern_png_size(defs), (std::pair<std::uint32_t, std::uint32_t>{32, 32}));  // resolution factor 2

    // A stroke gradient is padded by half the width plus one.
    defs.clear();
    g.kind = GradientKind::Shape;
    EXPECT_EQ(write_gradient_def(defs, n, g, s, 4 * 0.5f + 1), "url(#g8)");
    EXPECT_NE(defs.find("patternTransform=\"translate(-3 -3)\" x=\"0\" y=\"0\" width=\"16\" height=\"16\">"),
              std::string::npos)
        << defs.substr(0, 200);

    // Nothing renders for an empty geometry's NaN box: the reference stays without a definition.
    defs.clear();
    Shape empty = make_shape(5, rect(0, 0, 1, 1));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    empty.geom = Geom{geom::Rect{{nan, 0}, {1, 1}, 0}};
    EXPECT_EQ(write_gradient_def(defs, n, g, empty, 0), "url(#g9)");
    EXPECT_TRUE(defs.empty()) << defs;
}

TEST(SvgPaint, PatternDefinitionsAreSanitisedAndWrittenOnce) {
    SvgPattern p;
    p.id = "pat";
    p.definitions = std::string(R"~(<pattern id="pat" width="4" height="4" onload="x()"><script>x()</script><rect width="2" height="2" fill="url(#c)"/></pattern>)~");
    std::string defs;
    const Bounds box{{10, 20}, {30, 60}};
    EXPECT_EQ(write_pattern_def(p, defs, "a-", box), "url(#a-paint)");
    EXPECT_EQ(write_pattern_def(p, defs, "b-", box), "url(#b-paint)");
    EXPECT_EQ(defs.find("script"), std::string::npos);
    EXPECT_EQ(defs.find("onload"), std::string::npos);
    const auto first = defs.find("<pattern id=\"tsr-pattern-");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(defs.find("<pattern id=\"tsr-pattern-", first + 1), std::string::npos);
    EXPECT_NE(defs.find("<pattern id=\"a-paint\" href=\"#tsr-pattern-"), std::string::npos);
    EXPECT_NE(defs.find("patternTransform=\"matrix(20 0 0 40 10 20)\"/>"), std::string::npos);
}

struct ShapeCase {
    const char* name;
    Shape shape;
    std::string expected;
};

TEST(SvgShape, ElementTexts) {
    Shape r = make_shape(7, rect(10, 20, -5, 4));
    r.corners = {0.4f, 0, 0, 0};
    Shape hidden = make_shape(8, Geom{geom::Ellipse{{5, 6}, {-3, 2}}}, Fill{Rgba{255, 0, 0, 128}});
    hidden.visible = false;
    hidden.name = "a<b";
    Shape stroked = make_shape(9, Geom{geom::Line{{0, 0}, {1, 2}}}, Fill{Fill::None{}});
    stroked.style.stroke = Stroke{StrokeAlignment::Center, std::nullopt, {0, 0, 255, 255}, 2.5f, LineCap::Round,
                                  LineJoin::Bevel, std::array<float, 2>{3, 1}, 0.005f};
    Shape zero_stroke = make_shape(10, rect(0, 0, 1, 1), Fill{Fill::None{}});
    zero_stroke.style.stroke = Stroke{};
    zero_stroke.style.stroke->dash = std::array<float, 2>{1, 1};
    Shape flat = make_shape(11, rect(0, 0, 10, 0), Fill{Fill::Linear{{0, 0}, {0, 1}, {0, 0, 0, 255}, {255, 255, 255, 255}}});
    const ShapeCase cases[] = {
        {"sharp rect", r,
         "|  <rect id=\"tsr-7\" x=\"5.000\" y=\"20.000\" width=\"5.000\" height=\"4.000\" fill=\"#FF0000\" opacity=\"1.000\" "
         "inkscape:label=\"S\" style=\"mix-blend-mode:normal\"/>\n"},
        {"hidden ellipse", hidden,
         "|  <ellipse id=\"tsr-8\" cx=\"5.000\" cy=\"6.000\" rx=\"3.000\" ry=\"2.000\" fill=\"rgba(255,0,0,0.502)\" "
         "opacity=\"1.000\" inkscape:label=\"a&lt;b\" style=\"mix-blend-mode:normal\" visibility=\"hidden\"/>\n"},
        {"dashed line", stroked,
         "|  <path id=\"tsr-9\" d=\"M 0.000 0.000 L 1.000 2.000\" fill=\"none\" stroke=\"#0000FF\" stroke-width=\"2.50\" "
         "stroke-linecap=\"round\" stroke-linejoin=\"bevel\" stroke-dasharray=\"3 1\" fill-rule=\"evenodd\" "
         "opacity=\"1.000\" inkscape:label=\"S\" style=\"mix-blend-mode:normal\"/>\n"},
        {"zero stroke", zero_stroke,
         "|  <rect id=\"tsr-10\" x=\"0.000\" y=\"0.000\" width=\"1.000\" height=\"1.000\" fill=\"none\" opacity=\"1.000\" "
         "inkscape:label=\"S\" style=\"mix-blend-mode:normal\"/>\n"},
        {"linear on zero height", flat,
         "<linearGradient id=\"g1\" gradientUnits=\"userSpaceOnUse\" x1=\"0.00\" y1=\"0.00\" x2=\"0.00\" y2=\"0.00\"><stop "
         "offset=\"0\" stop-color=\"#000000\"/><stop offset=\"1\" stop-color=\"#FFFFFF\"/></linearGradient>\n|  <rect "
         "id=\"tsr-11\" x=\"0.000\" y=\"0.000\" width=\"10.000\" height=\"0.000\" fill=\"url(#g1)\" opacity=\"1.000\" "
         "inkscape:label=\"S\" style=\"mix-blend-mode:normal\"/>\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(shape_text(c.shape), c.expected) << c.name;
}

// Plain text becomes a <text> element with one tspan per composed line, every character at
// its own x; text the element cannot say exactly is left to the outline path.
TEST(SvgShape, PlainTextElement) {
    using namespace test_shaping;
    if (!have_dejavu()) GTEST_SKIP() << "DejaVu fonts are not installed";
    TypeRun run = text_in(kSans, "Hi\nA&B", 20, {10, 30});
    run.kern = false;
    Shape s = make_shape(5, Geom{geom::Text{Box<TypeRun>(run)}}, Fill{Rgba{0, 0, 255, 255}});
    const std::string out = shape_text(s);
    const Reference ref(kSans);
    const float scale = 20 / ref.upem();
    const std::string head = "|  <text id=\"tsr-5\" font-family=\"" + text::font_source_display_name(kSans) + "\" font-size=\"20.00\" fill=\"#0000FF\" "
                             "opacity=\"1.000\" inkscape:label=\"S\" style=\"mix-blend-mode:normal\" xml:space=\"preserve\">"
                             "<tspan x=\"10.000 " + fixed(10 + ref.advance('H') * scale, 3) + "\" y=\"30.000\">Hi</tspan>";
    ASSERT_TRUE(out.starts_with(head)) << out;
    const float ax = ref.advance('A') * scale, amp = ref.advance('&') * scale;
    EXPECT_NE(out.find("\" y=\"", head.size()), std::string::npos);
    EXPECT_NE(out.find("<tspan x=\"10.000 " + fixed(10 + ax, 3) + " " + fixed(10 + ax + amp, 3) + "\" y=\""),
              std::string::npos) << out;
    EXPECT_TRUE(out.ends_with(">A&amp;B</tspan></text>\n")) << out;

    // A second line sits below the first.
    const auto second_y = out.find("y=\"", out.find("<tspan", head.size()));
    EXPECT_GT(std::stof(out.substr(second_y + 3)), 30.0f);

    // Spans, or outlining, leave the text element out.
    TypeRun spanned = run;
    CharSpan bold;
    bold.start = 0;
    bold.end = 1;
    bold.px = 30;
    spanned.spans = {bold};
    Shape styled = make_shape(6, Geom{geom::Text{Box<TypeRun>(spanned)}}, Fill{Rgba{0, 0, 255, 255}});
    EXPECT_EQ(shape_text(styled).find("<text"), std::string::npos);
    std::string outlined, defs;
    std::uint64_t counter = 0;
    write_shape(outlined, defs, counter, s, {}, true, nullptr);
    EXPECT_EQ(outlined.find("<text"), std::string::npos);
}

// Text whose characters carry their own paint: each paint run is a rectangle clipped to that
// run's glyphs, numbered in run order.
TEST(SvgShape, TextWithSpanPaintClipsOneRectanglePerRun) {
    using namespace test_shaping;
    if (!have_dejavu()) GTEST_SKIP() << "DejaVu fonts are not installed";
    TypeRun run = text_in(kSans, "HHH", 20, {10, 30});
    CharSpan red;
    red.start = 1;
    red.end = 2;
    red.fill = HeldFill(Fill{Rgba{255, 0, 0, 255}});
    run.spans = {red};
    Shape s = make_shape(5, Geom{geom::Text{Box<TypeRun>(run)}}, Fill{Rgba{0, 0, 255, 255}});
    std::string out, defs;
    std::uint64_t counter = 0;
    write_shape(out, defs, counter, s, {}, false, nullptr);
    EXPECT_TRUE(out.starts_with("<g opacity=\"1\" inkscape:label=\"S\" style=\"mix-blend-mode:normal\">")) << out;
    EXPECT_TRUE(out.ends_with("</g>")) << out;
    const std::string runs[] = {"#0000FF", "#FF0000", "#0000FF"};
    float last_x = -1;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string clip = "tsr-type-paint-5-" + std::to_string(k);
        EXPECT_NE(defs.find("<clipPath id=\"" + clip + "\" clipPathUnits=\"userSpaceOnUse\"><path d=\"M"), std::string::npos)
            << defs;
        const auto at = out.find("fill=\"" + runs[k] + "\" fill-opacity=\"1\" clip-path=\"url(#" + clip + ")\"/>");
        ASSERT_NE(at, std::string::npos) << out;
        // The runs follow each other along the line.
        const auto rect = out.rfind("<rect x=\"", at);
        const float x = std::stof(out.substr(rect + 9));
        EXPECT_GT(x, last_x);
        last_x = x;
    }
    EXPECT_EQ(out.find("<text"), std::string::npos);
}

// Text with an SVG type form is written through its portable markup; outlining, or settings
// the markup cannot carry as text, give glyph paths instead.
TEST(SvgShape, SvgTypeTextIsWrittenAsItsPortableMarkup) {
    using namespace test_shaping;
    if (!have_dejavu()) GTEST_SKIP() << "DejaVu fonts are not installed";
    TypeRun run = text_in(kSans, "typed", 20, {4, 24});
    run.svg_text = SvgText{};
    run.svg_text->base_font = kSans;
    run.svg_text->base_px = 20;
    run.svg_text->root =
        TextNode{text_node::Element{"text", {{"font-family", "'" + kSans + "'"}}, {TextNode{text_node::Characters{5}}}}};
    Shape s = make_shape(5, Geom{geom::Text{Box<TypeRun>(run)}}, Fill{Rgba{0, 0, 255, 255}});
    const auto write = [](const Shape& shape, bool outline) {
        std::string out, defs;
        std::uint64_t counter = 0;
        write_shape(out, defs, counter, shape, {}, outline, nullptr);
        return out;
    };
    const std::string text = write(s, false);
    EXPECT_TRUE(text.starts_with("<g opacity=\"1\" inkscape:label=\"S\" style=\"mix-blend-mode:normal\"><svg")) << text;
    EXPECT_NE(text.find(">typed</"), std::string::npos) << text;
    // The font file is named by the family the font database knows it by.
    EXPECT_NE(text.find("font-family=\"&apos;DejaVu Sans&apos;\""), std::string::npos) << text;
    EXPECT_EQ(text.find(kSans), std::string::npos) << text;
    EXPECT_NE(text.find("fill=\"rgba(0,0,255,1.000)\""), std::string::npos) << text;

    const std::string outlined = write(s, true);
    EXPECT_EQ(outlined.find("<text"), std::string::npos) << outlined;
    EXPECT_NE(outlined.find("<path"), std::string::npos) << outlined;

    TypeRun featured = run;
    featured.features = {{{'l', 'i', 'g', 'a'}, 0}};
    const std::string forced = write(make_shape(6, Geom{geom::Text{Box<TypeRun>(featured)}}, Fill{Rgba{0, 0, 255, 255}}), false);
    EXPECT_EQ(forced.find("<text"), std::string::npos) << forced;
}

TEST(SvgShape, RoundedCornerBecomesPath) {
    Shape r = make_shape(7, rect(0, 0, 10, 10));
    r.corners = {0.6f, 0, 0, 0};
    EXPECT_NE(shape_text(r).find("<path id=\"tsr-7\""), std::string::npos);
}

TEST(SvgShape, InsideStrokeUsesMaskAndDoubledWidth) {
    Shape s = make_shape(5, rect(0, 0, 10, 10));
    s.style.stroke = Stroke{};
    s.style.stroke->width = 2;
    s.style.stroke->color = {0, 0, 0, 255};
    s.style.stroke->alignment = StrokeAlignment::Inside;
    const std::string t = shape_text(s);
    EXPECT_NE(t.find("<mask id=\"tsr-stroke-position-5\" maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\" "
                     "x=\"-14\" y=\"-14\" width=\"38\" height=\"38\"><rect x=\"-14\" y=\"-14\" width=\"38\" height=\"38\" "
                     "fill=\"black\"/><path d=\"M 0.000 0.000 L 10.000 0.000 L 10.000 10.000 L 0.000 10.000 Z\" "
                     "fill=\"white\" fill-rule=\"evenodd\"/></mask>"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("id=\"tsr-stroke-5\""), std::string::npos);
    EXPECT_NE(t.find("stroke-width=\"4.00\""), std::string::npos);
    EXPECT_NE(t.find("mask=\"url(#tsr-stroke-position-5)\""), std::string::npos);
    // An open path keeps an ordinary centred stroke.
    Shape open = make_shape(6, Geom{geom::Path{{{{0, 0}}, {{5, 5}}}, false}});
    open.style.stroke = s.style.stroke;
    open.style.stroke->alignment = StrokeAlignment::Outside;
    EXPECT_EQ(shape_text(open).find("tsr-stroke-position"), std::string::npos);
}

TEST(SvgShape, FrameImagePlacement) {
    const std::vector<std::uint8_t> rgba(4 * 2 * 4, 200);  // 4 x 2 pixels
    const std::string data = base64::encode(*encode_png_rgba(4, 2, rgba));
    struct Case {
        ImageFit fit;
        Pt focal;
        const char* placement;
    };
    const Case cases[] = {
        {ImageFit::Cover, {0.5f, 0.5f}, "x=\"-5.0000\" y=\"0.0000\" width=\"20.0000\" height=\"10.0000\""},
        {ImageFit::Cover, {0, 7}, "x=\"0.0000\" y=\"0.0000\" width=\"20.0000\" height=\"10.0000\""},
        {ImageFit::Contain, {0.5f, 1}, "x=\"0.0000\" y=\"5.0000\" width=\"10.0000\" height=\"5.0000\""},
        {ImageFit::Stretch, {0.5f, 0.5f}, "x=\"0.0000\" y=\"0.0000\" width=\"10.0000\" height=\"10.0000\""},
    };
    for (const auto& c : cases) {
        Shape s = make_shape(9, rect(0, 0, 10, 10));
        s.opacity = 0.5f;
        s.style.stroke = Stroke{};
        s.style.stroke->width = 1;
        s.style.stroke->color = {0, 0, 0, 255};
        s.layout.image = ImageFill{data, c.fit, c.focal};
        const std::string t = shape_text(s);
        EXPECT_NE(t.find("<clipPath id=\"tsr-image-clip-9\" clipPathUnits=\"userSpaceOnUse\"><path d=\"M 0.000 0.000 L 10.000 "
                         "0.000 L 10.000 10.000 L 0.000 10.000 Z\"/></clipPath>|<g opacity=\"0.5000\" "
                         "style=\"mix-blend-mode:normal\">  <rect id=\"tsr-9\""),
                  std::string::npos)
            << t;
        EXPECT_NE(t.find("<image href=\"data:image/png;base64," + data + "\" " + c.placement +
                         " preserveAspectRatio=\"none\" clip-path=\"url(#tsr-image-clip-9)\"/>  <rect id=\"tsr-image-stroke-9\""),
                  std::string::npos)
            << t;
        EXPECT_TRUE(t.ends_with("/>\n</g>"));
    }
    // Data that is not a PNG is ignored: the plain element is written.
    Shape bad = make_shape(9, rect(0, 0, 10, 10));
    bad.layout.image = ImageFill{std::string("AAAA"), ImageFit::Cover, {0.5f, 0.5f}};
    EXPECT_TRUE(shape_text(bad).starts_with("|  <rect id=\"tsr-9\""));
}

TEST(SvgShape, StandaloneDocumentHasMinimumViewBox) {
    const std::string d = shape_svg_document(make_shape(3, Geom{geom::Line{{0, 5}, {10, 5}}}));
    EXPECT_TRUE(d.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/"
                              "inkscape\" viewBox=\"0 5 10 1\" width=\"100%\""))
        << d;
    EXPECT_NE(d.find("id=\"tsr-vector-3\""), std::string::npos);
}

TEST(SvgScene, EmptyDocument) {
    auto r = write_scene_svg(doc(100, 50, {}), {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->svg, std::string(kHead) +
                          "width=\"100\" height=\"50\" viewBox=\"0 0 100 50\" text-rendering=\"geometricPrecision\">\n"
                          "<defs>\n</defs>\n</svg>\n");
}

TEST(SvgScene, GroupWithVectorChildGolden) {
    Layer group = vector_layer(1, {});
    group.is_group = true;
    group.pass_through = true;
    group.name = "G & co";
    Layer child = vector_layer(2, {make_shape(3, rect(0, 0, 4, 4))});
    child.parent = 1;
    child.opacity = 0.5f;
    child.visible = false;
    child.blend = BlendMode::Multiply;
    auto r = write_scene_svg(doc(10, 10, {group, child}), {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->svg, std::string(kHead) +
                          "width=\"10\" height=\"10\" viewBox=\"0 0 10 10\" text-rendering=\"geometricPrecision\">\n"
                          "<defs>\n</defs>\n"
                          "<g id=\"tsr-layer-1\" inkscape:label=\"G &amp; co\" opacity=\"1.000\" "
                          "style=\"mix-blend-mode:normal;isolation:auto\">\n"
                          "<g id=\"tsr-layer-2\" inkscape:label=\"L\" visibility=\"hidden\" opacity=\"0.500\" "
                          "style=\"mix-blend-mode:multiply;isolation:isolate\">\n"
                          "  <rect id=\"tsr-3\" x=\"0.000\" y=\"0.000\" width=\"4.000\" height=\"4.000\" fill=\"#FF0000\" "
                          "opacity=\"1.000\" inkscape:label=\"S\" style=\"mix-blend-mode:normal\"/>\n"
                          "</g>\n</g>\n</svg>\n");
}

TEST(SvgScene, EmptyLayersAndBackground) {
    struct Case {
        const char* name;
        Layer layer;
        bool written;
    };
    Layer bg = raster_layer(1, "Background", solid_pixels(2, 2, {255, 255, 255, 255}));
    Layer lower = bg;
    lower.name = "background";
    Layer off = raster_layer(1, "Background", solid_pixels(2, 2, {250, 255, 255, 255}));
    Layer sized = bg;
    sized.kind.raster()->size = {4, 4};
    Layer clear = raster_layer(1, "R", solid_pixels(2, 2, {9, 9, 9, 0}));
    Layer empty_vector = vector_layer(1, {});
    Layer empty_group = vector_layer(1, {});
    empty_group.is_group = true;
    const Case cases[] = {{"white background", bg, false},   {"lower-case name", lower, true},
                          {"off-white", off, true},           {"display size", sized, true},
                          {"transparent raster", clear, false}, {"vector without shapes", empty_vector, false},
                          {"empty group", empty_group, true}};
    for (const auto& c : cases) {
        auto r = write_scene_svg(doc(2, 2, {c.layer}), {});
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->svg.find("tsr-layer-1") != std::string::npos, c.written) << c.name;
    }
}

TEST(SvgScene, ArtworkMaskSourcesGoToDefsOnce) {
    Layer group = vector_layer(1, {});
    group.is_group = true;
    Layer source = vector_layer(2, {make_shape(3, rect(0, 0, 4, 4))});
    source.parent = 1;
    Layer masked = vector_layer(4, {make_shape(5, rect(0, 0, 8, 8))});
    ArtworkMask m0;
    m0.source.layer = 2;
    ArtworkMask m1 = m0;
    m1.mode = ArtworkMaskMode::Luminance;
    m1.region = Bounds{{1, 1}, {3, 3}};
    masked.artwork_masks = {m0, m1};
    auto r = write_scene_svg(doc(10, 10, {group, source, masked}), {});
    ASSERT_TRUE(r) << r.error();
    const std::string& s = r->svg;
    const auto def = s.find("<g id=\"tsr-source-layer-2\"><g id=\"tsr-layer-2\"");
    ASSERT_NE(def, std::string::npos) << s;
    EXPECT_EQ(s.find("id=\"tsr-layer-2\"", def + 40), std::string::npos) << s;
    EXPECT_NE(s.find("<g mask=\"url(#tsr-live-mask-l4-1)\"><g mask=\"url(#tsr-live-mask-l4-0)\"><g id=\"tsr-layer-4\""),
              std::string::npos);
    EXPECT_NE(s.find("<mask id=\"tsr-live-mask-l4-0\" maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\" "
                     "mask-type=\"alpha\" color-interpolation=\"sRGB\" x=\"-4\" y=\"-4\" width=\"18\" height=\"18\"><g "
                     "transform=\"matrix(1 0 0 1 0 0)\"><use href=\"#tsr-source-layer-2\"/></g></mask>"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("<clipPath id=\"tsr-live-mask-l4-1-region\"><rect x=\"1\" y=\"1\" width=\"2\" height=\"2\" "
                     "transform=\"matrix(1 0 0 1 0 0)\"/></clipPath>"),
              std::string::npos);
    EXPECT_NE(s.find("mask-type=\"luminance\" color-interpolation=\"sRGB\" x=\"-1\" y=\"-1\" width=\"6\" height=\"6\""),
              std::string::npos);
    // The root source layer itself is absent from the body.
    Layer root_source = vector_layer(2, {make_shape(3, rect(0, 0, 4, 4))});
    auto r2 = write_scene_svg(doc(10, 10, {root_source, masked}), {});
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->svg.find("</defs>\n<g id=\"tsr-layer-2\""), std::string::npos);
}

TEST(SvgScene, FilterGraphWrapsAndSanitises) {
    Layer l = vector_layer(1, {make_shape(2, rect(0, 0, 4, 4))});
    SvgFilterGraph g;
    g.filters = {"f"};
    g.transform = {2, 0, 0, 2, 1, 1};
    g.definitions = std::string(R"~(<filter id="f" onload="evil()"><feGaussianBlur stdDeviation="1"/><feImage href="https://x/y.png"/></filter>)~");
    l.svg_filter = g;
    auto r = write_scene_svg(doc(10, 10, {l}), {});
    ASSERT_TRUE(r);
    const std::string& s = r->svg;
    EXPECT_TRUE(xml::Document::parse(s).has_value());
    EXPECT_EQ(s.find("evil"), std::string::npos);
    EXPECT_EQ(s.find("https:"), std::string::npos);
    const auto p = s.find("<filter id=\"tsr-resource-");
    ASSERT_NE(p, std::string::npos);
    const std::string prefix = s.substr(p + 12, s.find('"', p + 12) - p - 13);
    EXPECT_NE(s.find("<g transform=\"matrix(2 0 0 2 1 1)\" filter=\"url(#" + prefix + "f)\"><g transform=\"matrix(0.5 0 0 "
                     "0.5 -0.5 -0.5)\">"),
              std::string::npos)
        << s;
    // A singular transform leaves the content alone and writes no definitions.
    l.svg_filter->transform = {0, 0, 0, 0, 0, 0};
    auto r2 = write_scene_svg(doc(10, 10, {l}), {});
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->svg.find("filter"), std::string::npos);
}

TEST(SvgScene, ComposedLayerHasNoLayerId) {
    Layer l = vector_layer(1, {make_shape(2, rect(0, 0, 4, 4))});
    l.fill_opacity = 0.4f;
    auto r = write_scene_svg(doc(10, 10, {l}), {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->svg.find("tsr-layer-1"), std::string::npos);
    EXPECT_NE(r->svg.find("<g id=\"tsr-fx-l1-source\">"), std::string::npos);
    EXPECT_NE(r->svg.find("<g inkscape:label=\"L\"><g id=\"tsr-fx-l1-appearance\" opacity=\"1\"><use "
                          "href=\"#tsr-fx-l1-source\" opacity=\"0.4\" style=\"mix-blend-mode:normal\"/></g></g>"),
              std::string::npos);
}

TEST(SvgScene, FramesClipAndRecurse) {
    Shape frame = make_shape(10, rect(0, 0, 20, 20));
    frame.layout.frame = true;
    frame.layout.clip = true;
    Shape child = make_shape(11, rect(5, 5, 30, 30));
    child.layout.parent = 10;
    Shape stray = make_shape(12, rect(1, 1, 1, 1));
    stray.layout.parent = 11;  // not a frame: top level
    Shape guide = make_shape(13, rect(0, 0, 1, 1));
    guide.guide = true;
    auto r = write_scene_svg(doc(40, 40, {vector_layer(1, {frame, child, stray, guide})}), {});
    ASSERT_TRUE(r);
    const std::string& s = r->svg;
    EXPECT_NE(s.find("<clipPath id=\"tsr-frame-clip-10\" clipPathUnits=\"userSpaceOnUse\"><path d=\"M 0.000 0.000 L 20.000 "
                     "0.000 L 20.000 20.000 L 0.000 20.000 Z\"/></clipPath>"),
              std::string::npos);
    const auto open = s.find("<g id=\"tsr-frame-10\" style=\"mix-blend-mode:normal;isolation:isolate\" opacity=\"1.000\">");
    const auto clip = s.find("<g clip-path=\"url(#tsr-frame-clip-10)\">");
    const auto kid = s.find("id=\"tsr-11\"");
    const auto top = s.find("id=\"tsr-12\"");
    ASSERT_NE(open, std::string::npos);
    EXPECT_LT(open, clip);
    EXPECT_LT(clip, kid);
    EXPECT_LT(kid, top);
    EXPECT_EQ(s.find("tsr-13"), std::string::npos);
}

TEST(SvgScene, FrameNestingStopsAtDepth64) {
    std::vector<Shape> shapes;
    for (std::uint64_t i = 0; i < 66; ++i) {
        Shape f = make_shape(100 + i, rect(0, 0, 10, 10));
        f.layout.frame = true;
        if (i) f.layout.parent = 100 + i - 1;
        shapes.push_back(f);
    }
    auto r = write_scene_svg(doc(10, 10, {vector_layer(1, shapes)}), {});
    ASSERT_TRUE(r);
    EXPECT_NE(r->svg.find("id=\"tsr-frame-163\""), std::string::npos);  // depth 63: its own box
    EXPECT_NE(r->svg.find("id=\"tsr-163\""), std::string::npos);
    EXPECT_EQ(r->svg.find("tsr-164"), std::string::npos);  // its children are not written
}

TEST(SvgScene, NestedGroupsAreWrittenInsideOut) {
    Layer outer = vector_layer(1, {});
    outer.is_group = true;
    Layer inner = vector_layer(2, {});
    inner.is_group = true;
    inner.parent = 1;
    Layer leaf = vector_layer(3, {make_shape(4, rect(0, 0, 1, 1))});
    leaf.parent = 2;
    Layer sibling = vector_layer(5, {make_shape(6, rect(0, 0, 1, 1))});
    sibling.parent = 1;
    // Listed children-first to show that the walk does not depend on list order.
    auto r = write_scene_svg(doc(10, 10, {leaf, sibling, inner, outer}), {});
    ASSERT_TRUE(r) << r.error();
    const std::string& s = r->svg;
    const auto o = s.find("<g id=\"tsr-layer-1\""), i = s.find("<g id=\"tsr-layer-2\""), l = s.find("<g id=\"tsr-layer-3\""),
               sb = s.find("<g id=\"tsr-layer-5\"");
    ASSERT_NE(o, std::string::npos);
    EXPECT_LT(o, l);
    EXPECT_LT(i, l);
    EXPECT_LT(o, i);
    // The outer group's children keep layer-list order: the sibling is listed before the inner group.
    EXPECT_LT(o, sb);
    EXPECT_LT(sb, i);
    EXPECT_EQ(s.find("<g id=\"tsr-layer-3\"", l + 1), std::string::npos);
}

TEST(SvgScene, RotationAttribute) {
    Shape tiny = make_shape(2, rect(0, 0, 2, 4));
    tiny.rotation = 0.000005f;
    Shape turned = make_shape(3, rect(0, 0, 2, 4));
    turned.rotation = 0.5f;
    auto r = write_scene_svg(doc(10, 10, {vector_layer(1, {tiny, turned})}), {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->svg.find("rotate(", r->svg.find("tsr-2")), r->svg.find("rotate(28.6479 1.000 2.000)"));
    EXPECT_NE(r->svg.find(" transform=\"rotate(28.6479 1.000 2.000)\"/>"), std::string::npos);
}

TEST(SvgScene, Refusals) {
    Document deep = doc(4, 4, {raster_layer(1, "R", solid_pixels(1, 1, {1, 2, 3, 255}))});
    NativePixels np;
    np.depth = SampleDepth::U16;
    np.samples = std::vector<float>{0, 0, 0, 1};
    deep.layers[0].kind.raster()->pixels.native = np;
    EXPECT_EQ(export_svg(deep).error(), "SVG cannot preserve native pixel or mask samples");
    EXPECT_EQ(exchange_svg(deep).error(),
              "This exchange writer cannot preserve native pixel or mask samples. Export PSD, PSB, TIFF or an explicit 8-bit "
              "document copy.");
    Document comp = doc(4, 4, {});
    comp.motion.compositions.push_back(Composition{});
    EXPECT_EQ(export_svg(comp).error(),
              "MotionUnsupported: SVG cannot preserve nested compositions or 3D artwork. Save .tsr or .tsrmotion, or export "
              "an explicit rendered animation.");
    EXPECT_EQ(exchange_svg(comp).error(),
              "CompositionUnsupported: SVG cannot preserve nested composition timing; use Lottie, motion project or raster "
              "animation");
    Document clipped = doc(4, 4, {vector_layer(1, {}), vector_layer(2, {})});
    clipped.layers[1].clipped = true;
    EXPECT_EQ(write_scene_svg(clipped, {}).error(),
              "LayerClippingUnsupported: SVG cannot retain layer clipping yet. Save .tsr or export PSD/PSB, PNG or TIFF.");
    Document dup = doc(4, 4, {vector_layer(1, {}), vector_layer(1, {})});
    EXPECT_FALSE(write_scene_svg(dup, {}));
}

TEST(SvgScene, AnimationClassRule) {
    Document d = doc(4, 4, {});
    d.motion.duration = 0;
    d.motion.looped = false;
    auto none = write_scene_svg(d, {true, false, false});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->svg.find("<style>"), std::string::npos);
    d.motion.tracks.push_back(Track{1, AnimatedProperty::X, {Key{}}});
    auto r = write_scene_svg(d, {true, false, false});
    ASSERT_TRUE(r);
    EXPECT_NE(r->svg.find("<style>\n.tsr-a { animation-duration: 0.050s; animation-iteration-count: 1; animation-fill-mode: "
                          "both; animation-timing-function: linear; transform-box: view-box; }\n</style>\n<defs>"),
              std::string::npos);
    d.motion.looped = true;
    EXPECT_NE(write_scene_svg(d, {true, false, false})->svg.find("iteration-count: infinite;"), std::string::npos);
}

TEST(SvgScene, OverridesWrapShapesAndKeepTagOrder) {
    Document d = doc(20, 20, {vector_layer(1, {make_shape(12, rect(0, 0, 4, 4)), make_shape(13, rect(4, 0, 4, 4))})});
    auto plain = scene_svg_markup(d, {});
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, write_scene_svg(d, {false, true, false})->svg);
    std::map<std::uint64_t, LayerDisplayState> o;
    o[12] = LayerDisplayState{{3, 4}, 0, 1, 1};
    o[13] = LayerDisplayState{{0, 0}, 90, 1, 1};
    auto r = scene_svg_markup(d, o);
    ASSERT_TRUE(r) << r.error();
    EXPECT_NE(r->find("  <g transform=\"matrix(1 0 0 1 3 4)\"><rect id=\"tsr-12\""), std::string::npos) << *r;
    EXPECT_NE(r->find("style=\"mix-blend-mode:normal\"/></g>\n  <g transform=\"matrix(-0.00000004371139 1 -1 "
                      "-0.00000004371139 8 -4)\"><rect id=\"tsr-13\""),
              std::string::npos)
        << *r;
    EXPECT_TRUE(xml::Document::parse(*r).has_value());
}

TEST(SvgScene, OverrideIdForms) {
    Document d = doc(20, 20, {vector_layer(1, {make_shape(12, rect(0, 0, 4, 4))})});
    const std::map<std::uint64_t, LayerDisplayState> o{{12, LayerDisplayState{{1, 1}, 0, 1, 1}}};
    struct Case {
        const char* id;
        bool wrapped;
    };
    const Case cases[] = {{"tsr-12", true}, {"tsr-+12", true}, {"tsr-12a", false}, {"tsr-", false},
                          {"tsr-012", true}, {"tsr-99999999999999999999", false}, {"x-12", false}};
    for (const auto& c : cases) {
        const std::string markup = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect id=\"") + c.id + "\"/></svg>";
        auto r = apply_display_overrides(markup, d, o);
        ASSERT_TRUE(r) << c.id;
        EXPECT_EQ(*r != markup, c.wrapped) << c.id;
        if (c.wrapped) {
            EXPECT_EQ(*r, std::string("<svg xmlns=\"http://www.w3.org/2000/svg\"><g transform=\"matrix(1 0 0 1 1 1)\"><rect "
                                      "id=\"") + c.id + "\"/></g></svg>");
        }
    }
    // Adjacent wrapped elements: the closing tag of one stays before the opening tag of the next.
    Document two = doc(20, 20, {vector_layer(1, {make_shape(12, rect(0, 0, 4, 4)), make_shape(13, rect(0, 0, 2, 2))})});
    const std::map<std::uint64_t, LayerDisplayState> both{{12, LayerDisplayState{{1, 0}, 0, 1, 1}},
                                                          {13, LayerDisplayState{{0, 1}, 0, 1, 1}}};
    auto r = apply_display_overrides("<svg xmlns=\"http://www.w3.org/2000/svg\"><a id=\"tsr-12\"/><b id=\"tsr-13\"/></svg>", two, both);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "<svg xmlns=\"http://www.w3.org/2000/svg\"><g transform=\"matrix(1 0 0 1 1 0)\"><a id=\"tsr-12\"/></g><g "
                  "transform=\"matrix(1 0 0 1 0 1)\"><b id=\"tsr-13\"/></g></svg>");
    EXPECT_FALSE(apply_display_overrides("<svg", two, both));
    EXPECT_EQ(layer_transform_matrix({{0, 0}, 0, 1, 1}, {5, 5}), (Affine{1, 0, 0, 1, 0, 0}));
    const Affine rot = layer_transform_matrix({{0, 0}, 90, 2, 1}, {1, 0});
    EXPECT_NEAR(rot[0] * 2 + rot[4], 1, 1e-5);  // (2, 0) about (1, 0): a quarter turn, doubled
    EXPECT_NEAR(rot[1] * 2 + rot[5], 2, 1e-5);
}

TEST(SvgPathData, RenderPathRotatesPathKinds) {
    EXPECT_FALSE(geom_render_path(rect(0, 0, 1, 1), {0, 0}, 0));
    const Geom g{geom::Path{{{{1, 0}}, {{2, 0}}}, false}};
    auto p = geom_render_path(g, {0, 0}, 1.5707964f);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->points().size(), 2u);
    EXPECT_NEAR(p->points()[1].x, 0, 1e-5);
    EXPECT_NEAR(p->points()[1].y, 2, 1e-5);
    EXPECT_EQ(p->verbs()[1], raster::PathVerb::Line);
}

TEST(SvgScene, RasterAndMasksEmbedImages) {
    Layer r = raster_layer(1, "R", solid_pixels(2, 2, {10, 20, 30, 255}));
    r.kind.raster()->origin = {3, 4};
    r.mask = solid_pixels(2, 2, {255, 255, 255, 255});
    auto out = write_scene_svg(doc(10, 10, {r}), {});
    ASSERT_TRUE(out) << out.error();
    const std::string& s = out->svg;
    EXPECT_NE(s.find("<mask id=\"tsr-mask-1\" maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\" "
                     "mask-type=\"luminance\" color-interpolation=\"sRGB\" x=\"2.000\" y=\"3.000\" width=\"4.000\" "
                     "height=\"4.000\">\n  <image href=\"data:image/png;base64,"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("<g mask=\"url(#tsr-mask-1)\">\n  <image href=\"data:image/png;base64,"), std::string::npos);
    EXPECT_NE(s.find("transform=\"matrix(1.000000 0.000000 0.000000 1.000000 3.000000 4.000000)\"/>\n</g>\n</g>\n"),
              std::string::npos);
    Layer v = vector_layer(2, {make_shape(3, rect(0, 0, 4, 4))});
    v.mask = solid_pixels(2, 2, {255, 255, 255, 255});
    v.mask_origin = {1, 2};
    v.mask_size = {8, 4};
    EXPECT_EQ(v.content_transform(), (AffineTransform{4, 0, 0, 2, 1, 2}));
    Shape masked = make_shape(5, rect(0, 0, 4, 2));
    masked.mask = solid_pixels(2, 1, {255, 255, 255, 255});
    const std::string t = shape_text(masked);
    EXPECT_NE(t.find("<mask id=\"tsr-object-mask-5\" maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\" "
                     "mask-type=\"luminance\" x=\"0\" y=\"0\" width=\"4\" height=\"2\">"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("|<g><g mask=\"url(#tsr-object-mask-5)\">  <rect id=\"tsr-5\""), std::string::npos) << t;
}

TEST(SvgScene, FrameTransformComposesEnclosingFrames) {
    Shape outer = make_shape(1, rect(0, 0, 10, 10));
    outer.layout.frame = true;
    outer.rotation = 1.5707964f;
    Shape inner = make_shape(2, rect(0, 0, 10, 10));
    inner.layout.frame = true;
    inner.layout.parent = 1;
    inner.rotation = -1.5707964f;
    Shape leaf = make_shape(3, rect(1, 1, 1, 1));
    leaf.layout.parent = 2;
    const std::vector<Layer> layers{vector_layer(9, {outer, inner, leaf})};
    const Affine t = shape_frame_transform(layers, 0, 3);
    EXPECT_NEAR(t[0], 1, 1e-6);
    EXPECT_NEAR(t[1], 0, 1e-6);
    EXPECT_NEAR(t[4], 0, 1e-5);
    EXPECT_EQ(shape_frame_transform(layers, 0, 99), (Affine{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(shape_frame_transform(layers, 5, 3), (Affine{1, 0, 0, 1, 0, 0}));
}

namespace effects {

constexpr std::string_view kRect =
    "  <rect id=\"tsr-2\" x=\"0.000\" y=\"0.000\" width=\"4.000\" height=\"4.000\" fill=\"#FF0000\" opacity=\"1.000\" "
    "inkscape:label=\"S\" style=\"mix-blend-mode:normal\"/>\n";

std::string head(int size) {
    const std::string n = std::to_string(size);
    return std::string(kHead) + "width=\"" + n + "\" height=\"" + n + "\" viewBox=\"0 0 " + n + " " + n +
           "\" text-rendering=\"geometricPrecision\">\n";
}

Fx::Shadow shadow(float dx, float dy, float blur, float opacity, BlendMode blend) {
    Fx::Shadow s;
    s.dx = dx, s.dy = dy, s.blur = blur, s.opacity = opacity, s.blend = blend, s.color = {0, 0, 0, 255};
    return s;
}

TEST(SvgSceneEffects, PlainLayerFilterGolden) {
    Layer l = vector_layer(1, {make_shape(2, rect(0, 0, 4, 4))});
    l.filters.items = {Fx{Fx::Blur{2}}};
    auto r = write_scene_svg(doc(20, 20, {l}), {});
    ASSERT_TRUE(r) << r.error();
    // Margin 8 + 4 × 2 around the 4 × 4 content.
    EXPECT_EQ(r->svg, head(20) +
                          "<defs>\n<filter id=\"tsr-fx-1\" filterUnits=\"userSpaceOnUse\" primitiveUnits=\"userSpaceOnUse\" "
                          "x=\"-16.0\" y=\"-16.0\" width=\"36.0\" height=\"36.0\" color-interpolation-filters=\"sRGB\">\n"
                          "<feGaussianBlur in=\"SourceGraphic\" stdDeviation=\"2.000\" result=\"a1\"/>\n</filter>\n"
                          "</defs>\n<g id=\"tsr-layer-1\" inkscape:label=\"L\" opacity=\"1.000\" "
                          "style=\"mix-blend-mode:normal;isolation:isolate\" filter=\"url(#tsr-fx-1)\">\n" +
                          std::string(kRect) + "</g>\n</svg>\n");
}

TEST(SvgSceneEffects, ComposedLayerGolden) {
    // A blur at position 0 filters the source; the shadow at position 1 gets its own filter, clamped
    // opacity and its own blend mode, behind the content.
    Layer l = vector_layer(1, {make_shape(2, rect(0, 0, 4, 4))});
    l.filters.items = {Fx{Fx::Blur{1}}, Fx{shadow(2, 2, 1, 1.7f, BlendMode::Multiply)}};
    l.fill_opacity = 0.4f;
    auto r = write_scene_svg(doc(20, 20, {l}), {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->svg,
              head(20) +
                  "<defs>\n<filter id=\"tsr-fx-l1-pixels\" filterUnits=\"userSpaceOnUse\" primitiveUnits=\"userSpaceOnUse\" "
                  "x=\"-20.0\" y=\"-20.0\" width=\"44.0\" height=\"44.0\" color-interpolation-filters=\"sRGB\">\n"
                  "<feGaussianBlur in=\"SourceGraphic\" stdDeviation=\"1.000\" result=\"a1\"/>\n</filter>\n"
                  "<g id=\"tsr-fx-l1-source\" filter=\"url(#tsr-fx-l1-pixels)\">" +
                  std::string(kRect) +
                  "</g>\n<filter id=\"tsr-fx-l1-effect-1\" filterUnits=\"userSpaceOnUse\" x=\"-20\" y=\"-20\" width=\"44\" "
                  "height=\"44\" color-interpolation-filters=\"sRGB\"><feColorMatrix in=\"SourceGraphic\" type=\"matrix\" "
                  "values=\"0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0\" result=\"effect-alpha\"/><feMorphology "
                  "in=\"effect-alpha\" operator=\"dilate\" radius=\"0\"/><feOffset dx=\"2\" dy=\"2\"/><feGaussianBlur "
                  "stdDeviation=\"1\" result=\"effect-blur\"/><feFlood flood-color=\"#000000\" flood-opacity=\"1\"/>"
                  "<feComposite in2=\"effect-blur\" operator=\"in\" result=\"effect\"/><feComposite in=\"effect\" "
                  "in2=\"SourceGraphic\" operator=\"out\" result=\"effect\"/></filter>\n</defs>\n"
                  "<g inkscape:label=\"L\"><g id=\"tsr-fx-l1-appearance\" opacity=\"1\"><use href=\"#tsr-fx-l1-source\" "
                  "filter=\"url(#tsr-fx-l1-effect-1)\" opacity=\"1\" style=\"mix-blend-mode:multiply\"/>\n"
                  "<use href=\"#tsr-fx-l1-source\" opacity=\"0.4\" style=\"mix-blend-mode:normal\"/></g></g></svg>\n");
}

TEST(SvgSceneEffects, CompositionCases) {
    Fx::InnerShadow inner;
    inner.color = {0, 0, 255, 255};
    inner.blend = BlendMode::Screen;
    inner.opacity = 0.25f;
    struct Case {
        const char* name;
        std::vector<Fx> items;
        bool enabled = true;
        bool legacy = false;
        bool interior = false;
        float fill_opacity = 1;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"blur only with fill opacity", {Fx{Fx::Blur{1}}}, true, false, false, 0.4f,
         {"<filter id=\"tsr-fx-l1-pixels\"", "<g id=\"tsr-fx-l1-source\" filter=\"url(#tsr-fx-l1-pixels)\">",
          "<g id=\"tsr-fx-l1-appearance\" opacity=\"1\"><use href=\"#tsr-fx-l1-source\" opacity=\"0.4\" "
          "style=\"mix-blend-mode:normal\"/></g>"},
         {"-effect-"}},
        {"disabled shadow still composes its source", {Fx{shadow(1, 1, 0, 1, BlendMode::Normal)}}, false, false, false,
         0.5f,
         // Without a reach of its own the region still grows by 2.
         {"<g id=\"tsr-fx-l1-source\">"},
         {"-effect-", "-pixels", "<filter"}},
        {"inner shadow over an isolated interior", {Fx{Fx::Offset{1, 0}}, Fx{inner}}, true, false, true, 1,
         {"<g id=\"tsr-fx-l1-appearance\" opacity=\"1\"><g style=\"isolation:isolate;mix-blend-mode:normal\"><use "
          "href=\"#tsr-fx-l1-source\" opacity=\"1\"/><use href=\"#tsr-fx-l1-source\" filter=\"url(#tsr-fx-l1-effect-1)\" "
          "opacity=\"0.25\" style=\"mix-blend-mode:screen\"/>\n</g></g>",
          "<filter id=\"tsr-fx-l1-effect-1\" filterUnits=\"userSpaceOnUse\" x=\"-9\" y=\"-9\" width=\"22\" height=\"22\""},
         {"tsr-layer-1"}},
        {"legacy stack is one plain filter", {Fx{shadow(1, 1, 0, 1, BlendMode::Normal)}}, true, true, false, 1,
         {"filter=\"url(#tsr-fx-1)\">", "<feComposite in=\"SourceGraphic\" in2=\"a5\" operator=\"over\" result=\"a1\"/>"},
         {"-source", "-effect-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer l = vector_layer(1, {make_shape(2, rect(0, 0, 4, 4))});
        l.filters.items = c.items;
        l.filters.enabled = c.enabled;
        l.filters.legacy_composite = c.legacy;
        l.blend_interior = c.interior;
        l.fill_opacity = c.fill_opacity;
        auto r = write_scene_svg(doc(20, 20, {l}), {});
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(xml::Document::parse(r->svg).has_value());
        for (const auto& p : c.present) EXPECT_NE(r->svg.find(p), std::string::npos) << p << "\n" << r->svg;
        for (const auto& a : c.absent) EXPECT_EQ(r->svg.find(a), std::string::npos) << a << "\n" << r->svg;
    }
}

TEST(SvgSceneEffects, ZeroSizeBoundsGiveAFourUnitRegion) {
    std::string defs;
    FilterStack off;
    off.enabled = false;
    off.items = {Fx{Fx::ColorOverlay{}}};
    compose_appearance(1, 0.5f, defs, "B", "", Bounds{{3, 3}, {3, 3}}, off, BlendMode::Normal, false);
    EXPECT_EQ(defs, "<g id=\"B-source\"></g>\n");
    FilterStack on;
    on.items = {Fx{Fx::ColorOverlay{}}};
    defs.clear();
    compose_appearance(1, 1, defs, "B", "", Bounds{{3, 3}, {3, 3}}, on, BlendMode::Normal, false);
    EXPECT_NE(defs.find("<filter id=\"B-effect-0\" filterUnits=\"userSpaceOnUse\" x=\"-5\" y=\"-5\" width=\"16\" "
                        "height=\"16\""),
              std::string::npos)
        << defs;
}

TEST(SvgSceneEffects, ShapeFilters) {
    Shape blurred = make_shape(2, rect(0, 0, 4, 4));
    blurred.filters.items = {Fx{Fx::Blur{0.5f}}};
    blurred.rotation = 0.5f;
    Shape composed = make_shape(3, rect(10, 0, 4, 4));
    composed.filters.items = {Fx{Fx::Blur{0.5f}}, Fx{Fx::OuterGlow{}}};
    Shape frame = make_shape(4, rect(0, 10, 8, 8));
    frame.layout.frame = true;
    frame.filters.items = {Fx{Fx::Offset{1, 2}}};
    auto r = write_scene_svg(doc(20, 20, {vector_layer(1, {blurred, composed, frame})}), {});
    ASSERT_TRUE(r) << r.error();
    const std::string& s = r->svg;
    EXPECT_TRUE(xml::Document::parse(s).has_value());
    // The filter attribute comes before the rotation; the region follows the rotated bounds.
    EXPECT_NE(s.find("filter=\"url(#tsr-fx-s2)\" transform=\"rotate(28.6479 2.000 2.000)\"/>"), std::string::npos) << s;
    EXPECT_NE(s.find("<filter id=\"tsr-fx-s2\" filterUnits=\"userSpaceOnUse\" primitiveUnits=\"userSpaceOnUse\" "
                     "x=\"-10.7\" y=\"-10.7\""),
              std::string::npos)
        << s;
    // A composed shape's element carries no filter; its effects live in the composition.
    EXPECT_NE(s.find("<g id=\"tsr-fx-s3-source\" filter=\"url(#tsr-fx-s3-pixels)\">  <rect id=\"tsr-3\""), std::string::npos);
    EXPECT_EQ(s.find("url(#tsr-fx-s3)"), std::string::npos);
    EXPECT_NE(s.find("<g id=\"tsr-fx-s3-appearance\" opacity=\"1\"><use href=\"#tsr-fx-s3-source\" "
                     "filter=\"url(#tsr-fx-s3-effect-1)\""),
              std::string::npos);
    // A frame's group carries its filter.
    EXPECT_NE(s.find("<g id=\"tsr-frame-4\" style=\"mix-blend-mode:normal;isolation:isolate\" opacity=\"1.000\" "
                     "filter=\"url(#tsr-fx-s4)\">"),
              std::string::npos);
}

}  // namespace effects

namespace animation {

Key key(float t, float value) {
    Key k;
    k.t = t;
    k.value = value;
    return k;
}

TEST(SvgKeyframes, RulesFromPoses) {
    Document d = doc(10, 10, {});
    d.motion.duration = 2;
    d.motion.tracks = {Track{5, Prop::X, {key(0, 0), key(2, 10)}}, Track{5, Prop::Rotation, {key(0, 0.5f)}},
                       Track{5, Prop::Width, {key(0, 2)}}, Track{5, Prop::Opacity, {key(1, 0.25f)}}};
    EXPECT_FALSE(css_keyframes(d, 6, "tsr-6", 1));
    auto rules = css_keyframes(d, 5, "tsr-5", 0.8f);
    ASSERT_TRUE(rules);
    EXPECT_EQ(*rules,
              "@keyframes tsr-5 {\n"
              "  0.00000% { transform: translate(0.0000px, 0.0000px) rotate(28.6479deg) scale(2.00000, 1.00000); }\n"
              "  50.00000% { transform: translate(5.0000px, 0.0000px) rotate(28.6479deg) scale(2.00000, 1.00000); }\n"
              "  100.00000% { transform: translate(10.0000px, 0.0000px) rotate(28.6479deg) scale(2.00000, 1.00000); }\n"
              "}\n@keyframes tsr-5-opacity {\n"
              "  0.00000% { opacity: 0.25000; }\n  50.00000% { opacity: 0.25000; }\n  100.00000% { opacity: 0.25000; }\n}\n");
    // Without an opacity of its own the pose takes the base opacity; a zero duration spans 0.05 s.
    d.motion.duration = 0;
    d.motion.tracks = {Track{5, Prop::Y, {key(0, 1)}}};
    rules = css_keyframes(d, 5, "k", 0.8f);
    ASSERT_TRUE(rules);
    EXPECT_NE(rules->find("  100.00000% { opacity: 0.80000; }\n"), std::string::npos) << *rules;
}

TEST(SvgKeyframes, AnimatedRasterLayerWithReveal) {
    Document d = doc(10, 10, {raster_layer(7, "R", solid_pixels(2, 3, {10, 20, 30, 255}))});
    d.layers[0].opacity = 0.6f;
    d.motion.duration = 2;
    d.motion.tracks = {Track{7, Prop::FillReveal, {key(0, 0), key(2, 1)}}};
    auto still = write_scene_svg(d, {});
    ASSERT_TRUE(still);
    EXPECT_EQ(still->svg.find("tsr-a"), std::string::npos);
    EXPECT_EQ(still->svg.find("clipPath"), std::string::npos);
    auto r = write_scene_svg(d, {true, false, false});
    ASSERT_TRUE(r) << r.error();
    const std::string& s = r->svg;
    EXPECT_TRUE(xml::Document::parse(s).has_value());
    EXPECT_NE(s.find("<style>\n.tsr-a { animation-duration: 2.000s; animation-iteration-count: infinite; "
                     "animation-fill-mode: both; animation-timing-function: linear; transform-box: view-box; }\n"
                     "@keyframes tsr-7 {\n"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("@keyframes tsr-7-opacity {\n  0.00000% { opacity: 0.60000; }\n"), std::string::npos);
    // The reveal starts as a clip of height 0 at the image's bottom edge and grows upwards.
    EXPECT_NE(s.find("<clipPath id=\"tsr-raster-reveal-7\" clipPathUnits=\"userSpaceOnUse\"><rect x=\"0\" y=\"3\" "
                     "width=\"2\" height=\"0\" transform=\"matrix(1 0 0 1 0 0)\"><animate attributeName=\"y\" "
                     "dur=\"2.0000s\" repeatCount=\"indefinite\" fill=\"freeze\" calcMode=\"linear\" "
                     "keyTimes=\"0.0000000;1.0000000\" values=\"3.000000;0.000000\"/>\n<animate attributeName=\"height\" "
                     "dur=\"2.0000s\" repeatCount=\"indefinite\" fill=\"freeze\" calcMode=\"linear\" "
                     "keyTimes=\"0.0000000;1.0000000\" values=\"0.000000;3.000000\"/>\n</rect></clipPath>"),
              std::string::npos)
        << s;
    // The keyframes carry the opacity, so the layer's own group is written opaque.
    EXPECT_NE(s.find("<g class=\"tsr-a\" style=\"animation-name: tsr-7; transform-origin: 1.0000px 1.5000px\"><g "
                     "class=\"tsr-a\" style=\"animation-name: tsr-7-opacity\"><g id=\"tsr-layer-7\" inkscape:label=\"R\" "
                     "opacity=\"1.000\" style=\"mix-blend-mode:normal;isolation:isolate\">\n<g "
                     "clip-path=\"url(#tsr-raster-reveal-7)\">  <image "),
              std::string::npos)
        << s;
    EXPECT_TRUE(s.ends_with("/>\n</g></g>\n</g></g></svg>\n")) << s;
}

TEST(SvgKeyframes, AnimatedFrameGroup) {
    Shape frame = make_shape(10, rect(0, 0, 20, 10));
    frame.layout.frame = true;
    frame.opacity = 0.5f;
    Document d = doc(40, 40, {vector_layer(1, {frame})});
    d.motion.tracks = {Track{10, Prop::X, {key(0, 0), key(1, 4)}}};
    auto r = write_scene_svg(d, {true, false, false});
    ASSERT_TRUE(r) << r.error();
    const std::string& s = r->svg;
    EXPECT_NE(s.find("@keyframes tsr-10 {\n"), std::string::npos);
    EXPECT_NE(s.find("<g class=\"tsr-a\" style=\"animation-name:tsr-10,tsr-10-opacity;transform-origin:10.0000px "
                     "5.0000px\">\n<g id=\"tsr-frame-10\" style=\"mix-blend-mode:normal;isolation:isolate\" "
                     "opacity=\"1.000\">\n"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("  0.00000% { opacity: 0.50000; }"), std::string::npos);
    EXPECT_NE(s.find("</g>\n</g>\n</g>\n"), std::string::npos);
}

}  // namespace animation

}  // namespace
}  // namespace tsr::svg
