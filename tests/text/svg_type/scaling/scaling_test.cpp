// Character scales written as plain SVG: the span splitter, the start-tag editor and the
// scaling pass, checked against advances read from the font file directly.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "document/records_text.h"
#include "document/schema/schema.h"
#include "support/test_font.h"
#include "text/svg_type/support/type_text.h"
#include "svg/oracle.h"
#include "text/svg_type/css_style.h"
#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/scaling/scaling.h"
#include "text/svg_type/stored_records.h"
#include "typography/ft_face.h"
#include "xml/xml.h"

namespace tsr::svg_type {
namespace {

using svg_type_fixture::chars;
using svg_type_fixture::element;

std::optional<xml::Node> first_element(const xml::Document& doc, std::string_view name) {
    for (const xml::Node n : doc.nodes())
        if (n.is_element() && n.qualified_name() == name) return n;
    return std::nullopt;
}

std::string attr(const xml::Node& n, std::string_view name) { return std::string(n.attribute(name).value_or("<absent>")); }

float number(const xml::Node& n, std::string_view name) { return std::stof(attr(n, name)); }

TEST(SourceEdits, AppliedFromTheEndWithEqualStartsInOrder) {
    const std::string source = "0123456789";
    const std::vector<SvgTextEdit> edits{{2, 4, "ab"}, {8, 8, "X"}, {8, 8, "Y"}, {0, 1, ""}};
    // "Y" goes in after "X" was inserted at the same place, so it lands before it.
    EXPECT_EQ(apply_source_edits(source, edits), "1ab4567YX89");
}

TEST(StartTagAttributes, ReplacesInPlaceAndInsertsInNameOrder) {
    const std::string source = R"(<svg><tspan title="a>b" font-size="3" z="1">x<b/></tspan></svg>)";
    const auto doc = xml::Document::parse(source);
    ASSERT_TRUE(doc);
    const xml::Node tspan = *first_element(*doc, "tspan");
    std::vector<SvgTextEdit> edits;
    ASSERT_TRUE(set_start_tag_attributes(source, tspan, {{"textLength", "12"}, {"font-size", "6"}, {"a", "<&\""}}, edits));
    // The ">" inside the title value is not the end of the tag.
    EXPECT_EQ(apply_source_edits(source, edits),
              R"(<svg><tspan title="a>b" font-size="6" z="1" a="&lt;&amp;&quot;" textLength="12">x<b/></tspan></svg>)");

    // A start tag that never ends gives false and no edit.
    const std::string cut = "<tspan font-size=\"3\"";
    const auto cut_doc = xml::Document::parse("<svg><tspan font-size=\"3\"/></svg>");
    ASSERT_TRUE(cut_doc);
    std::vector<SvgTextEdit> none;
    EXPECT_FALSE(set_start_tag_attributes(cut, *first_element(*cut_doc, "tspan"), {{"x", "1"}}, none));
    EXPECT_TRUE(none.empty());
}

// ---- undoing the emulation on an imported tree ----

Scale recorded(std::uint64_t start, std::uint64_t end) {
    Scale e;
    e.start = start;
    e.end = end;
    e.hscale = 50;
    e.inline_factor = 0.5f;
    e.before = {{"font-size", std::nullopt}, {"letter-spacing", std::nullopt}, {"word-spacing", std::nullopt},
                {"textLength", std::nullopt}, {"lengthAdjust", std::nullopt}, {"style", "fill:red"}};
    return e;
}

// A tspan as the pass leaves it: the emulation attributes and the edit.
TextNode emulated(const Scale& e, std::uint64_t characters, std::map<std::string, std::string, std::less<>> extra = {}) {
    std::map<std::string, std::string, std::less<>> a{{"font-size", "20"},      {"letter-spacing", "0"},
                                                      {"word-spacing", "0"},    {"textLength", "9"},
                                                      {"lengthAdjust", "spacingAndGlyphs"}, {"style", "fill:red;x"},
                                                      {"data-tsr-character-scale", schema::to_text(e)}};
    for (auto& [k, v] : extra) a[k] = v;
    return element("tspan", std::move(a), {chars(characters)});
}

struct Restored {
    std::expected<bool, std::string> result;
    TextNode tree;
    std::vector<std::uint64_t> starts;
};
Restored restore(TextNode tree, std::uint64_t length, const std::vector<Scale>& edits) {
    std::uint64_t counter = 0;
    std::vector<std::uint64_t> starts;
    auto result = restore_scaled_elements(tree, counter, length, edits, starts);
    return {std::move(result), std::move(tree), std::move(starts)};
}

TEST(RestoreScaledElements, UnwrapsTspansLeftWithoutAttributes) {
    Scale e = recorded(2, 4);
    e.before.at("style") = std::nullopt;
    const TextNode tree = element("text", {{"x", "0"}}, {chars(2), emulated(e, 2), chars(1)});
    const Restored r = restore(tree, 5, {e});
    ASSERT_TRUE(r.result) << r.result.error();
    EXPECT_FALSE(*r.result);
    // The tspan's characters join the parent.
    EXPECT_EQ(r.tree, element("text", {{"x", "0"}}, {chars(2), chars(2), chars(1)}));
    EXPECT_EQ(r.starts, std::vector<std::uint64_t>{2});
}

TEST(RestoreScaledElements, PutsBackWhatTheElementHeld) {
    const Scale e = recorded(0, 3);
    const TextNode tree = element("text", {}, {emulated(e, 3, {{"fill", "blue"}})});
    const Restored r = restore(tree, 3, {e});
    ASSERT_TRUE(r.result) << r.result.error();
    EXPECT_EQ(r.tree, element("text", {}, {element("tspan", {{"fill", "blue"}, {"style", "fill:red"}}, {chars(3)})}));
}

TEST(RestoreScaledElements, RefusesOwnersThatDoNotMatchTheRecord) {
    const Scale e = recorded(1, 3);
    Scale other = e;
    other.inline_factor = 0.25f;
    const struct {
        const char* name;
        TextNode tree;
        std::vector<Scale> edits;
        std::string error;
    } cases[] = {
        {"range too short", element("text", {}, {chars(1), emulated(e, 1), chars(1)}), {e}, "Invalid SVG character scale range"},
        {"second owner of one edit", element("text", {}, {chars(1), [&] {
                                                   TextNode outer = emulated(e, 0);
                                                   std::get<text_node::Element>(outer.v).children = {emulated(e, 2)};
                                                   return outer;
                                               }()}),
         {e}, "Invalid SVG character scale owner"},
        {"start not at the counter", element("text", {}, {emulated(e, 2), chars(1)}), {e}, "Invalid SVG character scale owner"},
        {"factor differs", element("text", {}, {chars(1), emulated(other, 2)}), {e}, "Invalid SVG character scale owner"},
        {"no record", element("text", {}, {chars(1), emulated(e, 2)}), {}, "Invalid SVG character scale owner"},
        {"not JSON", element("text", {}, {element("tspan", {{"data-tsr-character-scale", "{"}}, {chars(3)})}), {e},
         "Invalid SVG character scale: "},
    };
    for (const auto& c : cases) {
        const Restored r = restore(c.tree, 3, c.edits);
        ASSERT_FALSE(r.result) << c.name;
        EXPECT_TRUE(r.result.error().starts_with(c.error)) << c.name << ": " << r.result.error();
    }
    // A value longer than the bound for the text is refused before it is read.
    const TextNode big = element("tspan", {{"data-tsr-character-scale", std::string(4096 * 3 + 1025, ' ')}}, {chars(3)});
    EXPECT_EQ(restore(big, 3, {e}).result.error(), "SVG character scale metadata exceeds source bounds");
    // A character count past 2^64 - 1.
    EXPECT_EQ(restore(element("text", {}, {chars(UINT64_MAX), chars(1)}), 3, {e}).result.error(),
              "SVG character scale count overflow");
}

TEST(RestoreScaledElements, ReportsTheEditsItFoundForTheMissingCheck) {
    // Two recorded edits, one owner: the walk passes and the caller sees one start.
    const Scale a = recorded(0, 1), b = recorded(2, 3);
    const Restored r = restore(element("text", {}, {emulated(a, 1), chars(2)}), 3, {a, b});
    ASSERT_TRUE(r.result) << r.result.error();
    EXPECT_EQ(r.starts.size(), 1u);
}

class ScalingTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto f = tsr::testing::system_test_font();
        if (!f) GTEST_SKIP() << "no font on this machine";
        font = f->string();
        std::ifstream in(font, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        face = typography::open_face(typography::thread_freetype(), bytes);
        ASSERT_TRUE(face);
    }

