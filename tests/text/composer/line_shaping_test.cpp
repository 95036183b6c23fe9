#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/composer/dejavu_reference.h"
#include "text/composer/shaping.h"
#include "typography/font_registry.h"

using namespace tsr;
using namespace tsr::test_shaping;

namespace {

// Plain advances unless a test asks for kerning.
TypeRun unkerned(const std::string& font, std::string content, float px) {
    TypeRun t = test_shaping::text_in(font, std::move(content), px);
    t.kern = false;
    return t;
}

CharSpan span(std::uint64_t start, std::uint64_t end) {
    CharSpan s;
    s.start = start;
    s.end = end;
    return s;
}

std::vector<ComposedGlyph> line_of(const TypeRun& t, std::string_view line, std::uint64_t first, bool hyphen = false) {
    auto face = text::face_with_variations(text::cached_font_file(t.font), t.font_variations);
    return composer::shape_line(t, face ? &*face : nullptr, line, first, hyphen);
}

std::vector<ComposedGlyph> whole_line(const TypeRun& t) { return line_of(t, t.content, 0); }

class LineShaping : public DejaVuTest {};

TEST_F(LineShaping, MixedFontsFollowOneAnother) {
    Reference sans(kSans), mono(kMono);
    TypeRun t = unkerned(kSans, "Hi mono!", 20);
    CharSpan m = span(3, 7);
    m.font = kMono;
    m.px = 30;
    t.spans = {m};
    const auto glyphs = whole_line(t);
    ASSERT_EQ(glyphs.size(), 8u);
    const float s = 20.0f / sans.upem(), sm = 30.0f / mono.upem();
    float pen = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const char32_t c = U"Hi mono!"[i];
        const bool in_mono = i >= 3 && i < 7;
        const Reference& ref = in_mono ? mono : sans;
        EXPECT_EQ(glyphs[i].char_index, i);
        EXPECT_EQ(glyphs[i].glyph_id, ref.glyph(c)) << i;
        EXPECT_NEAR(glyphs[i].x, pen, 1e-3f) << i;
        pen += ref.advance(c) * (in_mono ? sm : s);
    }
    EXPECT_TRUE(glyphs[2].is_space);

    // The same line cut later: offsets stay content offsets.
    const auto tail = line_of(t, "mono!", 3);
    ASSERT_EQ(tail.size(), 5u);
    EXPECT_EQ(tail[0].char_index, 3u);
    EXPECT_EQ(tail[0].x, 0.0f);
    EXPECT_EQ(tail[0].glyph_id, mono.glyph(U'm'));
}

TEST_F(LineShaping, RunBoundariesOnlyWhereTheFontChanges) {
    TypeRun t = unkerned(kSans, "abcdef", 20);
    CharSpan same = span(1, 3);
    same.px = 20;  // the text's own size
    CharSpan bigger = span(3, 5);
    bigger.px = 24;
    t.spans = {same, bigger};
    EXPECT_TRUE(composer::is_font_run_boundary(t, 0, 6, 0));
    EXPECT_TRUE(composer::is_font_run_boundary(t, 0, 6, 6));
    EXPECT_FALSE(composer::is_font_run_boundary(t, 0, 6, 1));
    EXPECT_TRUE(composer::is_font_run_boundary(t, 0, 6, 3));
    EXPECT_TRUE(composer::is_font_run_boundary(t, 0, 6, 5));
    EXPECT_FALSE(composer::is_font_run_boundary(t, 3, 3, 1));  // characters 3 and 4, both 24 px
    EXPECT_TRUE(composer::is_font_run_boundary(t, 2, 4, 1));   // characters 2 and 3
    // With only a same-size span the line is one run with the text itself.
    TypeRun one = unkerned(kSans, "abcdef", 20);
    one.spans = {same};
    TypeRun bare = unkerned(kSans, "abcdef", 20);
    EXPECT_EQ(whole_line(one), whole_line(bare));
}

TEST_F(LineShaping, AWholeLineInASpanFontComesFromThatFont) {
    Reference mono(kMono);
    TypeRun t = unkerned(kSans, "mmm", 20);
    CharSpan m = span(0, 3);
    m.font = kMono;
    t.spans = {m};
    const auto glyphs = whole_line(t);  // the base face is Sans; the span's font wins
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[0].glyph_id, mono.glyph(U'm'));
    EXPECT_NEAR(glyphs[1].x, mono.advance(U'm') * (20.0f / mono.upem()), 1e-4f);
}

