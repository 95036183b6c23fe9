#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <vector>

#include "text/type_run.h"

using namespace tsr;

namespace {

CharSpan styled(std::uint64_t start, std::uint64_t end, float px) {
    CharSpan s;
    s.start = start;
    s.end = end;
    s.px = px;
    return s;
}

ParagraphStyle aligned(std::uint64_t start, TextAlign align) {
    ParagraphStyle p;
    p.start = start;
    p.align = align;
    return p;
}

TypeRun text_of(std::string content) {
    TypeRun t;
    t.content = std::move(content);
    t.px = 12;
    return t;
}

TEST(ReplaceRange, OffsetsAreClampedAndCountCharacters) {
    struct Case {
        const char* name;
        const char* before;
        std::uint64_t start, end;
        const char* text;
        const char* after;
    };
    const std::vector<Case> cases = {
        {"reversed range inserts", "0123456789", 5, 2, "x", "01234x56789"},
        {"beyond the end appends", "abc", 10, 20, "de", "abcde"},
        {"multi-byte middle character", "a\xC3\xA9" "b", 1, 2, "x", "axb"},
        {"deletion", "hello", 1, 4, "", "ho"},
    };
    for (const Case& c : cases) {
        TypeRun t = text_of(c.before);
        t.replace_range(c.start, c.end, c.text);
        EXPECT_EQ(t.content, c.after) << c.name;
    }
}

TEST(ReplaceRange, NewCharactersTakeTheStyleBeforeTheCaret) {
    TypeRun t = text_of("aaabbb");
    t.spans = {styled(0, 3, 20), styled(3, 6, 30)};
    t.replace_range(3, 3, "x");  // at the boundary: the span holding the character before
    EXPECT_EQ(t.spans, (std::vector<CharSpan>{styled(0, 4, 20), styled(4, 7, 30)}));
    t.replace_range(0, 0, "y");  // at 0: the span holding the first character
    EXPECT_EQ(t.spans, (std::vector<CharSpan>{styled(0, 5, 20), styled(5, 8, 30)}));
    t.replace_range(8, 8, "z", styled(0, 0, 40));  // an explicit style
    EXPECT_EQ(t.spans.back(), styled(8, 9, 40));

    // Unstyled text stays without spans; a span without attributes never survives.
    TypeRun plain = text_of("abc");
    plain.spans = {CharSpan{}, styled(2, 2, 10)};
    plain.spans[0].end = 2;
    plain.replace_range(3, 3, "d");
    EXPECT_TRUE(plain.spans.empty());

    // Deleting across spans moves the later one back.
    TypeRun cut = text_of("aaabbbccc");
    cut.spans = {styled(3, 6, 30)};
    cut.replace_range(1, 4, "");
    EXPECT_EQ(cut.spans, (std::vector<CharSpan>{styled(1, 3, 30)}));
}

TEST(ReplaceRange, AnEmptyEditOnlyNormalises) {
    TypeRun t = text_of("ab\ncd");
    t.spans = {styled(0, 1, 20), styled(1, 2, 20)};
    t.paragraphs = {aligned(0, TextAlign{}), aligned(3, TextAlign{text_align::End{}})};
    t.manual_kern = {{0, 5.0f}, {1, 7.0f}};
    t.replace_range(1, 1, "");
    EXPECT_EQ(t.content, "ab\ncd");
    EXPECT_EQ(t.spans, (std::vector<CharSpan>{styled(0, 2, 20)}));
    EXPECT_EQ(t.paragraphs, (std::vector<ParagraphStyle>{aligned(3, TextAlign{text_align::End{}})}));
    EXPECT_EQ(t.manual_kern, (std::map<std::uint64_t, float>{{1, 7.0f}}));
}

TEST(ReplaceRange, ParagraphRecordsFollowTheirParagraphs) {
    const TextAlign center{text_align::Center{}}, end{text_align::End{}};
    // A line feed typed at a paragraph's first character: both halves keep its record.
    TypeRun split = text_of("ab\ncd");
    split.paragraphs = {aligned(3, center)};
    split.replace_range(3, 3, "\n");
    EXPECT_EQ(split.paragraphs, (std::vector<ParagraphStyle>{aligned(3, center), aligned(4, center)}));

    // Joining two paragraphs keeps the first one's record.
    TypeRun joined = text_of("ab\ncd");
    joined.paragraphs = {aligned(0, end), aligned(3, center)};
    joined.replace_range(2, 3, "");
    EXPECT_EQ(joined.paragraphs, (std::vector<ParagraphStyle>{aligned(0, end)}));

    // Deleting from a paragraph's start into the next: the record where the range ended.
    TypeRun from_start = text_of("ab\ncd\nef");
    from_start.paragraphs = {aligned(0, end), aligned(3, center)};
    from_start.replace_range(0, 4, "");
    EXPECT_EQ(from_start.paragraphs, (std::vector<ParagraphStyle>{aligned(0, center)}));

    // Later paragraphs move with the edit; a record equal to its default is dropped.
    TypeRun moved = text_of("ab\ncd");
    moved.paragraphs = {aligned(3, center), aligned(0, TextAlign{})};
    moved.replace_range(1, 1, "xyz");
    EXPECT_EQ(moved.paragraphs, (std::vector<ParagraphStyle>{aligned(6, center)}));

    ParagraphStyle nan = aligned(0, center);
    nan.word_spacing[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(ParagraphStyle::eq(nan, nan));
    EXPECT_TRUE(ParagraphStyle::eq(aligned(2, end), aligned(2, end)));
}

TEST(ReplaceRange, KerningInlinesAndSvgCountsMove) {
    TypeRun k = text_of("0123456789");
    k.manual_kern = {{3, 1.0f}, {5, 2.0f}, {8, 3.0f}};
    k.replace_range(3, 5, "x");
    EXPECT_EQ(k.manual_kern, (std::map<std::uint64_t, float>{{7, 3.0f}}));
    TypeRun k2 = text_of("0123456789");
    k2.manual_kern = {{0, 1.0f}, {4, 2.0f}};
    k2.replace_range(2, 2, "x");
    EXPECT_EQ(k2.manual_kern, (std::map<std::uint64_t, float>{{5, 2.0f}}));

    TypeRun i = text_of("0123456789");
    i.inlines = {InlineSymbol{4, 1, 1, 0}};
    TypeRun i2 = i;
    i.replace_range(2, 4, "");
    ASSERT_EQ(i.inlines.size(), 1u);
    EXPECT_EQ(i.inlines[0].at, 2u);
    i2.replace_range(4, 6, "");
    EXPECT_TRUE(i2.inlines.empty());

    const auto counts = [](const TypeRun& t) {
        std::vector<std::uint64_t> out;
        for (const TextNode& n : std::get<text_node::Element>(t.svg_text->root.v).children)
            out.push_back(std::get<text_node::Characters>(n.v).count);
        return out;
    };
    TypeRun svg = text_of("abcdefg");
    svg.svg_text = SvgText{};
    svg.svg_text->root = TextNode{text_node::Element{
        "text", {}, {TextNode{text_node::Characters{3}}, TextNode{text_node::Characters{4}}}}};
    TypeRun svg2 = svg;
    svg.replace_range(3, 3, "xy");
    EXPECT_EQ(counts(svg), (std::vector<std::uint64_t>{5, 4}));
    svg2.replace_range(2, 5, "");
    EXPECT_EQ(counts(svg2), (std::vector<std::uint64_t>{2, 2}));
}

}  // namespace