    // The advance of a character at `px` pixels, read from the font file (no kerning).
    float advance(char32_t c, float px) const {
        const FT_UInt gid = FT_Get_Char_Index(face.get(), c);
        EXPECT_EQ(FT_Load_Glyph(face.get(), gid, FT_LOAD_NO_SCALE), 0);
        return static_cast<float>(face.get()->glyph->advance.x) * px / static_cast<float>(face.get()->units_per_EM);
    }
    float advances(std::u32string_view s, float px) const {
        float sum = 0;
        for (char32_t c : s) sum += advance(c, px);
        return sum;
    }

    // A text object laid out at 20 px from (0, 20); `root_attributes` join the text element's.
    TypeRun make_text(std::string content, svg_type_fixture::Attributes root_attributes = {}) {
        root_attributes.insert({{"x", "0"}, {"y", "20"}});
        return svg_type_fixture::text_at_20px(font, std::move(content), root_attributes);
    }
    static std::uint64_t character_count(std::string_view s) { return svg_type_fixture::character_count(s); }
    static CharSpan scaled(std::uint64_t start, std::uint64_t end, std::optional<float> h, std::optional<float> v) {
        CharSpan s;
        s.start = start;
        s.end = end;
        s.hscale = h;
        s.vscale = v;
        return s;
    }