TEST_F(LineShaping, ManualKernAtRunStarts) {
    Reference sans(kSans), mono(kMono);
    TypeRun t = unkerned(kSans, "HHmm", 20);
    CharSpan m = span(2, 4);
    m.font = kMono;
    m.px = 40;
    t.spans = {m};
    const auto plain = whole_line(t);
    t.manual_kern = {{0, 250.0f}, {2, 100.0f}};
    const auto kerned = whole_line(t);
    ASSERT_EQ(kerned.size(), 4u);
    EXPECT_EQ(kerned[0].x, plain[0].x);  // the line's first character: no effect
    EXPECT_EQ(kerned[1].x, plain[1].x);
    // At the later run's first character: 100/1000 of the run's 40 px.
    EXPECT_NEAR(kerned[2].x - plain[2].x, 4.0f, 1e-4f);
    EXPECT_NEAR(kerned[3].x - plain[3].x, 4.0f, 1e-4f);
}

TEST_F(LineShaping, InlineObjectsBecomeBoxes) {
    Reference sans(kSans);
    // "a", U+FFFC, "b", U+FFFC, U+FFFC at 12 px.
    TypeRun t = unkerned(kSans, "a\xEF\xBF\xBC" "b\xEF\xBF\xBC\xEF\xBF\xBC", 12);
    t.inlines = {InlineSymbol{1, 7, 2.0f, 0}, InlineSymbol{3, 8, 150.0f, 0}};
    InlineBox measured;
    measured.anchor = 4;
    measured.width = 33;
    t.inline_sizes = {measured};
    const auto glyphs = whole_line(t);
    ASSERT_EQ(glyphs.size(), 5u);
    const float s = 12.0f / sans.upem();
    const float a = sans.advance(U'a') * s, b = sans.advance(U'b') * s;
    EXPECT_EQ(glyphs[1].char_index, 1u);
    EXPECT_EQ(glyphs[1].glyph_id, 0);
    EXPECT_FLOAT_EQ(glyphs[1].x, a);
    EXPECT_FLOAT_EQ(glyphs[1].advance, 24.0f);  // scale 2
    EXPECT_EQ(glyphs[2].char_index, 2u);
    EXPECT_FLOAT_EQ(glyphs[2].x, a + 24.0f);
    EXPECT_FLOAT_EQ(glyphs[3].advance, 12.0f);  // a scale above 100 counts as 1
    EXPECT_FLOAT_EQ(glyphs[3].x, a + 24.0f + b);
    EXPECT_FLOAT_EQ(glyphs[4].advance, 33.0f);  // the measured width
    EXPECT_FALSE(glyphs[4].is_space);

    // A hyphen goes to the last piece only.
    const auto hyphenated = line_of(t, "a\xEF\xBF\xBC" "b", 0, true);
    ASSERT_EQ(hyphenated.size(), 4u);
    EXPECT_EQ(hyphenated[3].glyph_id, sans.glyph(U'-'));
    EXPECT_EQ(hyphenated[3].char_index, 2u);
}

TEST_F(LineShaping, ParagraphWordAndLetterSpacing) {
    Reference sans(kSans);
    TypeRun t = unkerned(kSans, "ab cd\nx y", 20);
    ParagraphStyle p;
    p.start = 0;
    p.word_spacing = {80, 120, 133};
    p.letter_spacing = {0, 10, 20};
    t.paragraphs = {p};
    const float s = 20.0f / sans.upem();
    auto glyphs = line_of(t, "ab cd", 0);
    ASSERT_EQ(glyphs.size(), 5u);
    const float space = sans.advance(U' ') * s;
    EXPECT_FLOAT_EQ(glyphs[0].advance, sans.advance(U'a') * s + 2.0f);
    EXPECT_FLOAT_EQ(glyphs[2].advance, space + space * 0.2f + 2.0f);
    EXPECT_FLOAT_EQ(glyphs[4].advance, sans.advance(U'd') * s);  // the line's last glyph
    float x = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        EXPECT_NEAR(glyphs[i].x, x, 1e-4f) << i;
        x += glyphs[i].advance;
    }
    // The second paragraph has no record: default spacing leaves the glyphs alone.
    glyphs = line_of(t, "x y", 6);
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_FLOAT_EQ(glyphs[1].advance, space);

    // With mixed fonts the spacing runs once over the whole line, with the text's record.
    CharSpan m = span(3, 5);
    m.font = kMono;
    t.spans = {m};
    glyphs = line_of(t, "ab cd", 0);
    ASSERT_EQ(glyphs.size(), 5u);
    EXPECT_FLOAT_EQ(glyphs[2].advance, space + space * 0.2f + 2.0f);
    EXPECT_FLOAT_EQ(glyphs[3].advance, 1233.0f * (20.0f / 2048.0f) + 2.0f);
}

