#include "svg_fonts/export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "document/layer.h"
#include "document/shape.h"
#include "svg/markup.h"
#include "svg_fonts/spans.h"
#include "text/composer/dejavu_reference.h"
#include "text/svg_type/stored_records.h"
#include "text/svg_type_records.h"
#include "xml/xml.h"

namespace tsr::svg_fonts {
namespace {

using test_shaping::kMono;
using test_shaping::kSans;
using test_shaping::text_in;

// ---- fonts of SVG type markup ----

std::string xml_message(std::string_view markup) {
    xml::Options options;
    options.nodes_limit = 400'000;
    const auto parsed = xml::Document::parse(markup, options);
    return parsed ? std::string() : parsed.error().message;
}

// The end points of the cubic segments of path data "M x y C ... C ...".
std::vector<std::pair<float, float>> segment_ends(const std::string& d) {
    std::vector<std::pair<float, float>> out;
    std::size_t at = d.find("C ");
    while (at != std::string::npos) {
        const std::size_t next = d.find("C ", at + 2);
        std::istringstream numbers(d.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
        std::vector<float> v;
        for (float f; numbers >> f;) v.push_back(f);
        if (v.size() >= 6) out.emplace_back(v[4], v[5]);
        at = next;
    }
    return out;
}

float attribute_number(const std::string& markup, const std::string& name) {
    const auto at = markup.find(name + "=\"");
    if (at == std::string::npos) return NAN;
    return std::stof(markup.substr(at + name.size() + 2));
}

class MarkupFonts : public test_shaping::DejaVuTest {
protected:
    void SetUp() override {
        DejaVuTest::SetUp();
        if (IsSkipped()) return;
        database.load_font_file(kSans);
        database.load_font_file(kMono);
    }
    // The value the family list takes, worked out on a state of its own.
    std::string family(std::string list, std::optional<std::string> weight = std::nullopt) {
        SvgFontExport scratch;
        FontProperties p;
        p.family = std::move(list);
        p.weight = std::move(weight);
        auto v = font_family_value(scratch, p, database);
        EXPECT_TRUE(v) << v.error();
        return v ? *v : std::string();
    }
    std::string escaped(std::string list) { return svg_type::escape_xml(family(std::move(list))); }

    svg_type::FontDatabase database;
    SvgFontExport state;
};

TEST_F(MarkupFonts, InheritedFamiliesAreInsertedAndOwnOnesReplaced) {
    EmbeddingContext context{state, database};
    const std::string markup =
        "<text font-family=\"DejaVu Sans\" font-size=\"12\"><tspan x=\"1\">ab</tspan><tspan/>"
        "<tspan font-family=\"inherit\">c</tspan><tspan font-family=\"DejaVu Sans Mono\">d</tspan></text>";
    const auto out = rewrite_markup_fonts(markup, context);
    ASSERT_TRUE(out) << out.error();
    const std::string sans = escaped("DejaVu Sans"), mono = escaped("DejaVu Sans Mono");
    // The text element's value is replaced, the tspans with text get one at the end of their
    // start tag ("inherit" is replaced by the ancestor's value), the empty tspan is left alone.
    EXPECT_EQ(*out, "<text font-family=\"" + sans + "\" font-size=\"12\"><tspan x=\"1\" font-family=\"" + sans +
                        "\">ab</tspan><tspan/><tspan font-family=\"" + sans + "\">c</tspan><tspan font-family=\"" +
                        mono + "\">d</tspan></text>");
    // Each face once, however many elements use it.
    EXPECT_EQ(state.faces.size(), 2u);
    EXPECT_EQ(std::count(state.css.begin(), state.css.end(), '\n'), 2);
}

TEST_F(MarkupFonts, UnsetValuesDeferToTheNextAncestor) {
    EmbeddingContext context{state, database};
    const std::string markup =
        "<g font-family=\"DejaVu Sans Mono\"><text font-family=\"unset\" font-weight=\"bold\">"
        "<tspan font-weight=\"inherit\">x</tspan></text></g>";
    const auto out = rewrite_markup_fonts(markup, context);
    ASSERT_TRUE(out) << out.error();
    const std::string mono = svg_type::escape_xml(family("DejaVu Sans Mono", "bold"));
    EXPECT_EQ(*out, "<g font-family=\"DejaVu Sans Mono\"><text font-family=\"" + mono +
                        "\" font-weight=\"bold\"><tspan font-weight=\"inherit\" font-family=\"" + mono +
                        "\">x</tspan></text></g>");
}

TEST_F(MarkupFonts, FlowSourcesAndGlyphGuidesAreRewritten) {
    TextNode tree{text_node::Element{"text",
                                     {{"font-family", "DejaVu Sans"}},
                                     {TextNode{text_node::Element{"tspan", {{"font-weight", "bold"}}, {TextNode{text_node::Characters{2}}}}}}}};
    FlowSource flow;
    flow.root = tree;
    flow.content = "ab";
    const auto flow_json = svg_type::write_flow_source(flow);
    ASSERT_TRUE(flow_json);
    Guides guides;
    guides.content = "ab";
    guides.root = TextNode{text_node::Element{
        "text", {{"font-family", "DejaVu Sans Mono"}, {"data-tsr-flow-source", *flow_json}}, {TextNode{text_node::Characters{2}}}}};
    const auto guides_json = svg_type::write_glyph_guides(guides);
    ASSERT_TRUE(guides_json) << guides_json.error();

    const std::string markup = "<text data-tsr-flow-source=\"" + svg_type::escape_xml(*flow_json) +
                               "\" data-tsr-glyph-guides=\"" + svg_type::escape_xml(*guides_json) + "\"/>";
    EmbeddingContext context{state, database};
    const auto out = rewrite_markup_fonts(markup, context);
    ASSERT_TRUE(out) << out.error();

    // What the walks should have made of the two records.
    FlowSource want_flow = flow;
    auto& root = std::get<text_node::Element>(want_flow.root.v);
    root.attributes["font-family"] = family("DejaVu Sans");
    std::get<text_node::Element>(root.children[0].v).attributes["font-family"] = family("DejaVu Sans", "bold");
    const auto want_flow_json = svg_type::write_flow_source(want_flow);
    ASSERT_TRUE(want_flow_json);
    Guides want_guides = guides;
    auto& guide_root = std::get<text_node::Element>(want_guides.root.v);
    guide_root.attributes["font-family"] = family("DejaVu Sans Mono");
    guide_root.attributes["data-tsr-flow-source"] = *want_flow_json;
    const auto want_guides_json = svg_type::write_glyph_guides(want_guides);
    ASSERT_TRUE(want_guides_json);
    EXPECT_EQ(*out, "<text data-tsr-flow-source=\"" + svg_type::escape_xml(*want_flow_json) +
                        "\" data-tsr-glyph-guides=\"" + svg_type::escape_xml(*want_guides_json) + "\"/>");
}

TEST_F(MarkupFonts, UnreadableInputIsAHardError) {
    EmbeddingContext context{state, database};
    struct Case {
        const char* name;
        std::string markup;
    } cases[] = {
        {"markup", "<text>unclosed"},
        {"flow source", "<text data-tsr-flow-source=\"{not json\">x</text>"},
        {"glyph guides", "<text data-tsr-glyph-guides=\"[]\">x</text>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = rewrite_markup_fonts(c.markup, context);
        ASSERT_FALSE(out);
        EXPECT_FALSE(out.error().empty());
    }
    // The reader's own message comes through unchanged.
    const auto parsed = xml_message("<text>unclosed");
    EXPECT_EQ(rewrite_markup_fonts("<text>unclosed", context).error(), parsed);
}

TEST_F(MarkupFonts, TreeWalkLeavesElementsWithoutAFamilyAlone) {
    EmbeddingContext context{state, database};
    TextNode tree{text_node::Element{
        "g",
        {{"font-weight", "bold"}},
        {TextNode{text_node::Element{"tspan", {{"font-family", "DejaVu Sans"}}, {TextNode{text_node::Characters{3}}}}},
         TextNode{text_node::Characters{1}}}}};
    ASSERT_TRUE(rewrite_node_fonts(tree, {}, context));
    const auto& g = std::get<text_node::Element>(tree.v);
    EXPECT_FALSE(g.attributes.contains("font-family"));
    EXPECT_EQ(std::get<text_node::Element>(g.children[0].v).attributes.at("font-family"), family("DejaVu Sans", "bold"));
    EXPECT_EQ(std::get<text_node::Characters>(g.children[1].v).count, 1u);

    TextNode unknown{text_node::Element{"text", {{"font-family", "cursive"}}, {}}};
    svg_type::FontDatabase empty;
    empty.set_generic(svg_type::GenericFamily::Cursive, "");
    EmbeddingContext bare{state, empty};
    ASSERT_TRUE(rewrite_node_fonts(unknown, {}, bare));
    EXPECT_EQ(std::get<text_node::Element>(unknown.v).attributes.at("font-family"), "cursive");
}

// ---- whole exports ----

Shape text_shape(std::uint64_t id, std::string name, TypeRun run, Fill fill = Fill{Rgba{16, 64, 192, 255}}) {
    Shape s;
    s.id = id;
    s.name = std::move(name);
    s.geom = Geom{geom::Text{Box<TypeRun>(std::move(run))}};
    s.style.fill = std::move(fill);
    return s;
}

Layer vector_layer(std::vector<Shape> shapes) {
    Layer l;
    l.id = 900;
    l.kind.v = layer_kind::Vector{std::move(shapes)};
    return l;
}

Shape guide_shape(std::uint64_t id, std::vector<Anchor> anchors, bool closed = false) {
    Shape s;
    s.id = id;
    s.name = "guide";
    s.geom = Geom{geom::Path{std::move(anchors), closed}};
    return s;
}

TypeRun on_path(TypeRun run, std::uint64_t guide) {
    TextOnPath p;
    p.path_id = guide;
    run.on_path = p;
    return run;
}

class TextExport : public test_shaping::DejaVuTest {};

TEST_F(TextExport, PointTextBecomesATextElementWithItsFaceEmbedded) {
    const std::vector<Layer> layers{vector_layer({text_shape(7, "Title", text_in(kSans, "Hi & bye", 20, {10, 30}))})};
    const auto out = export_text_objects(layers);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->fragments.size(), 1u);
    const std::string& f = out->fragments.at(7);
    EXPECT_TRUE(f.starts_with("<g transform=\"matrix(1 0 0 1 0 0)\"><defs></defs><text xml:space=\"preserve\" "
                              "stroke=\"none\" fill=\"#1040C0\"><tspan x=\""))
        << f;
    EXPECT_NE(f.find("\" y=\"30\" font-family=\"" + face_id(out->faces.begin()->first) + "\""), std::string::npos) << f;
    EXPECT_NE(f.find(">Hi &amp; bye</tspan></text></g>"), std::string::npos) << f;
    EXPECT_EQ(out->faces.size(), 1u);
    EXPECT_TRUE(out->css.starts_with("@font-face{font-family:'" + face_id(out->faces.begin()->first) + "'"));
    EXPECT_TRUE(out->notes.empty());
    EXPECT_TRUE(out->outlined.empty());
}

TEST_F(TextExport, SvgTypeTextIsWrittenAsItsPortableMarkupWithEmbeddedFaces) {
    TypeRun run = text_in(kSans, "typed", 20, {4, 24});
    run.svg_text = SvgText{};
    run.svg_text->base_px = 20;
    run.svg_text->root = TextNode{text_node::Element{"text", {}, {TextNode{text_node::Characters{5}}}}};
    const auto out = export_text_objects({vector_layer({text_shape(5, "Typed", run)})});
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->fragments.contains(5));
    const std::string& f = out->fragments.at(5);
    ASSERT_EQ(out->faces.size(), 1u);
    // The text element keeps its characters and names the embedded face first; the shape's
    // fill replaced the type's own.
    EXPECT_NE(f.find("<text fill=\"rgba(16,64,192,1.000)\""), std::string::npos) << f;
    EXPECT_NE(f.find("font-family=\"&apos;" + face_id(out->faces.begin()->first) + "&apos;"), std::string::npos) << f;
    EXPECT_NE(f.find(">typed</text>"), std::string::npos) << f;
    EXPECT_EQ(f.find("<tspan x="), std::string::npos) << f;
    EXPECT_TRUE(out->css.starts_with("@font-face{font-family:'" + face_id(out->faces.begin()->first) + "'"));
    EXPECT_TRUE(out->notes.empty());
}

TEST_F(TextExport, GradientFillIsDefinedInsideTheFragment) {
    TypeRun run = text_in(kSans, "Hi", 20, {10, 30});
    run.transform = AffineTransform{2, 0, 0, 2, 5, 5};
    const Fill gradient{Fill::Linear{{0, 0}, {1, 0}, Rgba{255, 0, 0, 255}, Rgba{0, 0, 255, 255}}};
    const auto out = export_text_objects({vector_layer({text_shape(3, "T", run, gradient)})});
    ASSERT_TRUE(out) << out.error();
    const std::string& f = out->fragments.at(3);
    EXPECT_TRUE(f.starts_with("<g transform=\"matrix(2 0 0 2 5 5)\"><defs><linearGradient id=\"tsr-embedded-paint-3-1\""))
        << f;
    EXPECT_NE(f.find("fill=\"url(#tsr-embedded-paint-3-1)\""), std::string::npos) << f;
}

TEST_F(TextExport, SoftFailureTakesBackTheObjectsFaces) {
    // The first object embeds Sans. The second embeds Mono for its first line, then its
    // second line (joining letters with manual kerning) is outlined.
    TypeRun second = text_in(kMono, "plain\n\u0633\u0644\u0627\u0645", 20, {0, 80});
    CharSpan sans;
    sans.start = 6;
    sans.end = 10;
    sans.font = kSans;
    second.spans = {sans};
    second.manual_kern[7] = 20;
    const std::vector<Layer> layers{
        vector_layer({text_shape(1, "First", text_in(kSans, "one", 20, {0, 30})), text_shape(2, "Second", second)})};

    SvgFontExport first_only;
    {
        const auto one = export_text_objects({vector_layer({text_shape(1, "First", text_in(kSans, "one", 20, {0, 30}))})});
        ASSERT_TRUE(one);
        first_only = *one;
    }
    const auto out = export_text_objects(layers);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->css, first_only.css);
    EXPECT_EQ(out->embedded_bytes, first_only.embedded_bytes);
    ASSERT_EQ(out->faces.size(), 1u);
    EXPECT_EQ(out->faces.begin()->first, first_only.faces.begin()->first);
    EXPECT_EQ(out->notes, (std::vector<std::string>{"Second: " + std::string(kContextGlyphs)}));
    EXPECT_EQ(out->outlined, std::set<std::uint64_t>{2});
    EXPECT_FALSE(out->fragments.contains(2));
    EXPECT_TRUE(out->fragments.contains(1));
}

TEST_F(TextExport, HardErrorsDiscardTheExport) {
    struct Case {
        const char* name;
        std::vector<Layer> layers;
        std::string_view message;
    } cases[] = {
        {"missing font",
         {vector_layer({text_shape(1, "A", text_in(kSans, "ok", 12)),
                        text_shape(2, "B", text_in("tsrtype:0123456789abcdef0123456789abcdef", "x", 12))})},
         kSpanFontUnavailable},
        {"path without guide", {vector_layer({text_shape(1, "A", on_path(text_in(kSans, "ok", 12), 77))})}, kGuideMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = export_text_objects(c.layers);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error(), c.message);
    }
}

TEST_F(TextExport, TextOnAPathFollowsItsGuide) {
    const Shape guide = guide_shape(50, {{{0, 100}, {}, {}, 0}, {{400, 100}, {}, {}, 0}});
    TypeRun run = on_path(text_in(kSans, "along\nthe path", 20), 50);
    run.on_path->start = 0.25f;
    run.on_path->align = TextOnPathAlign::Top;
    run.on_path->baseline_shift = 2;
    CharSpan raised;
    raised.start = 6;
    raised.end = 9;
    raised.baseline_shift = 4;
    raised.tracking = 50;
    run.spans = {raised};
    const auto out = export_text_objects({vector_layer({guide, text_shape(8, "P", run)})});
    ASSERT_TRUE(out) << out.error();
    const std::string& f = out->fragments.at(8);
    EXPECT_NE(f.find("<defs><path id=\"tsr-embedded-guide-8\" d=\"M 0 100 C "), std::string::npos) << f;
    EXPECT_NE(f.find("<textPath href=\"#tsr-embedded-guide-8\" startOffset=\""), std::string::npos) << f;
    EXPECT_NEAR(attribute_number(f, "startOffset"), 100, 0.01);
    // Baseline offset 0.8 × 20 − 2 = 14; the raised span carries only its change (−4) and
    // the span after it takes it back (+4). The line feed became a space.
    EXPECT_NE(f.find(" dy=\"14\" letter-spacing=\"0\">along </tspan>"), std::string::npos) << f;
    EXPECT_NE(f.find(" dy=\"-4\" letter-spacing=\"1\">the</tspan>"), std::string::npos) << f;
    EXPECT_NE(f.find(" dy=\"4\" letter-spacing=\"0\"> path</tspan></textPath></text></g>"), std::string::npos) << f;
}

TEST_F(TextExport, TextBeyondAShortGuideIsDropped) {
    const Shape guide = guide_shape(50, {{{0, 0}, {}, {}, 0}, {{30, 0}, {}, {}, 0}});
    const auto out = export_text_objects({vector_layer({guide, text_shape(8, "P", on_path(text_in(kSans, "abcdefgh", 20), 50))})});
    ASSERT_TRUE(out) << out.error();
    const std::string& f = out->fragments.at(8);
    // Only the leading letters whose clusters fit the 30 units are written.
    const auto open = f.find("letter-spacing=\"0\">");
    ASSERT_NE(open, std::string::npos) << f;
    const std::string written = f.substr(open + 19, f.find("</tspan>", open) - open - 19);
    EXPECT_FALSE(written.empty());
    EXPECT_LT(written.size(), 8u);
    EXPECT_TRUE(std::string("abcdefgh").starts_with(written)) << written;
}

TEST_F(TextExport, ClosedGuideIsWrittenTwiceAndReversedWhenFlipped) {
    const Shape guide = guide_shape(
        50, {{{0, 0}, {}, {}, 0}, {{100, 0}, {}, {}, 0}, {{100, 100}, {}, {}, 0}}, true);
    TypeRun run = on_path(text_in(kSans, "ring", 12), 50);
    run.on_path->flip = true;
    const auto out = export_text_objects({vector_layer({guide, text_shape(8, "P", run)})});
    ASSERT_TRUE(out) << out.error();
    const std::string& f = out->fragments.at(8);
    const auto d_at = f.find(" d=\"") + 4;
    const std::string d = f.substr(d_at, f.find('"', d_at) - d_at);
    EXPECT_EQ(std::count(d.begin(), d.end(), 'C'), 6) << d;
    EXPECT_TRUE(d.ends_with("Z")) << d;
    // Reversed, then the loop once more so that text can run past the start point.
    const std::vector<std::pair<float, float>> want{{100, 100}, {100, 0}, {0, 0}, {100, 100}, {100, 0}, {0, 0}};
    EXPECT_TRUE(d.starts_with("M 0 0 C ")) << d;
    EXPECT_EQ(segment_ends(d), want) << d;
    EXPECT_EQ(attribute_number(f, "startOffset"), 0.0f) << f;
}

TEST_F(TextExport, OutlinedObjectsAndTheirNotes) {
    const Shape guide = guide_shape(50, {{{0, 0}, {}, {}, 0}, {{400, 0}, {}, {}, 0}});
    TypeRun scaled = on_path(text_in(kSans, "wide", 20), 50);
    CharSpan wide;
    wide.start = 1;
    wide.end = 2;
    wide.hscale = 120;
    scaled.spans = {wide};
    TypeRun kerned = on_path(text_in(kSans, "kern", 20), 50);
    kerned.manual_kern[1] = 30;
    TypeRun area = text_in(kSans, "in a frame", 20);
    area.frame = TextFrame{};
    area.frame->contour = std::vector<std::vector<Pt>>{{{0, 0}, {1, 0}, {0, 1}}};
    area.frame->valign = VerticalAlign::Center;
    TypeRun vertical = text_in(kSans, "up", 20);
    vertical.vertical = true;
    const auto out = export_text_objects({vector_layer({guide, text_shape(1, "Scaled", scaled),
                                                         text_shape(2, "Kerned", kerned), text_shape(3, "Area", area),
                                                         text_shape(4, "Up", vertical)})});
    ASSERT_TRUE(out) << out.error();
    EXPECT_TRUE(out->fragments.empty());
    EXPECT_EQ(out->outlined, (std::set<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(out->notes, (std::vector<std::string>{"Scaled: " + std::string(kAdvancedPathText),
                                                    "Kerned: " + std::string(kAdvancedPathText),
                                                    "Area: " + std::string(kAreaLayoutUnavailable),
                                                    "Up: " + std::string(kVerticalText)}));
    EXPECT_TRUE(out->css.empty());
    EXPECT_EQ(out->embedded_bytes, 0u);
}

}  // namespace
}  // namespace tsr::svg_fonts

namespace tsr::svg_fonts {
namespace {

// (x, y) of every tspan in a fragment, in order.
std::vector<std::pair<float, float>> tspan_places(const std::string& f) {
    std::vector<std::pair<float, float>> out;
    for (std::size_t at = f.find("<tspan "); at != std::string::npos; at = f.find("<tspan ", at + 1)) {
        const std::string tag = f.substr(at, f.find('>', at) - at);
        out.emplace_back(attribute_number(tag, "x"), attribute_number(tag, "y"));
    }
    return out;
}

// Lower-case letters without ascenders or descenders sit at the default ascent 0.85 × px = 17
// below the inner top, and lines follow every 1.2 × px = 24.
TypeRun area_text(std::string content, Pt size) {
    TypeRun t = text_in(kSans, std::move(content), 20, {10, 50});
    TextFrame frame;
    frame.size = size;
    t.frame = frame;
    return t;
}

TEST_F(TextExport, AreaTextIsWrittenAtItsFrameLines) {
    TypeRun t = area_text("ace\nare\nvan", {150, 100});
    t.frame->inset = {6, 0, 0, 4};
    t.transform = AffineTransform{1, 0, 0, 1, 3, 4};
    const auto out = export_text_objects({vector_layer({text_shape(6, "Box", t)})});
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->notes.empty()) << out->notes.front();
    const std::string& f = out->fragments.at(6);
    // Inner top 50 − 17 + 6 = 39; inner left 14.
    EXPECT_EQ(tspan_places(f), (std::vector<std::pair<float, float>>{{14, 56}, {14, 80}, {14, 104}})) << f;
    EXPECT_TRUE(f.starts_with("<g transform=\"matrix(1 0 0 1 3 4)\"><defs><clipPath id=\"tsr-embedded-frame-6\" "
                              "clipPathUnits=\"userSpaceOnUse\"><rect x=\"10\" y=\"33\" width=\"150\" height=\"100\"/>"
                              "</clipPath></defs><g clip-path=\"url(#tsr-embedded-frame-6)\"><text "))
        << f;
    EXPECT_NE(f.find(">ace</tspan>"), std::string::npos);
    EXPECT_NE(f.find(">van</tspan></text></g></g>"), std::string::npos) << f;
}

TEST_F(TextExport, AreaTextFollowsVerticalAlignmentAndOverflowMode) {
    TypeRun centred = area_text("ace", {150, 100});
    centred.frame->valign = VerticalAlign::Center;
    TypeRun visible = area_text("ace", {150, 100});
    visible.frame->overflow = TextOverflow::Visible;
    TypeRun negative = area_text("ace", {-5, -7});
    const auto out = export_text_objects({vector_layer(
        {text_shape(1, "Centred", centred), text_shape(2, "Visible", visible), text_shape(3, "Negative", negative)})});
    ASSERT_TRUE(out) << out.error();
    EXPECT_TRUE(out->notes.empty());
    // One line 17 + 4 high in 100: half the free 79 goes above it.
    EXPECT_EQ(tspan_places(out->fragments.at(1)), (std::vector<std::pair<float, float>>{{10, 33 + 17 + 39.5f}}));
    const std::string& v = out->fragments.at(2);
    EXPECT_EQ(v.find("clip"), std::string::npos) << v;
    EXPECT_EQ(tspan_places(v), (std::vector<std::pair<float, float>>{{10, 50}}));
    const std::string& n = out->fragments.at(3);
    EXPECT_NE(n.find("<rect x=\"10\" y=\"33\" width=\"0\" height=\"0\"/>"), std::string::npos) << n;
    EXPECT_TRUE(tspan_places(n).empty());
}

TEST_F(TextExport, FramesThisLayoutCannotSetAreOutlined) {
    TypeRun threaded = area_text("ace", {150, 100});
    threaded.thread = TextThread{1, std::nullopt, 9};
    TypeRun cut = area_text("ace\nace\nace\nace\nace\nace", {150, 50});
    cut.frame->overflow = TextOverflow::Ellipsis;
    TypeRun fits = area_text("ace", {150, 50});
    fits.frame->overflow = TextOverflow::Ellipsis;
    const auto out = export_text_objects({vector_layer(
        {text_shape(1, "Threaded", threaded), text_shape(2, "Cut", cut), text_shape(3, "Fits", fits)})});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->outlined, (std::set<std::uint64_t>{1, 2}));
    EXPECT_EQ(out->notes, (std::vector<std::string>{"Threaded: " + std::string(kAreaLayoutUnavailable),
                                                    "Cut: " + std::string(kAreaLayoutUnavailable)}));
    EXPECT_EQ(tspan_places(out->fragments.at(3)), (std::vector<std::pair<float, float>>{{10, 50}}));
}

}  // namespace
}  // namespace tsr::svg_fonts
