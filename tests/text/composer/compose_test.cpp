#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/test_font.h"
#include "text/composer/compose.h"
#include "text/composer/dejavu_reference.h"
#include "typography/font_registry.h"

using namespace tsr;
using namespace tsr::test_shaping;

namespace {

const std::string kNoFont = "tsrtype:00000000000000000000000000000000";

TypeRun text_in(const std::string& font, std::string content, float px) {
    TypeRun t;
    t.font = font;
    t.content = std::move(content);
    t.px = px;
    t.kern = false;  // plain advances, so expected widths follow from the hmtx table
    return t;
}

// The width of a run of characters at `px` from the font's own advances.
float width_of(const Reference& ref, std::u32string_view chars, float px) {
    float w = 0;
    for (char32_t c : chars) w += ref.advance(c) * px / ref.upem();
    return w;
}

Leading fixed(float v) { return Leading{std::variant<float, float>(std::in_place_index<1>, v)}; }
Leading automatic(float p) { return Leading{std::variant<float, float>(std::in_place_index<0>, p)}; }

class Compose : public DejaVuTest {};

TEST_F(Compose, ParagraphsSplitAtLineFeedsAndStackByHeight) {
    struct Line {
        std::string text;
        std::uint64_t start, end, paragraph_start;
    };
    struct Case {
        const char* content;
        std::vector<Line> lines;
    };
    const std::vector<Case> cases = {
        {"", {{"", 0, 0, 0}}},
        {"ab\n", {{"ab", 0, 2, 0}, {"", 3, 3, 3}}},
        {"ab\nc", {{"ab", 0, 2, 0}, {"c", 3, 4, 3}}},
        {"\xC3\xA9t\xC3\xA9\n\nx", {{"\xC3\xA9t\xC3\xA9", 0, 3, 0}, {"", 4, 4, 4}, {"x", 5, 6, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const TypeRun t = text_in(kSans, c.content, 20);
        const auto layout = composer::compose_text(t);
        ASSERT_EQ(layout->size(), c.lines.size());
        float baseline = 0;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const ComposedLine& l = (*layout)[i];
            EXPECT_EQ(l.text, c.lines[i].text);
            EXPECT_EQ(l.start, c.lines[i].start);
            EXPECT_EQ(l.end, c.lines[i].end);
            EXPECT_EQ(l.paragraph_start, c.lines[i].paragraph_start);
            EXPECT_TRUE(l.paragraph_end);
            // Automatic leading: 120 % of 20 px, empty lines included.
            EXPECT_FLOAT_EQ(l.height, 24.0f);
            if (i > 0) baseline += l.height;
            EXPECT_FLOAT_EQ(l.baseline, baseline);
            for (const ComposedGlyph& g : l.glyphs) EXPECT_FLOAT_EQ(g.y, baseline);
        }
    }
    // The empty text: one line with one caret stop at its offset.
    const auto empty = composer::compose_text(text_in(kSans, "", 20));
    ASSERT_EQ((*empty)[0].caret_stops.size(), 1u);
    EXPECT_EQ((*empty)[0].caret_stops[0], (CaretStop{0, 0.0f}));
    EXPECT_TRUE((*empty)[0].glyphs.empty());
}

TEST_F(Compose, AlignmentShiftsTheLineByItsFreeSpace) {
    Reference ref(kSans);
    const float natural = width_of(ref, U"Hello", 20);
    struct Case {
        const char* name;
        TextAlign align;
        std::optional<float> wrap;
        float offset;
    };
    const std::vector<Case> cases = {
        {"start", {text_align::Start{}}, std::nullopt, 0},
        {"center without wrap", {text_align::Center{}}, std::nullopt, -natural / 2},
        {"end without wrap", {text_align::End{}}, std::nullopt, -natural},
        {"justify without wrap is start", {text_align::Justify{LastLineAlign::End}}, std::nullopt, 0},
        {"center in 300", {text_align::Center{}}, 300.0f, (300 - natural) / 2},
        {"end in 300", {text_align::End{}}, 300.0f, 300 - natural},
        {"justified last line takes its own alignment", {text_align::Justify{LastLineAlign::Center}}, 300.0f,
         (300 - natural) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeRun t = text_in(kSans, "Hello", 20);
        t.align = c.align;
        t.wrap_width = c.wrap;
        const auto layout = composer::compose_text(t);
        ASSERT_EQ(layout->size(), 1u);
        const ComposedLine& l = (*layout)[0];
        EXPECT_NEAR(l.natural_width, natural, 1e-3f);
        EXPECT_NEAR(l.width, natural, 1e-3f);
        EXPECT_NEAR(l.offset, c.offset, 1e-3f);
        EXPECT_NEAR(l.glyphs[0].x, c.offset, 1e-3f);
        // Caret stops: one per character, then the line's end at the right edge.
        ASSERT_EQ(l.caret_stops.size(), 6u);
        EXPECT_NEAR(l.caret_stops[1].x, c.offset + width_of(ref, U"H", 20), 1e-3f);
        EXPECT_EQ(l.caret_stops[5].char_index, 5u);
        EXPECT_NEAR(l.caret_stops[5].x, c.offset + natural, 1e-3f);
    }
}

TEST_F(Compose, JustifiedLinesStretchTheirSpacesToTheWrapWidth) {
    Reference ref(kSans);
    const float px = 20;
    const float space = width_of(ref, U" ", px);
    // Wide enough for "aaa bbb" but not for "aaa bbb ccc".
    const float wrap = width_of(ref, U"aaa bbb c", px);
    TypeRun t = text_in(kSans, "aaa bbb ccc ddd eee", px);
    t.wrap_width = wrap;
    t.align = TextAlign{text_align::Justify{LastLineAlign::Start}};
    const auto layout = composer::compose_text(t);
    ASSERT_GE(layout->size(), 2u);
    for (std::size_t i = 0; i < layout->size(); ++i) {
        const ComposedLine& l = (*layout)[i];
        SCOPED_TRACE(l.text);
        EXPECT_EQ(l.offset, 0.0f);
        const bool last = i + 1 == layout->size();
        // The spaces before the last word; the trailing space is not stretched.
        std::u32string ink;
        for (char ch : l.text) ink += static_cast<char32_t>(ch);
        while (!ink.empty() && ink.back() == U' ') ink.pop_back();
        const auto inner = static_cast<std::size_t>(std::count(ink.begin(), ink.end(), U' '));
        const float natural = width_of(ref, ink, px);
        EXPECT_NEAR(l.natural_width, natural, 1e-3f);
        if (last) {
            EXPECT_NEAR(l.width, natural, 1e-3f);
        } else {
            // Word spacing may grow to 133 % of the spaces; letter spacing has no room.
            const float s = space * static_cast<float>(inner);
            const float expected = natural + std::clamp(wrap - natural, -0.2f * s, 0.33f * s);
            EXPECT_NEAR(l.width, expected, 2e-3f);
            EXPECT_GT(l.width, l.natural_width);
            // The word after the first space moved by that space's share of the extra.
            const float share = (expected - natural) / static_cast<float>(inner);
            EXPECT_NEAR(l.glyphs[4].x, width_of(ref, ink.substr(0, 4), px) + share, 2e-3f);
            EXPECT_NEAR(l.glyphs[3].advance, space + share, 2e-3f);
        }
    }
}

TEST_F(Compose, LetterSpacingTakesWhatWordSpacingLeaves) {
    Reference ref(kSans);
    const float px = 10;
    TypeRun t = text_in(kSans, "ab cd efghijklmnop", px);
    const float natural = width_of(ref, U"ab cd", px);
    t.wrap_width = natural + 20;
    ParagraphStyle p;
    p.align = TextAlign{text_align::Justify{LastLineAlign::Start}};
    p.word_spacing = {100, 100, 100};  // no room in the spaces
    p.letter_spacing = {0, 0, 50};     // up to 5 px per gap
    t.paragraphs = {p};
    const auto layout = composer::compose_text(t);
    ASSERT_EQ(layout->size(), 2u);
    const ComposedLine& l = (*layout)[0];
    ASSERT_EQ(l.text, "ab cd ");
    // Four gaps up to "d": 20 / 4 = 5 each, within the range; "d" itself gets none.
    EXPECT_NEAR(l.width, natural + 20, 1e-3f);
    EXPECT_NEAR(l.glyphs[1].x, width_of(ref, U"a", px) + 5, 1e-3f);
    EXPECT_NEAR(l.glyphs[4].x, width_of(ref, U"ab c", px) + 20, 1e-3f);
    // A record whose letter-spacing minimum exceeds its maximum justifies nothing further.
    t.paragraphs[0].letter_spacing = {10, 0, 5};
    const auto odd = composer::compose_text(t);
    EXPECT_NEAR((*odd)[0].width, natural, 1e-3f);
}

TEST_F(Compose, KeepAllAndUnwrappedParagraphsStayOnOneLine) {
    TypeRun t = text_in(kSans, "one two three four five six", 20);
    t.wrap_width = 50;
    EXPECT_GT(composer::compose_text(t)->size(), 1u);
    ParagraphStyle keep;
    keep.break_mode = BreakMode::KeepAll;
    t.paragraphs = {keep};
    const auto layout = composer::compose_text(t);
    ASSERT_EQ(layout->size(), 1u);
    EXPECT_EQ((*layout)[0].end, 27u);
}

TEST_F(Compose, WrappedLinesCoverTheParagraphWithoutGaps) {
    TypeRun t = text_in(kSans, "alpha beta gamma delta\nepsilon", 20);
    t.wrap_width = 120;
    const auto layout = composer::compose_text(t);
    ASSERT_GE(layout->size(), 3u);
    std::uint64_t expected_start = 0;
    for (std::size_t i = 0; i < layout->size(); ++i) {
        const ComposedLine& l = (*layout)[i];
        EXPECT_EQ(l.start, expected_start) << i;
        EXPECT_LE(l.width, 120.01f);
        for (const ComposedGlyph& g : l.glyphs) {
            EXPECT_GE(g.char_index, l.start);
            EXPECT_LT(g.char_index, l.end);
        }
        EXPECT_EQ(l.caret_stops.front().char_index, l.start);
        EXPECT_EQ(l.caret_stops.back().char_index, l.end);
        expected_start = l.paragraph_end ? l.end + 1 : l.end;
    }
    EXPECT_EQ(layout->back().start, 23u);
    EXPECT_EQ(layout->back().paragraph_start, 23u);
    EXPECT_TRUE((*layout)[layout->size() - 2].paragraph_end);
    EXPECT_FALSE((*layout)[0].paragraph_end);
}

TEST_F(Compose, LineHeightsFollowTheCharactersLeading) {
    TypeRun t = text_in(kSans, "ab\n\ncd", 12);
    CharSpan tall;
    tall.start = 1;
    tall.end = 2;
    tall.leading = fixed(30);
    CharSpan autop;
    autop.start = 5;
    autop.end = 6;
    autop.px = 10;
    autop.leading = automatic(200);
    t.spans = {tall, autop};
    const auto layout = composer::compose_text(t);
    ASSERT_EQ(layout->size(), 3u);
    EXPECT_FLOAT_EQ((*layout)[0].height, 30.0f);
    EXPECT_FLOAT_EQ((*layout)[1].height, 14.4f);  // empty paragraph: 1.2 × px
    EXPECT_FLOAT_EQ((*layout)[2].height, 20.0f);  // 200 % of the span's 10 px beats 14.4
    EXPECT_FLOAT_EQ((*layout)[2].baseline, 30.0f + 14.4f + 20.0f - 30.0f);

    t.leading = 18;  // a text-level leading governs unstyled characters and empty lines
    t.spans.clear();
    const auto fixed_layout = composer::compose_text(t);
    for (const ComposedLine& l : *fixed_layout) EXPECT_FLOAT_EQ(l.height, 18.0f);
}

TEST_F(Compose, CaretStopsStandAtGraphemeClustersAndInterpolateInsideGlyphs) {
    Reference ref(kSans);
    // "fi" becomes one ligature glyph: the stop between f and i lies halfway across it.
    const auto fit = composer::compose_text(text_in(kSans, "fit", 20));
    const ComposedLine& l = (*fit)[0];
    ASSERT_EQ(l.glyphs.size(), 2u);
    ASSERT_EQ(l.caret_stops.size(), 4u);
    EXPECT_EQ(l.caret_stops[1].char_index, 1u);
    EXPECT_NEAR(l.caret_stops[1].x, (l.glyphs[0].x + l.glyphs[1].x) / 2, 1e-4f);
    EXPECT_EQ(l.caret_stops[2].x, l.glyphs[1].x);

    // e + combining acute is one cluster: no stop between them.
    const auto accent = composer::compose_text(text_in(kSans, "e\xCC\x81" "a", 20));
    std::vector<std::uint64_t> stops;
    for (const CaretStop& s : (*accent)[0].caret_stops) stops.push_back(s.char_index);
    EXPECT_EQ(stops, (std::vector<std::uint64_t>{0, 2, 3}));

    // A trailing ligature: the stop inside it takes its share of the glyph's advance.
    const auto fi = composer::compose_text(text_in(kSans, "fi", 20));
    const ComposedLine& f = (*fi)[0];
    ASSERT_EQ(f.glyphs.size(), 1u);
    EXPECT_NEAR(f.caret_stops[1].x, f.glyphs[0].advance / 2, 1e-4f);
}

TEST_F(Compose, HyphenatedLinesEndWithAnAddedHyphen) {
    Reference ref(kSans);
    TypeRun t = text_in(kSans, "extraordinary", 20);
    t.wrap_width = width_of(ref, U"extraor-", 20) + 1;
    ParagraphStyle p;
    p.hyphenate = true;
    p.hyphen = HyphenSettings{};
    p.hyphen->language = "en-US";
    p.hyphen->last_word = true;
    t.paragraphs = {p};
    const auto layout = composer::compose_text(t);
    ASSERT_GE(layout->size(), 2u);
    const ComposedLine& first = (*layout)[0];
    EXPECT_TRUE(first.hyphenated);
    EXPECT_EQ(first.glyphs.back().glyph_id, ref.glyph(U'-'));
    EXPECT_LE(first.width, *t.wrap_width);
    EXPECT_EQ((*layout)[1].start, first.end);
    EXPECT_FALSE(layout->back().hyphenated);
}

TEST_F(Compose, ThreadsComposeAtOnce) {
    std::vector<ComposedLayout> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] {
            TypeRun t = text_in(kSans, "shared by threads", 20);
            t.wrap_width = 80;
            results[i] = composer::compose_text(t);
        });
    for (auto& th : threads) th.join();
    for (const auto& r : results) EXPECT_EQ(*r, *results[0]);
}

TEST_F(Compose, TextWithoutAFontIsSetInBoxes) {
    TypeRun t = text_in(kNoFont, "ab cd", 20);
    t.wrap_width = 30;
    const auto layout = composer::compose_text(t);
    ASSERT_EQ(layout->size(), 2u);
    EXPECT_EQ((*layout)[0].text, "ab ");
    ASSERT_EQ((*layout)[0].glyphs.size(), 3u);
    EXPECT_FLOAT_EQ((*layout)[0].glyphs[1].x, 11.0f);  // boxes of 0.55 em
    EXPECT_FLOAT_EQ((*layout)[0].width, 22.0f);
    EXPECT_EQ((*layout)[1].caret_stops.size(), 3u);
}

TEST_F(Compose, LayoutsAreSharedThroughTheMemo) {
    const TypeRun t = text_in(kSans, "memo check", 20);
    const auto a = composer::compose_text(t);
    const auto b = composer::compose_text(t);
    EXPECT_EQ(a.get(), b.get());

    TypeRun moved = t;
    moved.origin = {1, 0};  // a different stored form: its own layout
    EXPECT_NE(composer::compose_text(moved).get(), a.get());

    // Measured inline widths take part in the key only when the text has inlines.
    TypeRun with_sizes = t;
    with_sizes.inline_sizes = {InlineBox{{}, 3, 40, 10, 0, 20}};
    EXPECT_EQ(composer::compose_text(with_sizes).get(), a.get());
    TypeRun inline_text = text_in(kSans, "a\xEF\xBF\xBC" "b", 20);
    inline_text.inlines = {InlineSymbol{1, 7, 1, 0}};
    const auto plain_inline = composer::compose_text(inline_text);
    inline_text.inline_sizes = {InlineBox{{}, 1, 40, 10, 0, 20}};
    const auto measured = composer::compose_text(inline_text);
    EXPECT_NE(measured.get(), plain_inline.get());
    EXPECT_FLOAT_EQ((*measured)[0].glyphs[1].advance, 40.0f);

    // A new font raises the generation: the same text composes afresh.
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(
        tsr::testing::test_font_bytes(kSans, 911));
    ASSERT_TRUE(text::register_project_font(bytes).has_value());
    const auto c = composer::compose_text(t);
    EXPECT_NE(c.get(), a.get());
    EXPECT_EQ(*c, *a);
}

TEST_F(Compose, TheMemoIsEmptiedWholeAtItsLimit) {
    int i = 0;
    while (composer::compose_memo_size() < composer::kComposeMemoLimit && i < 1000)
        composer::compose_text(text_in(kNoFont, "fill " + std::to_string(i++), 10));
    ASSERT_EQ(composer::compose_memo_size(), composer::kComposeMemoLimit);
    composer::compose_text(text_in(kNoFont, "one more", 10));
    EXPECT_EQ(composer::compose_memo_size(), 1u);
}

}  // namespace