TEST_F(LineShaping, JustifiedWrappedLinesDropTheLastGlyphsTracking) {
    Reference sans(kSans);
    const float s = 20.0f / sans.upem();
    struct Case {
        const char* name;
        bool justify;
        bool wrap;
        BreakMode mode;
        bool drops;
    };
    for (const Case& c : {Case{"justified, wrapped", true, true, BreakMode::Normal, true},
                          Case{"keep all", true, true, BreakMode::KeepAll, false},
                          Case{"not wrapped", true, false, BreakMode::Normal, false},
                          Case{"start aligned", false, true, BreakMode::Normal, false}}) {
        SCOPED_TRACE(c.name);
        TypeRun t = unkerned(kSans, "Hx", 20);
        t.tracking = 2;  // 100 thousandths of an em at 20 px
        if (c.wrap) t.wrap_width = 500;
        ParagraphStyle p;
        p.break_mode = c.mode;
        if (c.justify) p.align = TextAlign{text_align::Justify{LastLineAlign::Start}};
        t.paragraphs = {p};
        const auto glyphs = whole_line(t);
        ASSERT_EQ(glyphs.size(), 2u);
        EXPECT_NEAR(glyphs[0].advance, sans.advance(U'H') * s + 2.0f, 1e-4f);
        EXPECT_NEAR(glyphs[1].advance, sans.advance(U'x') * s + (c.drops ? 0.0f : 2.0f), 1e-4f);
    }
}

TEST_F(LineShaping, BoxesWhenTheSpanFontIsMissing) {
    TypeRun t = unkerned(kSans, "abcd", 20);
    CharSpan gone = span(2, 4);
    gone.font = "tsrtype:0123456789abcdef0123456789abcdef";
    t.spans = {gone};
    const auto glyphs = whole_line(t);
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_NE(glyphs[1].glyph_id, 0);
    EXPECT_EQ(glyphs[2].glyph_id, 0);
    EXPECT_FLOAT_EQ(glyphs[2].advance, 11.0f);
    EXPECT_FLOAT_EQ(glyphs[3].x - glyphs[2].x, 11.0f);
    EXPECT_FLOAT_EQ(glyphs[2].x, glyphs[1].x + glyphs[1].advance);
}

TEST(ParagraphStyleAt, FindsTheRecordOfTheParagraph) {
    TypeRun t;
    t.content = "ab\ncd\n";
    t.align = TextAlign{text_align::Center{}};
    ParagraphStyle second;
    second.start = 3;
    second.overflow_wrap = true;
    t.paragraphs = {second};
    for (std::uint64_t at : {0u, 2u}) {
        const ParagraphStyle p = text::paragraph_style_at(t, at);
        EXPECT_EQ(p.start, 0u);
        EXPECT_FALSE(p.overflow_wrap);
        EXPECT_TRUE(std::holds_alternative<text_align::Center>(p.align.v));
        EXPECT_EQ(p.word_spacing, (std::array<float, 3>{80, 100, 133}));
    }
    for (std::uint64_t at : {3u, 5u}) EXPECT_TRUE(text::paragraph_style_at(t, at).overflow_wrap);
    EXPECT_EQ(text::paragraph_style_at(t, 6).start, 6u);
    EXPECT_EQ(text::paragraph_style_at(t, 99).start, 6u);  // beyond the end: the end
}

}  // namespace
