// The glyph-guides pass: scaled SVG type that plain renderers would stretch along the wrong
// axis is set on guide paths, one straight segment per glyph, with the editable text kept.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

#include "support/test_font.h"
#include "svg/render.h"
#include "svg/text_layout.h"
#include "text/svg_type/css_style.h"
#include "text/svg_type/guides/guides.h"
#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/optical/glyph_extent.h"
#include "text/svg_type/scaling/scaling.h"
#include "text/svg_type/stored_records.h"
#include "xml/xml.h"
#include "text/svg_type/support/type_text.h"

namespace tsr::svg_type {
namespace {

using Attributes = std::map<std::string, std::string, std::less<>>;

using svg_type_fixture::chars;
using svg_type_fixture::element;

std::vector<xml::Node> elements(const xml::Document& doc, std::string_view name) {
    std::vector<xml::Node> out;
    for (const xml::Node n : doc.nodes())
        if (n.is_element() && n.local_name() == name) out.push_back(n);
    return out;
}

std::string attr(const xml::Node& n, std::string_view name) { return std::string(n.attribute(name).value_or("<absent>")); }

std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class GlyphGuidesTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto f = tsr::testing::system_test_font();
        if (!f) GTEST_SKIP() << "no font on this machine";
        font = f->string();
    }

    // A text object at 20 px from (20, 60), characters [1, 3) scaled horizontally by half.
    TypeRun make_text(std::string content, Attributes root_attributes = {}, std::vector<TextNode> children = {}) const {
        TypeRun t;
        t.px = 20;
        t.font = font;
        SvgText s;
        s.base_font = font;
        s.base_px = 20;
        s.viewport = {300, 120};
        Attributes a{{"font-family", css_quote(font)}, {"font-size", "20"}, {"x", "20"}, {"y", "60"}};
        for (auto& [k, v] : root_attributes) a[k] = v;
        std::uint64_t n = 0;
        for (char c : content) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (children.empty()) children.push_back(chars(n));
        s.root = element("text", std::move(a), std::move(children));
        t.svg_text = std::move(s);
        t.content = std::move(content);
        CharSpan scaled;
        scaled.start = 1;
        scaled.end = 3;
        scaled.hscale = 50;
        t.spans = {scaled};
        return t;
    }

    // The source as it stands before the guides pass: the markup with its character scales.
    static std::string unguided_source(const TypeRun& t) {
        const std::string bare = R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="120"><defs></defs><g>)" +
                                 write_text_markup(t, 0, 64) + "</g></svg>";
        const auto scaled = apply_character_scales(t, bare, 0, t.content);
        EXPECT_TRUE(scaled);
        EXPECT_NE(scaled->find("data-tsr-character-scales"), std::string::npos);
        return scaled.value_or(bare);
    }

    std::string font;
};

TEST_F(GlyphGuidesTest, StraightScaledTextAndTextWithoutScalesComeBackUnchanged) {
    const TypeRun straight = make_text("mono");
    const std::string source = unguided_source(straight);
    EXPECT_EQ(add_glyph_guides(straight, source, straight.content), source);
    // The whole source of the text object keeps the plain emulation.
    const auto full = svg_type_source(straight);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->find("data-tsr-glyph-guides"), std::string::npos);

    // Rotated but unscaled: nothing to guide.
    TypeRun plain = make_text("mono", {{"rotate", "0 30 0 0"}});
    plain.spans.clear();
    const std::string bare = R"(<svg xmlns="http://www.w3.org/2000/svg"><defs></defs>)" + write_text_markup(plain, 0, 4) + "</svg>";
    EXPECT_EQ(add_glyph_guides(plain, bare, plain.content), bare);
}