    // A hand-written source: a text element holding `inner` at 20 px.
    std::string source_of(std::string_view inner, std::string_view text_attributes = "") const {
        return R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="100"><g><text font-family=")" +
               escape_xml(css_quote(font)) + R"(" font-size="20" x="0" y="20")" + std::string(text_attributes) + ">" +
               std::string(inner) + "</text></g></svg>";
    }
    static std::string owner(std::uint64_t start, std::uint64_t end, std::string_view scales, std::string_view attributes,
                             std::string_view characters) {
        return "<tspan" + std::string(attributes) + R"( data-tsr-character-scale="{&quot;start&quot;:)" +
               std::to_string(start) + ",&quot;end&quot;:" + std::to_string(end) + "," + std::string(scales) +
               R"(,&quot;font_factor&quot;:1,&quot;inline_factor&quot;:1,&quot;before&quot;:{}}">)" +
               std::string(characters) + "</tspan>";
    }

    struct Result {
        std::string source;
        Scale edit;
        Scales record;
    };
    // Runs the pass and reads back the first owner's edit and the text element's record.
    std::optional<Result> run(const TypeRun& text, std::string_view source) {
        auto out = apply_character_scales(text, source, 0, text.content);
        if (!out) return std::nullopt;
        Result r;
        r.source = *out;
        const auto doc = xml::Document::parse(r.source);
        EXPECT_TRUE(doc) << r.source;
        if (!doc) return std::nullopt;
        for (const xml::Node n : doc->nodes())
            if (n.is_element() && n.attribute("data-tsr-character-scale")) {
                r.edit = schema::from_text<Scale>(*n.attribute("data-tsr-character-scale")).value();
                break;
            }
        r.record = schema::from_text<Scales>(first_element(*doc, "text")->attribute("data-tsr-character-scales").value()).value();
        return r;
    }

    std::string font;
    std::vector<std::uint8_t> bytes;
    typography::FtFace face;
};

TEST_F(ScalingTest, SourcesWithoutOwnersPassThrough) {
    const TypeRun t = make_text("mono");
    const std::string plain = source_of("mono");
    EXPECT_EQ(apply_character_scales(t, plain, 0, t.content), plain);
    // The attribute name as character data only: unchanged, and nothing is laid out.
    const TypeRun odd = make_text("data-tsr-character-scale");
    const std::string in_text = source_of("data-tsr-character-scale");
    const std::size_t memo = layout_memo_size();
    EXPECT_EQ(apply_character_scales(odd, in_text, 0, odd.content), in_text);
    EXPECT_EQ(layout_memo_size(), memo);
    // Not XML at all.
    EXPECT_FALSE(apply_character_scales(t, "<svg data-tsr-character-scale=", 0, t.content));
}

