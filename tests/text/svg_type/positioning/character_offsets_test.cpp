// The character offset pass: manual and optical kerning and line spacing written as dx/dy
// lists on the source's text element, with the record of what was generated.
#include <gtest/gtest.h>

#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/line_spacing/svg_type_text.h"
#include "text/svg_type/positioning/character_offsets.h"
#include "text/svg_type/stored_records.h"
#include "xml/xml.h"

namespace tsr::svg_type {
namespace {

using testing::Line;

Leading auto_leading(float percent) { return Leading{std::variant<float, float>(std::in_place_index<0>, percent)}; }
Leading fixed_leading(float px) { return Leading{std::variant<float, float>(std::in_place_index<1>, px)}; }

CharSpan span(std::uint64_t start, std::uint64_t end) {
    CharSpan s;
    s.start = start;
    s.end = end;
    s.kerning = KerningMode::Metrics;
    return s;
}
CharSpan span(std::uint64_t start, std::uint64_t end, Leading leading) {
    CharSpan s = span(start, end);
    s.leading = leading;
    return s;
}

// The attributes of the first text element of a source.
std::map<std::string, std::string> text_attributes(const std::string& source) {
    std::map<std::string, std::string> out;
    auto doc = xml::Document::parse(source);
    EXPECT_TRUE(doc) << source;
    if (!doc) return out;
    for (const xml::Node n : doc->nodes())
        if (n.is_element() && n.local_name() == "text") {
            for (const xml::Attribute a : n.attributes()) out[std::string(a.qualified_name())] = std::string(a.value());
            break;
        }
    return out;
}

std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class CharacterOffsetsTest : public testing::SvgTypeTextTest {
protected:
    // The source of the text laid out as written (before any offsets).
    std::string plain_source(const TypeRun& t) {
        TypeRun plain = t;
        plain.spans.clear();
        plain.manual_kern.clear();
        plain.leading = 0;
        return svg_type_source(plain).value();
    }
};

TEST_F(CharacterOffsetsTest, NothingToDoGivesTheSourceBack) {
    TypeRun t = lines_text({{0, 20, "ab"}, {0, 50, "cd"}});
    const std::string source = plain_source(t);
    EXPECT_EQ(apply_character_offsets(t, source, 0, t.content), source);
    // Leading comes from spans only: a text without spans gets no line spacing.
    t.leading = 24;
    EXPECT_EQ(apply_character_offsets(t, source, 0, t.content), source);
    // 0.5 is not a default leading.
    t.leading = 0.5f;
    t.spans = {span(0, 4)};
    EXPECT_EQ(apply_character_offsets(t, source, 0, t.content), source);
}

TEST_F(CharacterOffsetsTest, ManualKernsReplaceTheInlineOffsetAndMoveTheGlyphs) {
    TypeRun t = lines_text({{0, 20, "AVAV"}}, 20);
    const auto plain = layout_type_run(t);
    ASSERT_TRUE(plain);
    t.manual_kern = {{0, 100}, {2, -50}, {9, 30}};
    const auto source = svg_type_source(t);
    ASSERT_TRUE(source);
    const auto attributes = text_attributes(*source);
    // Character 0 has nothing before it; -50/1000 of 20 px is -1.
    EXPECT_EQ(attributes.at("dx"), "0 0 -1 0");
    EXPECT_EQ(attributes.at("dy"), "0 0 0 0");
    EXPECT_FALSE(attributes.contains("data-tsr-character-offsets")) << "no generated ranges";
    const auto kerned = layout_type_run(t);
    ASSERT_TRUE(kerned);
    const float expected_x[] = {0, 0, -1, -1};
    for (std::uint64_t i = 0; i < 4; ++i) {
        const SvgTypeGlyph* before = glyph_at(*plain, i);
        const SvgTypeGlyph* after = glyph_at(*kerned, i);
        ASSERT_TRUE(before && after);
        EXPECT_NEAR(after->position.x, before->position.x + expected_x[i], 1e-4) << i;
        EXPECT_EQ(after->position.y, before->position.y);
    }
}

TEST_F(CharacterOffsetsTest, ARangeKernsItsFirstCharacter) {
    TypeRun t = lines_text({{0, 20, "AVAV"}}, 20);
    t.manual_kern = {{0, 50}, {2, 100}};
    // The range "AV" from character 2, laid out from its own source.
    const TypeRun range = lines_text({{0, 20, "AV"}}, 20);
    const auto result = apply_character_offsets(t, plain_source(range), 2, "AV");
    ASSERT_TRUE(result);
    EXPECT_EQ(text_attributes(*result).at("dx"), "2 0");
}

TEST_F(CharacterOffsetsTest, OldOffsetsLeaveAndAuthoredOnesAreKept) {
    TypeRun t = lines_text({{0, 20, "abc", {{"dx", "0 5 7"}, {"dy", "0 0 3"}}}});
    t.manual_kern = {{1, 100}};
    const std::string source = plain_source(t);
    ASSERT_EQ(occurrences(source, " dx=\""), 1u);
    const auto result = apply_character_offsets(t, source, 0, t.content);
    ASSERT_TRUE(result);
    EXPECT_EQ(occurrences(*result, " dx=\""), 1u);
    EXPECT_EQ(occurrences(*result, " dy=\""), 1u);
    const auto attributes = text_attributes(*result);
    // The kern replaces the authored 5 (0.1 em of 10 px); the others stay as laid out.
    EXPECT_EQ(attributes.at("dx"), "0 1 7");
    EXPECT_EQ(attributes.at("dy"), "0 0 3");
}

TEST_F(CharacterOffsetsTest, LineSpacingMovesLinesAndIsRecorded) {
    TypeRun t = lines_text({{0, 20, "ab"}, {0, 50, "cd"}, {0, 80, "ef"}});
    const auto plain = layout_type_run(t);
    ASSERT_TRUE(plain);
    t.spans = {span(0, 6, auto_leading(120))};
    const auto source = svg_type_source(t);
    ASSERT_TRUE(source);
    const auto attributes = text_attributes(*source);
    EXPECT_EQ(attributes.at("dy"), "0 0 -18 0 -36 0");
    EXPECT_EQ(attributes.at("data-tsr-character-offsets"),
              R"({"version":1,"length":6,"dx":[0.0,0.0,0.0,0.0,0.0,0.0],"dy":[0.0,0.0,0.0,0.0,0.0,0.0],)"
              R"("optical":[],"leading":[[0,6,{"Auto":120.0}]]})");
    EXPECT_NE(source->find("data-tsr-character-offsets=\"{&quot;version&quot;:1,"), std::string::npos);
    const auto spaced = layout_type_run(t);
    ASSERT_TRUE(spaced);
    const float baselines[] = {20, 20, 32, 32, 44, 44};
    for (std::uint64_t i = 0; i < 6; ++i) {
        const SvgTypeGlyph* before = glyph_at(*plain, i);
        const SvgTypeGlyph* after = glyph_at(*spaced, i);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(after->position.y, baselines[i]) << i;
        EXPECT_EQ(after->position.x, before->position.x) << i;
    }
}

TEST_F(CharacterOffsetsTest, SpansWithoutLeadingTakeTheTextDefault) {
    TypeRun t = lines_text({{0, 20, "ab"}, {0, 50, "cd"}, {0, 80, "ef"}});
    t.spans = {span(0, 2, auto_leading(120))};
    t.leading = 0.51f;
    const auto source = svg_type_source(t);
    ASSERT_TRUE(source);
    const std::string record = text_attributes(*source).at("data-tsr-character-offsets");
    EXPECT_NE(record.find(R"("optical":[],"leading":[[0,2,{"Auto":120.0}],[2,6,{"Fixed":0.51}]]})"), std::string::npos)
        << record;
    // 12 px, then at least 1 px.
    EXPECT_EQ(text_attributes(*source).at("dy"), "0 0 -18 0 -47 0");
}

TEST_F(CharacterOffsetsTest, FlowedTextKeepsLineStartsAndItsLines) {
    TypeRun t = lines_text({{0, 20, "ab"}, {0, 50, "cd"}});
    const std::string source = plain_source(t);
    t.svg_text->flow = Flow{0, 0, 200, 100, 30};
    t.spans = {span(0, 4, fixed_leading(12))};
    t.manual_kern = {{2, 100}, {3, 100}};
    const auto result = apply_character_offsets(t, source, 0, t.content);
    ASSERT_TRUE(result);
    const auto attributes = text_attributes(*result);
    EXPECT_EQ(attributes.at("dx"), "0 0 0 1");
    EXPECT_EQ(attributes.at("dy"), "0 0 0 0");
    EXPECT_NE(attributes.at("data-tsr-character-offsets").find(R"("leading":[[0,4,{"Fixed":12.0}]])"), std::string::npos);
}

TEST_F(CharacterOffsetsTest, OpticalKerningIsAddedButNotRecordedAsAuthored) {
    TypeRun t = lines_text({{0, 50, "AV"}}, 20);
    CharSpan optical = span(0, 2);
    optical.kerning = KerningMode::Optical;
    t.spans = {optical};
    const auto source = svg_type_source(t);
    ASSERT_TRUE(source);
    const auto attributes = text_attributes(*source);
    EXPECT_EQ(attributes.at("data-tsr-character-offsets"),
              R"({"version":1,"length":2,"dx":[0.0,0.0],"dy":[0.0,0.0],"optical":[[0,2]]})");
    const std::string dx = attributes.at("dx");
    ASSERT_TRUE(dx.starts_with("0 -")) << dx;
    const float kern = std::stof(dx.substr(2));
    EXPECT_GE(kern, -3.0f);  // at most 0.15 em
}

TEST_F(CharacterOffsetsTest, TheListsGoInsideTheStartTag) {
    TypeRun t = lines_text({{0, 20, "ab"}});
    t.manual_kern = {{1, 100}};
    // A ">" inside a value, and an empty element: the lists still land in the start tag.
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg">)";
    const std::string font_attributes = "font-family=\"" + escape_xml(css_quote(font)) + "\" font-size=\"10\"";
    const auto with_value = apply_character_offsets(t, svg + "<text " + font_attributes + " data-note=\"a>b\">ab</text></svg>", 0, t.content);
    ASSERT_TRUE(with_value);
    EXPECT_NE(with_value->find(R"( data-note="a>b" dx="0 1" dy="0 0">ab</text>)"), std::string::npos) << *with_value;
    const auto empty = apply_character_offsets(t, svg + "<text " + font_attributes + "/></svg>", 0, t.content);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(xml::Document::parse(*empty)) << *empty;
    EXPECT_NE(empty->find(R"( dx="" dy=""/>)"), std::string::npos) << *empty;
}

TEST_F(CharacterOffsetsTest, SourcesThatCannotBeRewrittenGiveNone) {
    TypeRun t = lines_text({{0, 20, "ab"}});
    t.manual_kern = {{1, 100}};
    EXPECT_FALSE(apply_character_offsets(t, "<svg", 0, t.content));
    EXPECT_FALSE(apply_character_offsets(t, R"(<svg xmlns="http://www.w3.org/2000/svg"><g/></svg>)", 0, t.content));
}

}  // namespace
}  // namespace tsr::svg_type