TEST_F(GlyphGuidesTest, RotatedGlyphSetsTheChunkOnAGuidePath) {
    const TypeRun t = make_text("mono", {{"rotate", "0 30 0 0"}, {"opacity", "0.5"}, {"id", "headline"}});
    const std::string source = unguided_source(t);
    const auto layout = layout_svg_type(t, source, t.content);
    ASSERT_TRUE(layout);
    const auto guided = add_glyph_guides(t, source, t.content);
    ASSERT_TRUE(guided);
    ASSERT_NE(*guided, source);
    const auto doc = xml::Document::parse(*guided);
    ASSERT_TRUE(doc) << *guided;

    // One chunk: one guide path in defs and one textPath pointing at it.
    const auto paths = elements(*doc, "path");
    ASSERT_EQ(paths.size(), 1u) << *guided;
    EXPECT_EQ(paths[0].parent().local_name(), "defs");
    const std::string id = attr(paths[0], "id");
    EXPECT_TRUE(std::regex_match(id, std::regex("tsr-glyph-guide-[0-9a-f]{32}"))) << id;
    const auto text_paths = elements(*doc, "textPath");
    ASSERT_EQ(text_paths.size(), 1u);
    EXPECT_EQ(attr(text_paths[0], "href"), "#" + id);
    EXPECT_EQ(attr(text_paths[0], "text-anchor"), "middle");

    // One segment per glyph, each from the glyph's origin and as long as its scaled advance.
    const std::string d = attr(paths[0], "d");
    ASSERT_EQ(count_of(d, "M"), layout->glyphs.size()) << d;
    std::istringstream in(d);
    float total = 0;
    for (const SvgTypeGlyph& g : layout->glyphs) {
        std::string m, l;
        float x0, y0, x1, y1;
        in >> m >> y0 >> l >> y1;
        x0 = std::stof(m.substr(1));
        x1 = std::stof(l.substr(1));
        const float length = guide_length(g);
        total += length;
        EXPECT_NEAR(std::hypot(x1 - x0, y1 - y0), length, 1e-3) << g.index;
        if (g.rotate == 0) {
            EXPECT_NEAR(x0, g.position.x, 1e-3) << g.index;
            EXPECT_NEAR(y0, g.position.y, 1e-3) << g.index;
        }
        // The segment runs along the glyph's own baseline.
        const GlyphMatrix gm = glyph_transform(g);
        const float angle = std::atan2(gm[1], gm[0]);
        EXPECT_NEAR(std::atan2(y1 - y0, x1 - x0), angle, 1e-3) << g.index;
    }
    EXPECT_NEAR(std::stof(attr(text_paths[0], "startOffset")), total * 0.5f, 1e-3);
    // The scaled pair is half as wide as it was laid out unscaled.
    EXPECT_NEAR(guide_length(layout->glyphs[1]) * 2, layout->glyphs[1].metrics[2] * 20 / layout->glyphs[1].units_per_em, 1e-3);

    // The text element: guide settings on, positions off, its opacity kept, the record stored.
    const xml::Node text = elements(*doc, "text").at(0);
    EXPECT_EQ(attr(text, "text-anchor"), "middle");
    EXPECT_EQ(attr(text, "x"), "<absent>");
    EXPECT_EQ(attr(text, "rotate"), "<absent>");
    EXPECT_EQ(attr(text, "opacity"), "0.5");
    EXPECT_EQ(attr(text, "style"), ";writing-mode:horizontal-tb;letter-spacing:0;word-spacing:0;");
    EXPECT_NE(attr(text, "data-tsr-character-scales"), "<absent>");
    const auto record = read_glyph_guides(attr(text, "data-tsr-glyph-guides"));
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->content, "mono");
    ASSERT_EQ(record->positions.size(), 4u);
    for (std::uint64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(record->positions[i].index, i);
        EXPECT_EQ(record->positions[i].px, 20);
        ASSERT_TRUE(record->positions[i].authored_origin);
    }
    EXPECT_TRUE(record->positions[0].line_start);
    // Read back, the stored positions belong to the guided source.
    EXPECT_EQ(stored_guide_positions(*guided), record->positions);

    // The characters inside the guide carry their sizes and lengths, no positions of their own.
    const auto spans = elements(*doc, "tspan");
    ASSERT_GE(spans.size(), 2u);
    EXPECT_EQ(attr(spans[0], "x"), "0");
    EXPECT_EQ(attr(spans[0], "rotate"), "0");
    const xml::Node root_span = spans[1];
    EXPECT_EQ(attr(root_span, "lengthAdjust"), "spacingAndGlyphs");
    EXPECT_NEAR(std::stof(attr(root_span, "textLength")), total, 1e-3);
    EXPECT_EQ(attr(root_span, "opacity"), "<absent>");
    EXPECT_EQ(attr(root_span, "x"), "<absent>");
    EXPECT_EQ(attr(root_span, "data-tsr-character-scales"), "<absent>");
}

