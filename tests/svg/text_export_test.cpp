// SVG export with editable text: text paints, the prepared text in the scene, and the exported
// file drawn by rsvg-convert against the compositor's own rendering.
#include <gtest/gtest.h>

#include <string>

#include "compositor/compositor.h"
#include "document/document.h"
#include "svg/markup.h"
#include "svg/oracle.h"
#include "svg/paint.h"
#include "svg/scene.h"
#include "svg_fonts/export.h"
#include "svg_fonts/spans.h"
#include "text/composer/dejavu_reference.h"
#include "text/outline/measures.h"
#include "support.h"

namespace tsr::svg {
namespace {

TEST(SvgTextPaint, ColoursNoneAndDefinitions) {
    PaintContext context;
    context.object_id = 12;
    context.box = {{10, 20}, {110, 70}};
    context.inverse = {0.5f, 0, 0, 0.5f, -5, -10};

    EXPECT_EQ(*write_paint(Fill{Rgba{255, 0, 0, 255}}, context), " fill=\"#FF0000\"");
    EXPECT_EQ(*write_paint(Fill{Rgba{255, 0, 0, 128}}, context), " fill=\"rgba(255,0,0,0.502)\"");
    EXPECT_EQ(*write_paint(Fill{Fill::None{}}, context), " fill=\"none\"");
    EXPECT_TRUE(context.defs.empty());

    const auto linear = write_paint(Fill{Fill::Linear{{0, 0}, {1, 0}, Rgba{0, 0, 0, 255}, Rgba{255, 255, 255, 255}}}, context);
    ASSERT_TRUE(linear) << linear.error();
    EXPECT_EQ(*linear, " fill=\"url(#tsr-embedded-paint-12-1)\"");
    EXPECT_TRUE(context.defs.starts_with("<linearGradient id=\"tsr-embedded-paint-12-1\"")) << context.defs;
    // The document-space gradient is brought into the text's own space.
    EXPECT_NE(context.defs.find("gradientTransform=\"matrix(0.5 0 0 0.5 -5 -10)\""), std::string::npos) << context.defs;

    // A pattern keeps its opacity clamped into 0..1, and its transform is mapped the same way.
    for (const auto& [opacity, written] : {std::pair{1.7f, "1"}, std::pair{-0.2f, "0"}, std::pair{0.5f, "0.5"}}) {
        SvgPattern pattern;
        pattern.definitions = Shared<std::string>(std::string("<pattern id=\"dots\" width=\"4\" height=\"4\"/>"));
        pattern.id = "dots";
        pattern.opacity = opacity;
        PaintContext c;
        c.object_id = 3;
        c.box = {{0, 0}, {10, 10}};
        c.inverse = {1, 0, 0, 1, -2, 0};
        const auto attrs = write_paint(Fill{pattern}, c);
        ASSERT_TRUE(attrs) << attrs.error();
        EXPECT_EQ(*attrs, " fill=\"url(#tsr-embedded-paint-3-1-paint)\" fill-opacity=\"" + std::string(written) + "\"");
        EXPECT_NE(c.defs.find("patternTransform=\"matrix(10 0 0 10 -2 0)\""), std::string::npos) << c.defs;
    }
}

Shape text_shape(std::uint64_t id, std::string name, TypeRun run) {
    Shape s = test::make_shape(id, Geom{geom::Text{Box<TypeRun>(std::move(run))}}, Fill{Rgba{16, 64, 192, 255}});
    s.name = std::move(name);
    return s;
}

Document text_document() {
    Document d;
    d.width = 240;
    d.height = 120;
    TypeRun point = test_shaping::text_in(test_shaping::kSans, "Editable", 36, {16, 52});
    TypeRun area = test_shaping::text_in(test_shaping::kSans, "framed", 20, {16, 96});
    area.frame = TextFrame{};
    area.outline_cache = {{{16, 80}, {60, 80}, {60, 96}, {16, 96}}};  // kept by the text model
    d.layers = {test::vector_layer(100, {text_shape(101, "Heading", point), text_shape(102, "Box", area)})};
    return d;
}

class SvgTextExport : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_shaping::have_dejavu()) GTEST_SKIP() << "DejaVu fonts are not installed";
        text::install_text_measures();
    }
};

