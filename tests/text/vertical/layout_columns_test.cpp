#include <gtest/gtest.h>

#include <vector>

#include "text/composer/compose.h"
#include "text/composer/dejavu_reference.h"
#include "text/vertical/layout_columns.h"

using namespace tsr;
using vertical::CharClass;

namespace {

TypeRun text_of(std::string content, float px = 20) {
    TypeRun t;
    t.content = std::move(content);
    t.px = px;
    t.origin = {100, 50};
    return t;
}

ComposedGlyph glyph(std::uint64_t ci, float x, float advance, bool space = false) {
    ComposedGlyph g;
    g.char_index = ci;
    g.x = x;
    g.advance = advance;
    g.glyph_id = static_cast<std::uint16_t>(ci + 1);
    g.is_space = space;
    return g;
}

ComposedLine line_of(std::vector<ComposedGlyph> glyphs, std::uint64_t paragraph_start = 0) {
    ComposedLine l;
    l.glyphs = std::move(glyphs);
    l.paragraph_start = paragraph_start;
    return l;
}

// The composer's limits for a text at (100, 50): first centre line on the origin's x.
vertical::ColumnLimits limits_for(const TypeRun& t, std::optional<float> wrap = std::nullopt) {
    vertical::ColumnLimits l;
    l.wrap = wrap.has_value();
    l.origin_x = t.origin.x;
    l.origin_y = t.origin.y;
    l.pitch = t.px;
    l.top_y = t.origin.y;
    l.bottom_y = t.origin.y + wrap.value_or(0);
    l.right_edge = t.origin.x + t.px / 2;
    l.left_limit = -1e9f;
    return l;
}

TEST(VerticalText, CharacterClasses) {
    struct Case {
        const char* content;
        std::vector<CharClass> classes;
    };
    const auto S = CharClass::Sideways, U = CharClass::Upright, H = CharClass::HorizontalInVertical;
    const std::vector<Case> cases = {
        {"2024\xE5\xB9\xB4", {S, S, S, S, U}},
        {"24\xE5\xB9\xB4", {H, H, U}},
        {"7x123", {S, S, H, H, H}},
        {"\xC3\x97\xC3\xB7\xC2\xA7\xC2\xB0\xC2\xB6\xC2\xB7", {U, U, U, U, U, U}},
        {"\xE2\x80\xA0\xE2\x80\xA1\xE2\x80\xA2", {U, U, U}},
        {"\xC3\xA9\xCE\xB1" "a\xE2\x82\xAC", {S, S, S, S}},
        {"\xED\x95\x9C\xEF\xBC\x81", {U, U}},  // Hangul, full-width exclamation mark
    };
    for (const Case& c : cases) EXPECT_EQ(vertical::character_classes(text_of(c.content)), c.classes) << c.content;
}

TEST(VerticalText, DigitPairsShareOneUprightEmAndIdeographsAdvanceOneEm) {
    TypeRun t = text_of("24\xE5\xB9\xB4");
    const std::vector<ComposedLine> lines = {line_of({glyph(0, 0, 12), glyph(1, 12, 12), glyph(2, 24, 20)})};
    const auto out = vertical::layout_columns(t, lines, limits_for(t));
    EXPECT_EQ(out.overflow, 0);
    ASSERT_EQ(out.columns.size(), 1u);
    const VerticalColumn& c = out.columns[0];
    EXPECT_EQ(c.x, 0.0f);
    ASSERT_EQ(c.glyphs.size(), 3u);
    // The two digits are 24 wide together: squeezed by 20 / 24 into one em, side by side.
    const float k = 20.0f / 24.0f;
    EXPECT_FLOAT_EQ(c.glyphs[0].x, -10 + 6 * k);
    EXPECT_FLOAT_EQ(c.glyphs[1].x, -10 + 18 * k);
    EXPECT_FLOAT_EQ(c.glyphs[0].hscale, k);
    EXPECT_FLOAT_EQ(c.glyphs[0].y, 10);
    EXPECT_FLOAT_EQ(c.glyphs[0].advance, 20);
    EXPECT_FLOAT_EQ(c.glyphs[1].advance, 0);
    EXPECT_EQ(c.glyphs[0].orientation, 1);
    // The ideograph stands upright in the next em.
    EXPECT_FLOAT_EQ(c.glyphs[2].x, 0);
    EXPECT_FLOAT_EQ(c.glyphs[2].y, 30);
    EXPECT_EQ(c.glyphs[2].orientation, 1);
    EXPECT_EQ(c.caret_stops, (std::vector<CaretStop>{{0, 0}, {2, 20}, {3, 40}}));
    EXPECT_EQ(c.start, 0u);
    EXPECT_EQ(c.end, 3u);
    EXPECT_FLOAT_EQ(c.length, 40);
}

TEST(VerticalText, SidewaysGlyphsAdvanceByTheirWidthAndTrackingWidensUprightOnes) {
    TypeRun t = text_of("ab\xE5\xB9\xB4\xEF\xBF\xBC");
    CharSpan tracked;
    tracked.start = 2;
    tracked.end = 3;
    tracked.tracking = 100;  // a tenth of an em
    t.spans = {tracked};
    t.inlines = {InlineSymbol{3, 1, 1, 0}};
    // A gap of 3 before "b" (kerning, spacing) is kept.
    const std::vector<ComposedLine> lines = {
        line_of({glyph(0, 0, 11), glyph(1, 14, 12), glyph(2, 26, 22), glyph(3, 48, 7)})};
    const auto out = vertical::layout_columns(t, lines, limits_for(t));
    const VerticalColumn& c = out.columns[0];
    ASSERT_EQ(c.glyphs.size(), 4u);
    EXPECT_EQ(c.glyphs[0].orientation, 2);
    EXPECT_FLOAT_EQ(c.glyphs[0].advance, 11);
    EXPECT_FLOAT_EQ(c.glyphs[0].y, 5.5f);
    EXPECT_FLOAT_EQ(c.glyphs[1].y, 11 + 3 + 6);
    EXPECT_FLOAT_EQ(c.glyphs[2].advance, 22);  // one em plus a tenth
    EXPECT_EQ(c.glyphs[2].orientation, 1);
    // The inline object's slot is one em although its character is turned sideways.
    EXPECT_FLOAT_EQ(c.glyphs[3].advance, 20);
    EXPECT_EQ(c.glyphs[3].orientation, 2);
    EXPECT_FLOAT_EQ(c.length, 11 + 3 + 12 + 22 + 20);
}

TEST(VerticalText, ColumnsWrapAtTheBottomAndStopAtTheLeftLimit) {
    TypeRun t = text_of("\xE5\xB9\xB4\xE5\xB9\xB4\xE5\xB9\xB4");
    const std::vector<ComposedLine> lines = {line_of({glyph(0, 0, 20), glyph(1, 20, 20), glyph(2, 40, 20)}, 0)};
    const auto wrapped = vertical::layout_columns(t, lines, limits_for(t, 45.0f));
    EXPECT_EQ(wrapped.overflow, 0);
    ASSERT_EQ(wrapped.columns.size(), 2u);
    EXPECT_EQ(wrapped.columns[0].end, 2u);
    EXPECT_FLOAT_EQ(wrapped.columns[0].length, 40);
    const VerticalColumn& second = wrapped.columns[1];
    EXPECT_FLOAT_EQ(second.x, -20);
    EXPECT_EQ(second.start, 2u);
    EXPECT_EQ(second.caret_stops.front(), (CaretStop{2, 0}));
    EXPECT_FLOAT_EQ(second.glyphs[0].y, 10);

    // A left limit that leaves room for one column: the rest is reported as overflow.
    vertical::ColumnLimits stop = limits_for(t, 45.0f);
    stop.stop_at_left_limit = true;
    stop.left_limit = 95;
    const auto stopped = vertical::layout_columns(t, lines, stop);
    EXPECT_EQ(stopped.overflow, 1);
    ASSERT_EQ(stopped.columns.size(), 1u);
    EXPECT_EQ(stopped.columns[0].end, 2u);

    // Continuing from a start character skips what earlier frames placed.
    vertical::ColumnLimits rest = limits_for(t, 45.0f);
    rest.start = 2;
    const auto continued = vertical::layout_columns(t, lines, rest);
    ASSERT_EQ(continued.columns.size(), 1u);
    EXPECT_EQ(continued.columns[0].start, 2u);
    EXPECT_EQ(continued.overflow, 0);
}

TEST(VerticalText, ParagraphsBeginColumnsAndEmptyTextGivesOneStop) {
    TypeRun t = text_of("\xE5\xB9\xB4\n\n\xE5\xB9\xB4");
    const std::vector<ComposedLine> lines = {line_of({glyph(0, 0, 20)}, 0), line_of({}, 2),
                                             line_of({glyph(3, 0, 20)}, 3)};
    const auto out = vertical::layout_columns(t, lines, limits_for(t));
    ASSERT_EQ(out.columns.size(), 2u);
    EXPECT_EQ(out.columns[1].paragraph_start, 3u);
    EXPECT_FLOAT_EQ(out.columns[1].x, -20);

    const TypeRun empty = text_of("");
    const auto none = vertical::layout_columns(empty, {line_of({})}, limits_for(empty));
    ASSERT_EQ(none.columns.size(), 1u);
    EXPECT_EQ(none.columns[0].caret_stops, (std::vector<CaretStop>{{0, 0}}));
    EXPECT_TRUE(none.columns[0].glyphs.empty());
    EXPECT_EQ(none.overflow, 0);
}

TEST(VerticalText, TheComposerTurnsColumnsIntoLines) {
    if (!test_shaping::have_dejavu()) GTEST_SKIP() << "DejaVu fonts are not installed";
    TypeRun t = text_of("24ab\ncd", 12);
    t.font = test_shaping::kSans;
    t.vertical = true;
    const auto layout = composer::compose_text(t);
    ASSERT_EQ(layout->size(), 2u);
    const ComposedLine& first = (*layout)[0];
    EXPECT_EQ(first.text, "24ab");
    EXPECT_EQ(first.offset, 0.0f);
    EXPECT_EQ((*layout)[1].offset, -12.0f);
    EXPECT_EQ((*layout)[1].text, "cd");
    EXPECT_EQ((*layout)[1].start, 5u);
    EXPECT_FLOAT_EQ(first.width, 12);
    EXPECT_FALSE(first.paragraph_end);
    EXPECT_TRUE((*layout)[1].paragraph_end);
    EXPECT_EQ(first.glyphs[0].orientation, 1);  // the digit pair
    EXPECT_EQ(first.glyphs[2].orientation, 2);  // Latin turned sideways
    EXPECT_FLOAT_EQ(first.height, first.caret_stops.back().x);

    // Empty vertical text: one empty line with a stop at 0.
    TypeRun empty = t;
    empty.content.clear();
    const auto none = composer::compose_text(empty);
    ASSERT_EQ(none->size(), 1u);
    EXPECT_EQ((*none)[0].caret_stops, (std::vector<CaretStop>{{0, 0}}));
    EXPECT_TRUE((*none)[0].paragraph_end);
}

}  // namespace
