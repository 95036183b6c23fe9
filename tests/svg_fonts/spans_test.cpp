#include "svg_fonts/spans.h"

#include <gtest/gtest.h>

#include "svg/markup.h"
#include "text/composer/compose.h"
#include "text/composer/dejavu_reference.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/stored_records.h"

namespace tsr::svg_fonts {
namespace {

using test_shaping::kSans;
using test_shaping::text_in;

class SpanOutput : public test_shaping::DejaVuTest {
protected:
    SvgFontExport state;
    PaintContext paint;
};

std::string between(const std::string& s, const std::string& key) {
    const auto at = s.find(key + "=\"");
    if (at == std::string::npos) return {};
    const auto from = at + key.size() + 2;
    return s.substr(from, s.find('"', from) - from);
}

TEST_F(SpanOutput, FontAttributesOfASpan) {
    TypeRun t = text_in(kSans, "abc", 0.5f);
    const auto attrs = span_font_attributes(state, t, 0, false, paint);
    ASSERT_TRUE(attrs) << attrs.error();
    ASSERT_EQ(state.faces.size(), 1u);
    const std::string id = face_id(state.faces.begin()->first);
    FeatureSettings features;
    for (const char* tag : {"c2sc", "calt", "clig", "kern", "liga", "smcp", "tnum"})
        features.push_back({{static_cast<std::uint8_t>(tag[0]), static_cast<std::uint8_t>(tag[1]),
                             static_cast<std::uint8_t>(tag[2]), static_cast<std::uint8_t>(tag[3])},
                            std::string_view(tag) == "kern" ? 1u : 0u});
    const std::string css = "font-optical-sizing:none;font-variation-settings:normal;font-feature-settings:" +
                            svg_type::font_feature_settings_value(features) + ";font-kerning:normal;";
    EXPECT_EQ(*attrs, " font-family=\"" + id + "\" font-size=\"1\" font-weight=\"400\" font-style=\"normal\" style=\"" +
                          svg_type::escape_xml(css) + "\"");

    t.kern = false;
    const auto unkerned = span_font_attributes(state, t, 0, false, paint);
    ASSERT_TRUE(unkerned);
    EXPECT_NE(unkerned->find("font-kerning:none;"), std::string::npos);
    EXPECT_EQ(state.faces.size(), 1u);  // the face is embedded once
}

TEST_F(SpanOutput, SpanWithItsOwnFillGetsPaintAttributes) {
    TypeRun t = text_in(kSans, "abc", 12);
    CharSpan red;
    red.start = 0;
    red.end = 3;
    red.fill = HeldFill(Fill{Rgba{255, 0, 0, 255}});
    t.spans = {red};
    const auto attrs = span_font_attributes(state, t, 1, false, paint);
    ASSERT_TRUE(attrs) << attrs.error();
    EXPECT_TRUE(attrs->ends_with("\" fill=\"" + svg::solid_color(Rgba{255, 0, 0, 255}) + "\"")) << *attrs;
}

TEST_F(SpanOutput, MissingFontIsAHardError) {
    const TypeRun t = text_in("tsrtype:0123456789abcdef0123456789abcdef", "abc", 12);
    const auto attrs = span_font_attributes(state, t, 0, false, paint);
    ASSERT_FALSE(attrs);
    EXPECT_EQ(attrs.error(), kSpanFontUnavailable);
}

TEST_F(SpanOutput, HyphenatedLineDropsSoftHyphensAndEndsWithAHyphen) {
    TypeRun t = text_in(kSans, "ex\u00ADam<ple", 20);
    ComposedLine line;
    line.start = 0;
    line.end = 6;  // "ex", soft hyphen, "am<"
    line.baseline = 16;
    line.hyphenated = true;
    line.caret_stops = {{0, 3}, {6, 40}};
    const LineOutput out = line_tspans(state, t, line, 10, 5, paint);
    ASSERT_EQ(out.kind, LineOutput::Kind::Markup) << out.text;
    EXPECT_TRUE(out.text.starts_with("<tspan x=\"13\" y=\"21\" font-family=\"tsr-font-")) << out.text;
    EXPECT_TRUE(out.text.ends_with(">exam&lt;-</tspan>")) << out.text;
    EXPECT_EQ(out.text.find("\xC2\xAD"), std::string::npos);
}

TEST_F(SpanOutput, SpansStartAtTheNearestCaretStop) {
    TypeRun t = text_in(kSans, "abcdef", 20);
    CharSpan bold;
    bold.start = 3;
    bold.end = 6;
    bold.baseline_shift = 4;
    t.spans = {bold};
    const ComposedLayout layout = composer::compose_text(t);
    ASSERT_FALSE(layout->empty());
    const ComposedLine& line = layout->front();
    const LineOutput out = line_tspans(state, t, line, 0, 0, paint);
    ASSERT_EQ(out.kind, LineOutput::Kind::Markup) << out.text;
    float x3 = 0;
    for (const CaretStop& c : line.caret_stops)
        if (c.char_index == 3) x3 = c.x;
    const auto second = out.text.find("<tspan", 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(between(out.text.substr(second), "x"), svg::num(x3));
    EXPECT_EQ(between(out.text.substr(second), "y"), svg::num(line.baseline - 4));
    EXPECT_NE(out.text.find(">abc</tspan>"), std::string::npos);
    EXPECT_NE(out.text.find(">def</tspan>"), std::string::npos);
}

TEST_F(SpanOutput, ScaledClustersGetATextLength) {
    struct Case {
        float hscale;
        float vscale;
        std::string size;
    } cases[] = {{150, 100, "20"}, {100, 150, "30"}};
    for (const Case& c : cases) {
        TypeRun t = text_in(kSans, "ab", 20);
        CharSpan s;
        s.start = 0;
        s.end = 2;
        s.hscale = c.hscale;
        s.vscale = c.vscale;
        t.spans = {s};
        const ComposedLayout layout = composer::compose_text(t);
        const LineOutput out = line_tspans(state, t, layout->front(), 0, 0, paint);
        ASSERT_EQ(out.kind, LineOutput::Kind::Markup) << out.text;
        EXPECT_EQ(between(out.text, "font-size"), c.size);
        EXPECT_NE(out.text.find("lengthAdjust=\"spacingAndGlyphs\""), std::string::npos) << out.text;
        // One tspan per cluster, each over its glyph.
        const auto second = out.text.find("<tspan", 1);
        ASSERT_NE(second, std::string::npos);
        EXPECT_EQ(between(out.text.substr(second), "x"), svg::num(layout->front().glyphs[1].x));
        EXPECT_TRUE(between(out.text, "textLength") != "");
    }
}

TEST_F(SpanOutput, ClustersThatShapeDifferentlyAreOutlined) {
    TypeRun t = text_in(kSans, "ab", 20);
    t.manual_kern[1] = 50;  // forces cluster output
    const ComposedLayout layout = composer::compose_text(t);
    ComposedLine line = layout->front();
    ASSERT_EQ(line.glyphs.size(), 2u);
    ASSERT_EQ(line_tspans(state, t, line, 0, 0, paint).kind, LineOutput::Kind::Markup);

    ComposedLine other = line;
    other.glyphs[1].glyph_id = static_cast<std::uint16_t>(other.glyphs[1].glyph_id + 1);
    const LineOutput glyphs = line_tspans(state, t, other, 0, 0, paint);
    EXPECT_EQ(glyphs.kind, LineOutput::Kind::Outline);
    EXPECT_EQ(glyphs.text, kContextGlyphs);

}

TEST_F(SpanOutput, JoiningScriptsWrittenByClusterAreOutlined) {
    TypeRun t = text_in(kSans, "\u0633\u0644\u0627\u0645", 20);  // letters that join inside the word
    t.manual_kern[1] = 20;
    const LineOutput out = line_tspans(state, t, composer::compose_text(t)->front(), 0, 0, paint);
    EXPECT_EQ(out.kind, LineOutput::Kind::Outline) << out.text;
    EXPECT_EQ(out.text, kContextGlyphs);
}

TEST_F(SpanOutput, MarksKeepTheirPositionWithinATolerance) {
    TypeRun t = text_in(kSans, "q\u0301x", 20);
    t.manual_kern[2] = 50;  // forces cluster output
    const ComposedLine line = composer::compose_text(t)->front();
    if (line.glyphs.size() != 3 || line.glyphs[0].char_index != line.glyphs[1].char_index)
        GTEST_SKIP() << "the base and its mark did not shape as one cluster of two glyphs";
    struct Case {
        float drift;
        LineOutput::Kind kind;
    } cases[] = {{0.0f, LineOutput::Kind::Markup}, {0.005f, LineOutput::Kind::Markup}, {0.05f, LineOutput::Kind::Outline}};
    for (const Case& c : cases) {
        ComposedLine moved = line;
        moved.glyphs[1].x += c.drift;
        const LineOutput out = line_tspans(state, t, moved, 0, 0, paint);
        EXPECT_EQ(out.kind, c.kind) << c.drift << " " << out.text;
        if (c.kind == LineOutput::Kind::Outline) EXPECT_EQ(out.text, kContextPositions);
    }
}

}  // namespace
}  // namespace tsr::svg_fonts