TEST_F(SvgTextExport, ExportCarriesEditableTextAndItsFonts) {
    const Document d = text_document();
    const auto out = export_svg(d);
    ASSERT_TRUE(out) << out.error();
    const std::string& svg = out->svg;
    // The faces start the style block; the point text is a text element with its face named;
    // the area text is written line by line inside its frame's clip.
    EXPECT_NE(svg.find("<style>\n@font-face{font-family:'tsr-font-"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<g id=\"tsr-101\" fill=\"#1040C0\" opacity=\"1\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<text xml:space=\"preserve\" stroke=\"none\" fill=\"#1040C0\"><tspan x=\""), std::string::npos);
    EXPECT_NE(svg.find(">Editable</tspan></text>"), std::string::npos);
    EXPECT_NE(svg.find("<g clip-path=\"url(#tsr-embedded-frame-102)\"><text xml:space=\"preserve\" stroke=\"none\" "
                       "fill=\"#1040C0\"><tspan x=\"16\" y=\"96\""),
              std::string::npos);
    EXPECT_NE(svg.find(">framed</tspan></text></g>"), std::string::npos);
    EXPECT_TRUE(out->warnings.empty());
    // Writing without preparation embeds no faces: plain text is a plain text element naming its
    // font, other text is outlined.
    const auto plain = exchange_svg(d);
    ASSERT_TRUE(plain);
    EXPECT_NE(plain->find("<text id=\"tsr-101\" font-family="), std::string::npos) << *plain;
    EXPECT_EQ(plain->find(">framed<"), std::string::npos);
    EXPECT_EQ(plain->find("@font-face"), std::string::npos);
}

TEST_F(SvgTextExport, HardErrorOfTheTextEndsTheExport) {
    Document d = text_document();
    TypeRun broken = test_shaping::text_in("tsrtype:0123456789abcdef0123456789abcdef", "gone", 20, {0, 20});
    d.layers[0].kind.vector()->shapes.push_back(text_shape(103, "Lost", broken));
    const auto out = export_svg(d);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), svg_fonts::kSpanFontUnavailable);
}

TEST_F(SvgTextExport, ExportedTextDrawsLikeTheCompositor) {
    Document d = text_document();
    d.layers[0].kind.vector()->shapes.pop_back();  // the point text only
    const auto out = export_svg(d);
    ASSERT_TRUE(out) << out.error();
    ASSERT_NE(out->svg.find("<text"), std::string::npos);
    auto drawn = test::oracle(out->svg);
    if (!drawn) GTEST_SKIP() << "rsvg-convert is not available";
    auto own = compositor::render_to_pixmap(d, {0, 0, 1}, 240, 120, {}, 0, false);
    ASSERT_TRUE(own) << compositor::last_render_error().value_or("");
    ASSERT_EQ(drawn->width(), own->width());
    ASSERT_EQ(drawn->height(), own->height());
    // rsvg-convert leaves the page transparent; the compositor draws it white.
    auto flat = raster::Pixmap::create(240, 120);
    ASSERT_TRUE(flat);
    for (std::uint32_t y = 0; y < 120; ++y)
        for (std::uint32_t x = 0; x < 240; ++x) {
            const auto p = drawn->pixel(x, y);
            auto over = [&](std::uint8_t c) { return static_cast<std::uint8_t>(c + (255 - p.a)); };
            flat->set_pixel(x, y, {over(p.r), over(p.g), over(p.b), 255});
        }
    // Ink where the text is, in both images, and nearly the same pixels.
    int ink_drawn = 0, ink_own = 0;
    for (std::uint32_t y = 0; y < 120; ++y)
        for (std::uint32_t x = 0; x < 240; ++x) {
            ink_drawn += flat->pixel(x, y).r < 128;
            ink_own += own->pixel(x, y).r < 128;
        }
    EXPECT_GT(ink_own, 400);
    EXPECT_NEAR(ink_drawn, ink_own, ink_own / 20);
    EXPECT_LT(test::mismatch(*flat, *own, 96), 0.01) << test::worst_pixel(*flat, *own);
}

}  // namespace
}  // namespace tsr::svg
