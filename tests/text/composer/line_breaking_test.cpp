#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/composer/dejavu_reference.h"
#include "text/composer/shaping.h"
#include "typography/font_registry.h"

using namespace tsr;
using namespace tsr::test_shaping;
using composer::BreakOpportunity;
using composer::LineBreak;

namespace {

class LineBreaking : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_dejavu()) GTEST_SKIP() << "DejaVu fonts are not installed";
        face_ = text::face_with_variations(text::cached_font_file(kSans), {});
        ASSERT_TRUE(face_.has_value());
    }

    TypeRun text_of(std::string content) const {
        TypeRun t;
        t.font = kSans;
        t.content = std::move(content);
        t.px = 20;
        return t;
    }

    // Natural width of a piece of the content: the last non-space glyph's right edge.
    float width_of(const TypeRun& t, std::string_view piece, std::uint64_t first = 0, bool hyphen = false) const {
        const auto glyphs = composer::shape_line(t, &*face_, piece, first, hyphen);
        for (auto it = glyphs.rbegin(); it != glyphs.rend(); ++it)
            if (!it->is_space) return it->x + it->advance;
        return 0;
    }

    std::vector<LineBreak> lines(const TypeRun& t, const ParagraphStyle& p, float w) const {
        return composer::break_lines(t, t.content, 0, p, &*face_, w);
    }

    std::vector<std::string> texts(const TypeRun& t, const std::vector<LineBreak>& ls) const {
        std::vector<std::string> out;
        for (const LineBreak& l : ls) out.push_back(t.content.substr(l.start, l.end - l.start) + (l.hyphenated ? "|-" : ""));
        return out;
    }

    std::optional<text::FontFace> face_;
};

using Texts = std::vector<std::string>;

TEST_F(LineBreaking, GreedyLinesKeepTheirTrailingSpace) {
    TypeRun t = text_of("wide ab cd");
    ParagraphStyle p;
    EXPECT_EQ(texts(t, lines(t, p, width_of(t, "wide ab") - 0.5f)), (Texts{"wide ", "ab cd"}));
    // The space after a word does not count against the width.
    EXPECT_EQ(texts(t, lines(t, p, width_of(t, "wide ab"))), (Texts{"wide ab ", "cd"}));
    EXPECT_EQ(texts(t, lines(t, p, 10000)), (Texts{"wide ab cd"}));
}

TEST_F(LineBreaking, LongWordsOverflowOrBreakBetweenClusters) {
    TypeRun t = text_of("abcdefgh ij");
    ParagraphStyle p;
    const float w = width_of(t, "abc") + 0.5f;
    EXPECT_EQ(texts(t, lines(t, p, w)), (Texts{"abcdefgh ", "ij"}));
    p.overflow_wrap = true;
    EXPECT_EQ(texts(t, lines(t, p, w)), (Texts{"abc", "def", "gh ", "ij"}));
    // Narrower than any cluster: one cluster per line all the same (the space, of no
    // measured width, then fits a line of its own).
    EXPECT_EQ(texts(t, lines(t, p, 1)), (Texts{"a", "b", "c", "d", "e", "f", "g", "h", " ", "i", "j"}));
    // A combining mark stays with its letter.
    TypeRun marked = text_of("e\xCC\x81" "e\xCC\x81" "e\xCC\x81");
    EXPECT_EQ(texts(marked, lines(marked, p, 1)), (Texts{"e\xCC\x81", "e\xCC\x81", "e\xCC\x81"}));
}

TEST_F(LineBreaking, BreakAllBreaksAnywhere) {
    TypeRun t = text_of("abcdef");
    ParagraphStyle p;
    p.break_mode = BreakMode::BreakAll;
    const float w = width_of(t, "abcd") + 0.5f;
    EXPECT_EQ(texts(t, lines(t, p, w)), (Texts{"abcd", "ef"}));
    p.overflow_wrap = true;
    EXPECT_EQ(texts(t, lines(t, p, w)), (Texts{"abcd", "ef"}));
}

TEST(BreakAllowed, TheFilterInOrder) {
    // "ab" U+00A0 "cd" U+2060 "ef gh" (bytes: a 0, no-break space 2, c 4, word joiner 6,
    // e 9, space 11, g 12, h 13; characters: g is 9); the words are given, not found.
    const std::string rest = "ab\xC2\xA0" "cd\xE2\x81\xA0" "ef gh";
    const std::vector<std::pair<std::size_t, std::size_t>> words = {{0, 4}, {11, 13}};
    CharSpan keep;
    keep.start = 100 + 9;
    keep.end = 100 + 12;
    keep.no_break = true;
    const std::vector<CharSpan> spans = {keep};
    composer::BreakContext c{BreakMode::Normal, rest, &words, 100, &spans};
    struct Case {
        BreakMode mode;
        BreakOpportunity o;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {BreakMode::Word, {1, false}, false},       // inside a word
        {BreakMode::Word, {1, true}, true},         // a hyphenation point inside a word
        {BreakMode::Normal, {1, false}, true},
        {BreakMode::Word, {rest.size(), false}, true},
        {BreakMode::Normal, {4, false}, false},     // after a no-break space
        {BreakMode::Normal, {2, false}, false},     // before it
        {BreakMode::Normal, {6, false}, false},     // before the word joiner
        {BreakMode::Normal, {9, false}, false},     // after it
        {BreakMode::Normal, {12, false}, true},     // at the no-break span's start
        {BreakMode::Normal, {13, false}, false},    // strictly inside the span
        {BreakMode::Normal, {rest.size(), false}, true},
    };
    for (const Case& k : cases) {
        c.mode = k.mode;
        EXPECT_EQ(composer::break_allowed(c, k.o), k.allowed) << k.o.position << (k.o.hyphenated ? " flagged" : "");
    }
}