TEST_F(GlyphGuidesTest, EveryChunkGetsItsOwnGuide) {
    const TypeRun t = make_text("ab cd", {{"rotate", "10"}},
                                {element("tspan", {{"x", "20"}, {"y", "40"}}, {chars(3)}),
                                 element("tspan", {{"x", "20"}, {"y", "80"}}, {chars(2)})});
    const auto guided = add_glyph_guides(t, unguided_source(t), t.content);
    ASSERT_TRUE(guided);
    const auto doc = xml::Document::parse(*guided);
    ASSERT_TRUE(doc);
    EXPECT_EQ(elements(*doc, "path").size(), 2u) << *guided;
    const auto text_paths = elements(*doc, "textPath");
    ASSERT_EQ(text_paths.size(), 2u);
    EXPECT_NE(attr(text_paths[0], "href"), attr(text_paths[1], "href"));
    // Each guide holds the characters of its own chunk.
    std::string first, second;
    for (const xml::Node n : doc->descendants(text_paths[0]))
        if (n.is_text()) first += n.text();
    for (const xml::Node n : doc->descendants(text_paths[1]))
        if (n.is_text()) second += n.text();
    EXPECT_EQ(first, "ab ");
    EXPECT_EQ(second, "cd");
}

TEST_F(GlyphGuidesTest, GuideIdsAvoidTakenIdsAndReuseMatchingPaths) {
    const TypeRun t = make_text("mono", {{"rotate", "0 30 0 0"}});
    const std::string source = unguided_source(t);
    const auto first = add_glyph_guides(t, source, t.content);
    ASSERT_TRUE(first);
    const auto doc = xml::Document::parse(*first);
    ASSERT_TRUE(doc);
    const xml::Node path = elements(*doc, "path").at(0);
    const std::string id = attr(path, "id"), d = attr(path, "d");

    auto with_defs = [&](std::string_view defs) {
        std::string s = source;
        s.insert(s.find("</defs>"), defs);
        return s;
    };
    struct Case {
        std::string defs;
        std::string id;
        bool new_path;
    };
    const Case cases[] = {
        {"<rect id=\"" + id + "\"/>", id + "-1", true},
        {"<rect id=\"" + id + "\"/><g id=\"" + id + "-1\"/>", id + "-2", true},
        {"<path id=\"mine\" d=\"" + d + "\"/>", "mine", false},
        // A matching path that is moved is no guide.
        {"<path id=\"moved\" transform=\"translate(1 0)\" d=\"" + d + "\"/>", id, true},
    };
    for (const Case& c : cases) {
        const std::string input = with_defs(c.defs);
        const auto guided = add_glyph_guides(t, input, t.content);
        ASSERT_TRUE(guided) << c.defs;
        EXPECT_NE(guided->find("href=\"#" + c.id + "\""), std::string::npos) << c.defs;
        EXPECT_EQ(count_of(*guided, "<path id=\"" + c.id + "\""), 1u) << c.defs;
        EXPECT_EQ(count_of(*guided, "<path "), count_of(input, "<path ") + (c.new_path ? 1 : 0)) << c.defs;
    }
}

TEST_F(GlyphGuidesTest, SourceWithoutDefinitionsEndGivesNone) {
    const TypeRun t = make_text("mono", {{"rotate", "0 30 0 0"}});
    std::string source = unguided_source(t);
    source.erase(source.find("<defs></defs>"), 13);
    EXPECT_FALSE(add_glyph_guides(t, source, t.content));
}

TEST_F(GlyphGuidesTest, SpacingAndOffsetsNeedGuides) {
    const Attributes cases[] = {{{"letter-spacing", "2"}}, {{"word-spacing", "3"}}, {{"dx", "0 4"}}};
    for (const Attributes& a : cases) {
        const TypeRun t = make_text("mo no", a);
        const auto guided = add_glyph_guides(t, unguided_source(t), t.content);
        ASSERT_TRUE(guided) << a.begin()->first;
        EXPECT_NE(guided->find("data-tsr-glyph-guides"), std::string::npos) << a.begin()->first;
    }
}