TEST_F(ScalingTest, HorizontalScaleStretchesTheRunAndKeepsItsSpacing) {
    const TypeRun t = make_text("mono");
    const std::string source =
        source_of("m" + owner(1, 3, "&quot;hscale&quot;:50,&quot;vscale&quot;:null", R"( letter-spacing="1")", "on") + "o");
    const auto r = run(t, source);
    ASSERT_TRUE(r);
    const auto doc = xml::Document::parse(r->source);
    const xml::Node tspan = *first_element(*doc, "tspan");
    // Two pen advances (glyph and 1 px spacing each) minus half of the two glyph advances.
    const float glyphs = advances(U"on", 20);
    EXPECT_NEAR(number(tspan, "textLength"), glyphs + 2 - glyphs / 2, 1e-3) << r->source;
    EXPECT_EQ(attr(tspan, "lengthAdjust"), "spacingAndGlyphs");
    EXPECT_EQ(attr(tspan, "letter-spacing"), "2");
    EXPECT_EQ(attr(tspan, "word-spacing"), "0");
    EXPECT_EQ(attr(tspan, "font-size"), "20");
    EXPECT_EQ(attr(tspan, "style"), "<absent>");
    EXPECT_EQ(r->edit.font_factor, 1);
    EXPECT_EQ(r->edit.inline_factor, 0.5f);
    EXPECT_EQ(r->edit.hscale, 50);
    EXPECT_FALSE(r->edit.vscale);
    // What the owner held before, null where it held nothing.
    const std::map<std::string, std::optional<std::string>, std::less<>> before{
        {"font-size", std::nullopt},    {"letter-spacing", "1"},       {"word-spacing", std::nullopt},
        {"textLength", std::nullopt},   {"lengthAdjust", std::nullopt}, {"style", std::nullopt}};
    EXPECT_EQ(r->edit.before, before);
    EXPECT_EQ(r->record.version, 1);
    EXPECT_EQ(r->record.length, 4u);
    ASSERT_EQ(r->record.edits.size(), 1u);
    EXPECT_EQ(r->record.edits[0], r->edit);
    // The existing attribute keeps its place; new ones go before the ">" in name order.
    EXPECT_NE(r->source.find(R"(<tspan letter-spacing="2" data-tsr-character-scale=")"), std::string::npos) << r->source;
    EXPECT_NE(r->source.find(R"(" font-size="20" lengthAdjust="spacingAndGlyphs" textLength=")"), std::string::npos)
        << r->source;
}

TEST_F(ScalingTest, VerticalScaleMultipliesTheFontSizeAndFreezesTheOpticalSize) {
    const TypeRun t = make_text("mono");
    const std::string inner = owner(0, 2, "&quot;hscale&quot;:null,&quot;vscale&quot;:200", R"( font-size="20")", "mo") + "no";
    const auto r = run(t, source_of(inner));
    ASSERT_TRUE(r);
    const auto doc = xml::Document::parse(r->source);
    const xml::Node tspan = *first_element(*doc, "tspan");
    EXPECT_EQ(attr(tspan, "font-size"), "40");
    EXPECT_NEAR(number(tspan, "textLength"), advances(U"mo", 20), 1e-3);
    EXPECT_EQ(r->edit.font_factor, 2);
    EXPECT_EQ(r->edit.inline_factor, 0.5f);
    EXPECT_EQ(r->edit.before.at("font-size"), "20");
    // Automatic optical sizing is on by default: the unscaled size is pinned.
    EXPECT_EQ(attr(tspan, "style"), ";font-optical-sizing:none;font-variation-settings:'opsz' 20;");
    // The existing attribute was replaced where it stood.
    EXPECT_NE(r->source.find(R"(<tspan font-size="40" data-tsr-character-scale=)"), std::string::npos) << r->source;

    // Without automatic optical sizing and variations: "normal", after the owner's own style.
    const std::string off = owner(0, 2, "&quot;hscale&quot;:null,&quot;vscale&quot;:200", R"( style="fill:red")", "mo") + "no";
    const auto r2 = run(t, source_of(off, R"( style="font-optical-sizing:none")"));
    ASSERT_TRUE(r2);
    const auto doc2 = xml::Document::parse(r2->source);
    EXPECT_EQ(attr(*first_element(*doc2, "tspan"), "style"), "fill:red;font-optical-sizing:none;font-variation-settings:normal;");
    EXPECT_EQ(r2->edit.before.at("style"), "fill:red");
}

TEST_F(ScalingTest, ScalesAreClampedToOneAndOneThousandPercent) {
    const TypeRun t = make_text("mono");
    struct Case {
        const char* scales;
        float font_factor, inline_factor;
    };
    const Case cases[] = {
        {"&quot;hscale&quot;:0,&quot;vscale&quot;:null", 1, 0.01f},
        {"&quot;hscale&quot;:5000,&quot;vscale&quot;:null", 1, 10},
        {"&quot;hscale&quot;:null,&quot;vscale&quot;:5000", 10, 0.1f},
        {"&quot;hscale&quot;:-3,&quot;vscale&quot;:0.5", 0.01f, 1},
    };
    for (const Case& c : cases) {
        const auto r = run(t, source_of(owner(0, 4, c.scales, "", "mono")));
        ASSERT_TRUE(r) << c.scales;
        EXPECT_FLOAT_EQ(r->edit.font_factor, c.font_factor) << c.scales;
        EXPECT_FLOAT_EQ(r->edit.inline_factor, c.inline_factor) << c.scales;
    }
}

TEST_F(ScalingTest, UprightGlyphsSwapTheRoles) {
    const TypeRun t = make_text("mono");
    // Stored guides mark the characters upright, as vertical text lays them out.
    Guides g;
    g.content = "mono";
    g.root = element("text", {}, {chars(4)});
    for (std::uint64_t i = 0; i < 4; ++i) {
        Position p;
        p.index = i;
        p.upright = true;
        g.positions.push_back(p);
    }
    const std::string guides = R"( data-tsr-glyph-guides=")" + escape_xml(Guides::to_json(g)) + "\"";
    const auto r = run(t, source_of(owner(0, 4, "&quot;hscale&quot;:300,&quot;vscale&quot;:50", "", "mono"), guides));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->edit.font_factor, 3);
    EXPECT_FLOAT_EQ(r->edit.inline_factor, 0.5f / 3);
}

