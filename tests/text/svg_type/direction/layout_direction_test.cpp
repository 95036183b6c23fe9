// Right-to-left and mixed SVG type laid out end to end: glyphs stand in visual order while
// their indices still name the author's characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_font.h"
#include "text/svg_type/support/type_text.h"
#include "text/svg_type/family_list.h"
#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/stored_records.h"

namespace tsr::svg_type {
namespace {

class DirectionLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // DejaVu Sans has Hebrew; another face may not.
        const auto f = testing::system_test_font();
        if (!f || f->filename() != "DejaVuSans.ttf") GTEST_SKIP() << "DejaVu Sans is not installed";
        font = f->string();
    }

    TypeRun make_text(std::string content, svg_type_fixture::Attributes extra = {}) {
        extra.insert({{"x", "200"}, {"y", "50"}});
        return svg_type_fixture::text_at_20px(font, std::move(content), extra);
    }

    // Content indices of the glyphs from left to right.
    static std::vector<std::uint64_t> x_order(const SvgTypeLayout& layout) {
        std::vector<const SvgTypeGlyph*> glyphs;
        for (const SvgTypeGlyph& g : layout.glyphs) glyphs.push_back(&g);
        std::stable_sort(glyphs.begin(), glyphs.end(),
                         [](const SvgTypeGlyph* a, const SvgTypeGlyph* b) { return a->position.x < b->position.x; });
        std::vector<std::uint64_t> out;
        for (const SvgTypeGlyph* g : glyphs) out.push_back(g->index);
        return out;
    }

    std::string font;
};

TEST_F(DirectionLayoutTest, RightToLeftTextStandsInVisualOrderAndEndsAtItsAnchor) {
    // "abc אבג" written right to left: levels 2 2 2 1 1 1 1, so the Hebrew word comes first
    // (reversed) and the Latin word after it in its own order.
    const TypeRun t = make_text("abc \u05D0\u05D1\u05D2", {{"direction", "rtl"}});
    const auto layout = layout_type_run(t);
    ASSERT_TRUE(layout);
    const std::vector<std::uint64_t> visual{6, 5, 4, 3, 0, 1, 2};
    EXPECT_EQ(x_order(*layout), visual);
    ASSERT_EQ(layout->clusters.size(), visual.size());
    for (std::size_t i = 0; i < visual.size(); ++i) {
        EXPECT_EQ(layout->clusters[i].char_index, visual[i]);
        EXPECT_EQ(layout->clusters[i].slot, visual[i]);
        EXPECT_EQ(layout->clusters[i].rtl, visual[i] >= 3) << i;
    }
    EXPECT_EQ(layout->slot_count, 7u);
    EXPECT_TRUE(layout->explicit_offsets.empty());
    // The start anchor is mirrored to the end: the text ends at x = 200.
    float right = -1e9f;
    for (const SvgTypeGlyph& g : layout->glyphs) right = std::max(right, g.position.x + g.metrics[2] * g.font_size / 2048.0f);
    EXPECT_NEAR(right, 200, 0.05);
    // Carets in the Hebrew word move left as the offset grows.
    auto stop_x = [&](std::uint64_t offset) {
        for (const SvgTypeCaretStop& s : layout->caret_stops)
            if (s.offset == offset) return s.point.x;
        ADD_FAILURE() << "no stop at " << offset;
        return 0.0f;
    };
    EXPECT_GT(stop_x(4), stop_x(5));
    EXPECT_GT(stop_x(5), stop_x(6));
    EXPECT_LT(stop_x(0), stop_x(1));
}

TEST_F(DirectionLayoutTest, GlyphsStandInTheOrderTheClustersGive) {
    const struct {
        std::string content;
        std::string direction;
        std::vector<std::uint64_t> visual;  // content indices, left to right
    } cases[] = {
        // Levels 0 0 1 1 1 1 2 2 0 0: the Hebrew word, the space after it and the number form
        // one right-to-left run that is reversed, with the digits kept in their own order.
        {"x \u05D0\u05D1\u05D2 12 y", "ltr", {0, 1, 6, 7, 5, 4, 3, 2, 8, 9}},
        // The mark after Latin letters in a right-to-left element goes to their left.
        {"abc!", "rtl", {3, 0, 1, 2}},
        // Arabic letters are joined and set right to left.
        {"\u0633\u0644\u0627\u0645", "ltr", {3, 2, 1, 0}},
        {"ab", "ltr", {0, 1}},
    };
    for (const auto& c : cases) {
        const TypeRun t = make_text(c.content, {{"direction", c.direction}});
        const auto layout = layout_type_run(t);
        ASSERT_TRUE(layout) << c.content;
        std::vector<std::uint64_t> drawn;
        for (const LayoutCluster& cluster : layout->clusters) drawn.push_back(cluster.char_index);
        EXPECT_EQ(drawn, c.visual) << c.content;
        // Ligatures (lam-alef) draw several characters with one glyph: compare by first index.
        std::vector<std::uint64_t> expected_glyphs;
        for (std::uint64_t i : c.visual)
            if (std::none_of(layout->ligatures.begin(), layout->ligatures.end(),
                             [&](const auto& l) { return i > l.first && i < l.second; }))
                expected_glyphs.push_back(i);
        EXPECT_EQ(x_order(*layout), expected_glyphs) << c.content;
    }
}

TEST_F(DirectionLayoutTest, CharactersThatDoNotCorrespondFallBackToTheLibraryLayout) {
    const TypeRun t = make_text("a  b");
    // The library collapses the double space, so the chunk text is not in the content.
    const std::string source = "<svg xmlns=\"http://www.w3.org/2000/svg\"><text font-family=\"" + escape_xml(css_quote(font)) +
                               "\" font-size=\"20\" x=\"0\" y=\"20\" direction=\"rtl\">a  b</text></svg>";
    const auto layout = layout_svg_type(t, source, t.content);
    ASSERT_TRUE(layout);
    EXPECT_TRUE(layout->clusters.empty());
    EXPECT_TRUE(layout->glyphs.empty());
    EXPECT_EQ(layout->slot_count, 0u);
    EXPECT_FALSE(layout->outlines.empty());
    EXPECT_FALSE(layout->runs.empty());
}

}  // namespace
}  // namespace tsr::svg_type