TEST_F(LineBreaking, NoBreakSpansAndSpacesKeepWordsTogether) {
    TypeRun t = text_of("aa bb cc");
    ParagraphStyle p;
    const float w = width_of(t, "aa bb") + 0.5f;
    EXPECT_EQ(texts(t, lines(t, p, w)), (Texts{"aa bb ", "cc"}));
    CharSpan keep;
    keep.start = 3;
    keep.end = 8;
    keep.no_break = true;
    t.spans = {keep};
    EXPECT_EQ(texts(t, lines(t, p, w)), (Texts{"aa ", "bb cc"}));
    TypeRun nbsp = text_of("aa bb\xC2\xA0" "cc");
    EXPECT_EQ(texts(nbsp, lines(nbsp, p, w)), (Texts{"aa ", "bb\xC2\xA0" "cc"}));
}

TEST_F(LineBreaking, SoftHyphensBreakWithAHyphen) {
    TypeRun t = text_of("abcd\xC2\xAD" "efgh");
    ParagraphStyle p;
    const float w = width_of(t, "abcd-") + 0.5f;
    const auto ls = lines(t, p, w);
    EXPECT_EQ(texts(t, ls), (Texts{"abcd\xC2\xAD|-", "efgh"}));
    // Unbroken, the soft hyphen leaves no glyph; broken, the line ends in a hyphen glyph.
    EXPECT_EQ(composer::shape_line(t, &*face_, t.content, 0, false).size(), 8u);
    const auto first = composer::shape_line(t, &*face_, "abcd\xC2\xAD", 0, true);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first.back().char_index, 4u);
    // In word mode too.
    p.break_mode = BreakMode::Word;
    EXPECT_EQ(texts(t, lines(t, p, w)), (Texts{"abcd\xC2\xAD|-", "efgh"}));
}

TEST_F(LineBreaking, HyphenationLimitsConsecutiveHyphens) {
    TypeRun t = text_of("representation representation representation representation");
    ParagraphStyle p;
    p.hyphenate = true;
    HyphenSettings h;
    h.max_consecutive = 2;
    p.hyphen = h;
    const float w = width_of(t, "representation repre-") + 0.5f;
    const auto ls = lines(t, p, w);
    ASSERT_GE(ls.size(), 3u);
    int run = 0, most = 0, any = 0;
    for (const LineBreak& l : ls) {
        run = l.hyphenated ? run + 1 : 0;
        any += l.hyphenated ? 1 : 0;
        most = std::max(most, run);
    }
    EXPECT_GE(any, 1);
    EXPECT_LE(most, 2);
    // Every hyphenated line ends inside a word, at a point of the patterns.
    for (const LineBreak& l : ls)
        if (l.hyphenated) {
            EXPECT_NE(t.content[l.end - 1], ' ');
        }
    // Without hyphenation no line is hyphenated.
    p.hyphenate = false;
    for (const LineBreak& l : lines(t, p, w)) EXPECT_FALSE(l.hyphenated);
}

TEST_F(LineBreaking, HyphenationZoneMovesTheWholeWord) {
    TypeRun t = text_of("aaaa representation b");  // the last word is never hyphenated
    ParagraphStyle p;
    p.hyphenate = true;
    HyphenSettings h;
    p.hyphen = h;
    const float w = width_of(t, "aaaa repre-") + 0.5f;
    const float free = w - width_of(t, "aaaa");
    ASSERT_GT(free, 1.0f);
    auto ls = lines(t, p, w);
    ASSERT_FALSE(ls.empty());
    EXPECT_TRUE(ls[0].hyphenated);
    p.hyphen->zone = free + 1;
    ls = lines(t, p, w);
    EXPECT_EQ(texts(t, ls)[0], "aaaa ");
    p.hyphen->zone = free - 1;  // too small: the hyphen stays
    EXPECT_TRUE(lines(t, p, w)[0].hyphenated);
    p.hyphen->zone = free + 1;  // justified paragraphs keep their hyphen
    p.align = TextAlign{text_align::Justify{}};
    EXPECT_TRUE(lines(t, p, w)[0].hyphenated);
}

TEST_F(LineBreaking, RuntControlPullsAWordDown) {
    TypeRun t = text_of("aa bb cc dd");
    ParagraphStyle p;
    const float w = width_of(t, "aa bb cc") + 0.5f;
    EXPECT_EQ(texts(t, lines(t, p, w)), (Texts{"aa bb cc ", "dd"}));
    p.runt = RuntRule{1, 0};
    EXPECT_EQ(texts(t, lines(t, p, w)), (Texts{"aa bb ", "cc dd"}));
    p.runt = RuntRule{0, 3};  // fewer than three characters
    EXPECT_EQ(texts(t, lines(t, p, w)), (Texts{"aa bb ", "cc dd"}));
    p.runt = RuntRule{0, 2};
    EXPECT_EQ(texts(t, lines(t, p, w)), (Texts{"aa bb cc ", "dd"}));
    // The repaired last line must fit.
    const float narrow = width_of(t, "bb cc") - 0.5f;
    p.runt = RuntRule{1, 0};
    const Texts plain = texts(t, lines(t, ParagraphStyle{}, narrow));
    EXPECT_EQ(texts(t, lines(t, p, narrow)), plain);
}

TEST_F(LineBreaking, AParagraphThatFitsIsOneLine) {
    TypeRun t = text_of("a b-c d");
    const auto ls = lines(t, ParagraphStyle{}, 10000);
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_EQ(ls[0], (LineBreak{0, t.content.size(), false}));
}

}  // namespace