TEST_F(GlyphGuidesTest, LigatureGlyphsAddOneSegment) {
    const TypeRun t = make_text("afie", {{"rotate", "0 0 0 20"}});
    const std::string source = unguided_source(t);
    const auto layout = layout_svg_type(t, source, t.content);
    ASSERT_TRUE(layout);
    std::set<std::uint64_t> characters;
    for (const SvgTypeGlyph& g : layout->glyphs) characters.insert(g.index);
    if (layout->glyphs.size() >= 4) GTEST_SKIP() << "the test font sets no ligature for fi";
    const auto guided = add_glyph_guides(t, source, t.content);
    ASSERT_TRUE(guided);
    const auto doc = xml::Document::parse(*guided);
    ASSERT_TRUE(doc);
    EXPECT_EQ(count_of(attr(elements(*doc, "path").at(0), "d"), "M"), characters.size());
    const auto record = read_glyph_guides(attr(elements(*doc, "text").at(0), "data-tsr-glyph-guides"));
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->content, "afie");
}

TEST_F(GlyphGuidesTest, GlyphWithoutAdvanceGivesNone) {
    // A combining mark that starts the text is a cluster of its own with no advance.
    const TypeRun t = make_text("\u0301mo", {{"rotate", "0 20 0"}});
    const std::string source = unguided_source(t);
    const auto layout = layout_svg_type(t, source, t.content);
    ASSERT_TRUE(layout);
    ASSERT_FALSE(layout->glyphs.empty());
    ASSERT_EQ(layout->glyphs[0].index, 0u);
    ASSERT_EQ(guide_length(layout->glyphs[0]), 0);
    EXPECT_FALSE(add_glyph_guides(t, source, t.content));
}

TEST_F(GlyphGuidesTest, TheTypeSourceRunsThePassLast) {
    const TypeRun t = make_text("mono", {{"rotate", "0 30 0 0"}});
    const auto source = svg_type_source(t);
    ASSERT_TRUE(source);
    EXPECT_EQ(count_of(*source, "data-tsr-glyph-guides"), 1u);
    EXPECT_EQ(count_of(*source, "<textPath"), 1u);
}

// A glyph of the test font at 20 px, turned by `degrees`, with its advance in font units.
SvgTypeGlyph test_glyph(std::uint64_t index, float x, float advance, float degrees = 0) {
    SvgTypeGlyph g;
    g.index = index;
    g.units_per_em = 1000;
    const float r = degrees * 3.14159265f / 180, s = 20.0f / 1000;
    g.transform = {s * std::cos(r), s * std::sin(r), s * std::sin(r), -s * std::cos(r), x, 60};
    g.cluster_terms = {std::cos(r), std::sin(r), -std::sin(r), std::cos(r)};
    g.position = {x, 60};
    g.metrics = {800, -200, advance, 0};
    g.rotate = degrees;
    return g;
}

TEST(GuidedTree, ElementsGetTheirGlyphsSizeAndLength) {
    const SvgTypeGlyph a = test_glyph(0, 0, 500), b = test_glyph(1, 10, 600), mark = test_glyph(1, 10, 0), c = test_glyph(2, 22, 400);
    // The second character has two glyphs (a base and a mark); it counts once.
    const std::vector<GuidedGlyph> glyphs{{5, &a}, {6, &b}, {6, &mark}, {7, &c}};
    TextNode tree = element("text", {{"x", "3"}, {"rotate", "30"}, {"data-tsr-character-scales", "{}"}, {"fill", "red"}},
                            {chars(1), element("textPath", {{"href", "#p"}, {"startOffset", "2"}}, {chars(2)}),
                             element("tspan", {{"style", "fill:blue"}}, {chars(1)})});
    std::uint64_t counter = 5;
    normalize_guided_tree(tree, glyphs, counter);
    EXPECT_EQ(counter, 9u);
    const auto& root = std::get<text_node::Element>(tree.v);
    EXPECT_EQ(root.name, "tspan");
    EXPECT_EQ(root.attributes, (Attributes{{"fill", "red"},
                                           {"font-size", "20"},
                                           {"lengthAdjust", "spacingAndGlyphs"},
                                           {"letter-spacing", "0"},
                                           {"style", ";font-size:20px;letter-spacing:0;word-spacing:0;writing-mode:horizontal-tb;"},
                                           {"textLength", "30"},
                                           {"word-spacing", "0"}}));
    const auto& path = std::get<text_node::Element>(root.children[1].v);
    EXPECT_EQ(path.name, "tspan");
    EXPECT_EQ(path.attributes.at("textLength"), "20");
    EXPECT_FALSE(path.attributes.contains("href"));
    EXPECT_FALSE(path.attributes.contains("startOffset"));
    // Past the glyphs: nothing to size, its own style stays.
    const auto& last = std::get<text_node::Element>(root.children[2].v);
    EXPECT_EQ(last.attributes, (Attributes{{"style", "fill:blue"}}));
}