TEST_F(ScalingTest, InconsistentOwnersRefuseTheSource) {
    const TypeRun t = make_text("m\nno");
    const std::string h = "&quot;hscale&quot;:50,&quot;vscale&quot;:null";
    // Only a collapsed line break in the range: no glyph to measure.
    EXPECT_FALSE(apply_character_scales(t, source_of("m" + owner(1, 2, h, "", "\n") + "no"), 0, t.content));
    // Past the text, or an empty range.
    EXPECT_FALSE(apply_character_scales(t, source_of(owner(2, 9, h, "", "mno")), 0, t.content));
    EXPECT_FALSE(apply_character_scales(t, source_of(owner(2, 2, h, "", "mno")), 0, t.content));
    // A range before the laid-out slice.
    EXPECT_FALSE(apply_character_scales(t, source_of(owner(0, 2, h, "", "mno")), 1, "\nno"));
    // A record that does not read.
    EXPECT_FALSE(apply_character_scales(t, source_of(R"(<tspan data-tsr-character-scale="{">m</tspan>no)"), 0, t.content));
}

TEST_F(ScalingTest, SplitterCutsScaledSpansAtChunks) {
    // Every character its own chunk on a second line: x lists start chunks.
    TypeRun t = make_text("mono");
    t.svg_text->root = element("text", {{"font-family", css_quote(font)}, {"font-size", "20"}, {"x", "0"}, {"y", "20"}},
                               {chars(2), element("tspan", {{"x", "0"}, {"y", "50"}}, {chars(2)})});
    const auto layout = layout_type_run(t);
    ASSERT_TRUE(layout);
    const std::vector<CharSpan> pieces = split_span_at_chunks(scaled(1, 4, 80, std::nullopt), layout.get());
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ((std::pair<std::uint64_t, std::uint64_t>(pieces[0].start, pieces[0].end)), (std::pair<std::uint64_t, std::uint64_t>(1, 2)));
    EXPECT_EQ((std::pair<std::uint64_t, std::uint64_t>(pieces[1].start, pieces[1].end)), (std::pair<std::uint64_t, std::uint64_t>(2, 4)));
    EXPECT_EQ(pieces[1].hscale, 80);
    // Without a layout one copy; without scales the span itself.
    EXPECT_EQ(split_span_at_chunks(scaled(1, 4, 80, std::nullopt), nullptr).size(), 1u);
    CharSpan plain;
    plain.start = 0;
    plain.end = 3;
    plain.px = 9;
    const auto same = split_span_at_chunks(plain, layout.get());
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0], plain);
}

