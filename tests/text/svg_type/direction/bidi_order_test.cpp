// The drawing order of SVG type characters: bidi over each chunk, controls left out, indices
// kept in terms of the author's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/svg_type/direction/bidi_order.h"
#include "text/svg_type/direction/bidi_runs.h"

namespace tsr::svg_type {
namespace {

BidiChunk chunk(std::u32string text, std::vector<BidiSpan> spans = {}) {
    BidiChunk c;
    if (spans.empty()) spans.push_back({0, text.size(), 20, std::nullopt, 1});
    c.text = std::move(text);
    c.spans = std::move(spans);
    return c;
}

BidiElement element(std::vector<BidiChunk> chunks) {
    BidiElement e;
    e.chunks = std::move(chunks);
    return e;
}

std::vector<std::uint64_t> char_order(const BidiOrder& order) {
    std::vector<std::uint64_t> out;
    for (const LayoutCluster& c : order.clusters) out.push_back(c.char_index);
    return out;
}

TEST(BidiVisualOrder, RightToLeftElementPutsTheTrailingMarkFirst) {
    // abc! in a right-to-left text element, as the direction rewrite leaves it.
    const std::vector<BidiElement> elements{
        element({chunk(U"\u202Babc!\u202C", {{0, 6, 20, std::array<std::uint8_t, 3>{255, 0, 0}, 1}})})};
    const auto order = bidi_visual_order(elements, U"abc!", {{0, 5}});
    ASSERT_TRUE(order);
    ASSERT_EQ(order->clusters.size(), 4u);
    const LayoutCluster& mark = order->clusters[0];
    EXPECT_EQ(mark.element_character, 4u);
    EXPECT_EQ(mark.char_index, 3u);
    EXPECT_EQ(mark.slot, 3u);
    EXPECT_TRUE(mark.rtl);
    EXPECT_FALSE(mark.line_start);
    for (std::uint64_t k = 0; k < 3; ++k) {
        const LayoutCluster& letter = order->clusters[1 + k];
        EXPECT_EQ(letter.element_character, k + 1);
        EXPECT_EQ(letter.char_index, k);
        EXPECT_EQ(letter.slot, k);
        EXPECT_FALSE(letter.rtl);
        EXPECT_EQ(letter.line_start, k == 0);
        EXPECT_FLOAT_EQ(letter.size, 20);
        EXPECT_TRUE(letter.has_color);
        EXPECT_EQ(letter.color, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    }
    EXPECT_TRUE(order->explicit_offsets.empty());
    EXPECT_EQ(order->slot_count, 4u);
    EXPECT_EQ(order->chunk_starts, (std::map<ChunkKey, std::uint64_t>{{{0, 0}, 0}}));
}

TEST(BidiVisualOrder, HebrewInLeftToRightTextIsReversedButNumbersKeepTheirOrder) {
    const std::u32string text = U"\u05D0\u05D1 12 \u05D2\u05D3";
    const auto order = bidi_visual_order({element({chunk(text)})}, text, {});
    ASSERT_TRUE(order);
    // Levels 1 1 1 2 2 1 1 1: the digits are reversed twice, everything else once.
    EXPECT_EQ(char_order(*order), (std::vector<std::uint64_t>{7, 6, 5, 3, 4, 2, 1, 0}));
    for (const LayoutCluster& c : order->clusters) EXPECT_EQ(c.rtl, text[c.char_index] != U'1' && text[c.char_index] != U'2');
    EXPECT_TRUE(order->clusters.back().line_start);
}

TEST(BidiVisualOrder, AuthorTypedOverrideReversesUpToItsPopAndKeepsItsSlots) {
    const std::u32string text = U"a\u202Ebcd\u202Ce";
    BidiElement e = element({chunk(text)});
    e.dx = {1, 2, 3, 4, 5, 6, 7};
    const auto order = bidi_visual_order({e}, text, {});
    ASSERT_TRUE(order);
    EXPECT_EQ(char_order(*order), (std::vector<std::uint64_t>{0, 4, 3, 2, 6}));
    EXPECT_EQ(order->explicit_offsets, (std::vector<ExplicitOffset>{{1, 2, 0}, {5, 6, 0}}));
    EXPECT_EQ(order->slot_count, 7u);
    EXPECT_FLOAT_EQ(order->clusters[1].offset[0], 5);  // d keeps its own dx
    EXPECT_TRUE(order->clusters[1].rtl);
    EXPECT_FALSE(order->clusters[0].rtl);
}

TEST(BidiVisualOrder, ChunkOfFormattingCharactersOnlyDrawsNothing) {
    const auto order =
        bidi_visual_order({element({chunk(U"ab"), chunk(U"\u2067\u2069")})}, U"ab\u2067\u2069", {});
    ASSERT_TRUE(order);
    ASSERT_EQ(order->clusters.size(), 2u);
    for (const LayoutCluster& c : order->clusters) EXPECT_EQ(c.chunk_index, 0u);
    EXPECT_EQ(order->explicit_offsets, (std::vector<ExplicitOffset>{{2, 0, 0}, {3, 0, 0}}));
    EXPECT_EQ(order->chunk_starts, (std::map<ChunkKey, std::uint64_t>{{{0, 0}, 0}, {{0, 1}, 2}}));
}

TEST(BidiVisualOrder, SpanStylesDefaultsAndOpacity) {
    // The first character has a half-opaque blue span, the second none.
    const std::vector<BidiElement> elements{
        element({chunk(U"ab", {{0, 1, 30, std::array<std::uint8_t, 3>{0, 0, 255}, 0.5f}})})};
    const auto order = bidi_visual_order(elements, U"ab", {});
    ASSERT_TRUE(order);
    ASSERT_EQ(order->clusters.size(), 2u);
    EXPECT_FLOAT_EQ(order->clusters[0].size, 30);
    EXPECT_EQ(order->clusters[0].color, (std::array<std::uint8_t, 4>{0, 0, 255, 128}));
    EXPECT_FLOAT_EQ(order->clusters[1].size, 16);
    EXPECT_FALSE(order->clusters[1].has_color);
    EXPECT_EQ(order->clusters[1].color, (std::array<std::uint8_t, 4>{}));
}

TEST(BidiVisualOrder, SecondElementSlotsFollowTheFirstWithoutItsControls) {
    BidiElement first = element({chunk(U"\u202Bab\u202C")});
    first.vertical = true;
    BidiElement second = element({chunk(U"cd")});
    second.chunks[0].on_path = false;
    second.vertical = true;
    second.chunks.push_back(chunk(U"e"));
    second.chunks.back().on_path = true;
    const auto order = bidi_visual_order({first, second}, U"ab\ncd e", {{0, 3}});
    ASSERT_TRUE(order);
    ASSERT_EQ(order->clusters.size(), 5u);
    EXPECT_EQ(order->clusters[2].text_index, 1u);
    EXPECT_EQ(order->clusters[2].slot, 2u);
    EXPECT_EQ(order->clusters[2].char_index, 3u);  // the line feed of the content is a space
    EXPECT_TRUE(order->clusters[2].vertical);
    EXPECT_FALSE(order->clusters[4].vertical);  // on a path
    EXPECT_EQ(order->clusters[4].char_index, 6u);
    EXPECT_EQ(order->slot_count, 5u);
    EXPECT_EQ(order->chunk_starts.at({1, 1}), 4u);
}

TEST(BidiVisualOrder, TextsThatDoNotCorrespondGiveNothing) {
    // The chunk text is not in the content.
    EXPECT_FALSE(bidi_visual_order({element({chunk(U"xyz")})}, U"abc", {}));
    // Chunks are found forward only.
    EXPECT_FALSE(bidi_visual_order({element({chunk(U"b"), chunk(U"a")})}, U"ab", {}));
    // A listed index falls on a drawn character.
    EXPECT_FALSE(bidi_visual_order({element({chunk(U"ab")})}, U"b", {{0}}));
    // Elements beyond the report have no controls.
    EXPECT_TRUE(bidi_visual_order({element({chunk(U"a")}), element({chunk(U"b")})}, U"ab", {{}}));
}

TEST(VisualRuns, LevelRunsInVisualOrder) {
    EXPECT_TRUE(visual_runs(U"").empty());
    EXPECT_EQ(visual_runs(U"abc"), (std::vector<BidiRun>{{0, 3, 0}}));
    // A character beyond the basic plane counts once.
    EXPECT_EQ(visual_runs(U"a\U0001F600\u05D0\u05D1"), (std::vector<BidiRun>{{0, 2, 0}, {2, 4, 1}}));
    EXPECT_EQ(visual_runs(U"\u05D0 b"), (std::vector<BidiRun>{{0, 1, 1}, {1, 3, 0}}));
}

}  // namespace
}  // namespace tsr::svg_type