TEST(GuidedTree, GuideLengthIsTheScaledAdvance) {
    SvgTypeGlyph g = test_glyph(0, 0, 500, 30);
    EXPECT_NEAR(guide_length(g), 10, 1e-4);
    // Stretched to half its width along its own axis.
    g.transform[0] *= 0.5f;
    g.transform[1] *= 0.5f;
    EXPECT_NEAR(guide_length(g), 5, 1e-4);
    EXPECT_EQ(guide_length(test_glyph(0, 0, 0)), 0);
}

// Ink bounds of an image: left, top, right, bottom (exclusive); all zero when empty.
std::array<int, 4> ink_box(const raster::Pixmap& p) {
    std::array<int, 4> box{INT32_MAX, INT32_MAX, -1, -1};
    for (std::uint32_t y = 0; y < p.height(); ++y)
        for (std::uint32_t x = 0; x < p.width(); ++x)
            if (p.pixel(x, y).a > 128) {
                box[0] = std::min<int>(box[0], x), box[1] = std::min<int>(box[1], y);
                box[2] = std::max<int>(box[2], x + 1), box[3] = std::max<int>(box[3], y + 1);
            }
    if (box[2] < 0) return {0, 0, 0, 0};
    return box;
}

TEST_F(GlyphGuidesTest, GuidedSourceRendersGlyphsWhereTheLayoutPutThem) {
    const TypeRun t = make_text("Mono", {{"rotate", "0 40 -25 0"}});
    const std::string source = unguided_source(t);
    const auto layout = layout_svg_type(t, source, t.content);
    ASSERT_TRUE(layout);
    const auto guided = add_glyph_guides(t, source, t.content);
    ASSERT_TRUE(guided);

    // Laid out again, every glyph stands where the first layout meant it: at its origin,
    // turned and stretched along its own axis.
    const auto again = layout_svg_type(t, *guided, t.content);
    ASSERT_TRUE(again);
    for (const svg::TextNodeLayout& node : svg::text_nodes(*again->tree))
        for (const svg::TextChunk& chunk : node.chunks) EXPECT_TRUE(chunk.on_path);
    ASSERT_EQ(again->glyphs.size(), layout->glyphs.size());
    for (std::size_t i = 0; i < layout->glyphs.size(); ++i) {
        const GlyphMatrix want = glyph_transform(layout->glyphs[i]), got = em_transform(again->glyphs[i]);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 0.02) << i << " " << k;
        for (int k = 4; k < 6; ++k) EXPECT_NEAR(got[k], want[k], 0.05) << i << " " << k;
    }

    // Drawn, the ink stays inside the outlines of the glyphs so placed. (rsvg-convert draws no
    // text on paths, so it cannot serve as a second opinion here.)
    auto tree = svg::parse_tree(*guided, layout_parse_options(t));
    ASSERT_TRUE(tree);
    auto drawn = raster::Pixmap::create(300, 120);
    ASSERT_TRUE(drawn);
    svg::render_tree(**tree, {}, *drawn);
    const auto box = ink_box(*drawn);
    ASSERT_GT(box[2] - box[0], 20);
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& outline : again->outlines)
        for (const Pt p : outline) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    EXPECT_NEAR(box[0], x0, 1.5);
    EXPECT_NEAR(box[1], y0, 1.5);
    EXPECT_NEAR(box[2], x1, 1.5);
    EXPECT_NEAR(box[3], y1, 1.5);
}

}  // namespace
}  // namespace tsr::svg_type