TEST_F(ScalingTest, MarkupWriterCutsScaledSpansWithinOneLeaf) {
    // Absolute x for every character: each is its own chunk inside one run of characters.
    TypeRun t = make_text("mono", {{"x", "0 30 60 90"}});
    t.spans = {scaled(0, 3, 50, std::nullopt)};
    const std::string markup = write_text_markup(t, 0, 4);
    for (const auto& [s, e] : {std::pair(0, 1), std::pair(1, 2), std::pair(2, 3)})
        EXPECT_NE(markup.find(escape_xml(character_scale_json(scaled(s, e, 50, std::nullopt)))), std::string::npos) << markup;
    // The source finishes: each owner lies in one chunk and has its edit.
    const auto source = svg_type_source(t);
    ASSERT_TRUE(source);
    const auto doc = xml::Document::parse(*source);
    ASSERT_TRUE(doc);
    const auto record = schema::from_text<Scales>(first_element(*doc, "text")->attribute("data-tsr-character-scales").value());
    ASSERT_TRUE(record);
    ASSERT_EQ(record->edits.size(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(record->edits[i].start, i);
        EXPECT_EQ(record->edits[i].inline_factor, 0.5f);
    }
}

TEST_F(ScalingTest, ScaledTextLaysOutWithScaledAdvancesAndHeights) {
    TypeRun t = make_text("mono");
    t.spans = {scaled(1, 3, 50, 200)};
    const auto source = svg_type_source(t);
    ASSERT_TRUE(source);
    ASSERT_NE(source->find("data-tsr-character-scales"), std::string::npos) << *source;
    const auto layout = layout_svg_type(t, *source, t.content);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->glyphs.size(), 4u);
    const float upem = static_cast<float>(face.get()->units_per_EM);
    // Scaled glyphs: twice as tall (font size 40) and half as wide as at 20 px.
    for (const SvgTypeGlyph& g : layout->glyphs) {
        const bool in_range = g.index == 1 || g.index == 2;
        const float along = std::hypot(g.transform[0], g.transform[1]) * upem;
        const float across = std::hypot(g.transform[2], g.transform[3]) * upem;
        EXPECT_NEAR(along, in_range ? 10 : 20, 1e-3) << g.index;
        EXPECT_NEAR(across, in_range ? 40 : 20, 1e-3) << g.index;
        EXPECT_NEAR(g.px, 20, 1e-4) << g.index;
    }
    // Origins from the font's own advances: the scaled pair takes half its width.
    const float expected_x[] = {0, advance(U'm', 20), advance(U'm', 20) + advance(U'o', 20) / 2,
                                advance(U'm', 20) + advances(U"on", 20) / 2};
    for (const SvgTypeGlyph& g : layout->glyphs) EXPECT_NEAR(g.position.x, expected_x[g.index], 1e-3) << g.index;
    // The character styles read the scales back.
    for (const auto& [offset, run] : layout->runs) {
        const bool in_range = offset == 1 || offset == 2;
        EXPECT_NEAR(*run.hscale, in_range ? 50 : 100, 1e-2) << offset;
        EXPECT_NEAR(*run.vscale, in_range ? 200 : 100, 1e-2) << offset;
        EXPECT_NEAR(*run.px, 20, 1e-4) << offset;
    }
}

TEST_F(ScalingTest, PlainRenderersShowTheVerticalScale) {
    // The ink height of a line of "o" at 20 px, and with the vertical scale, as rsvg draws it.
    auto ink_height = [](const raster::Pixmap& p) {
        std::int64_t top = -1, bottom = -1;
        for (std::uint32_t y = 0; y < p.height(); ++y)
            for (std::uint32_t x = 0; x < p.width(); ++x)
                if (p.pixel(x, y).a > 128) {
                    if (top < 0) top = y;
                    bottom = y;
                }
        return top < 0 ? 0 : bottom - top + 1;
    };
    TypeRun t = make_text("ooo", {{"y", "60"}});
    const auto plain = svg_type_source(t);
    t.spans = {scaled(0, 3, std::nullopt, 250)};
    const auto scaled_source = svg_type_source(t);
    ASSERT_TRUE(plain && scaled_source);
    const auto a = svg::test::oracle(*plain);
    const auto b = svg::test::oracle(*scaled_source);
    if (!a || !b) GTEST_SKIP() << "rsvg-convert is not available";
    const auto ha = ink_height(*a), hb = ink_height(*b);
    ASSERT_GT(ha, 5);
    EXPECT_NEAR(static_cast<double>(hb) / static_cast<double>(ha), 2.5, 0.25) << ha << " " << hb;
}

}  // namespace
}  // namespace tsr::svg_type
