// Lines of laid-out SVG type and the spacing moves written into the dy/dx lists.
#include <gtest/gtest.h>

#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/line_spacing/lines.h"
#include "text/svg_type/line_spacing/svg_type_text.h"
#include "text/svg_type/stored_records.h"

namespace tsr::svg_type {
namespace {

using testing::Line;

Leading auto_leading(float percent) { return Leading{std::variant<float, float>(std::in_place_index<0>, percent)}; }
Leading fixed_leading(float px) { return Leading{std::variant<float, float>(std::in_place_index<1>, px)}; }

CharSpan span(std::uint64_t start, std::uint64_t end, std::optional<Leading> leading) {
    CharSpan s;
    s.start = start;
    s.end = end;
    s.leading = leading;
    s.kerning = KerningMode::Metrics;  // a style, so the span stands without a leading too
    return s;
}

class LinesTest : public testing::SvgTypeTextTest {};

TEST_F(LinesTest, LinesOfOneTextContinueEachOther) {
    const TypeRun t = lines_text({{0, 20, "ab"}, {0, 50, "cd"}, {4, 80, "ef"}});
    const auto layout = layout_type_run(t);
    ASSERT_TRUE(layout);
    const std::vector<TypeLine> lines = group_lines(*layout);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_FALSE(lines[0].has_prev);
    EXPECT_EQ(lines[0].next, std::optional<std::size_t>(1));
    EXPECT_TRUE(lines[1].has_prev);
    EXPECT_EQ(lines[1].prev, 0u);
    EXPECT_EQ(lines[1].next, std::optional<std::size_t>(2));
    EXPECT_TRUE(lines[2].has_prev);
    EXPECT_EQ(lines[2].prev, 1u);
    EXPECT_FALSE(lines[2].next);
    const float baselines[] = {20, 50, 80};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].baseline, baselines[i]);
        EXPECT_EQ(lines[i].positions, (std::vector<std::size_t>{2 * i, 2 * i + 1}));
        EXPECT_FALSE(lines[i].vertical);
    }
    EXPECT_EQ(lines[2].inline_start, 4.0f);
}

TEST_F(LinesTest, ABaselineThatTurnsBackStartsAnUnlinkedLine) {
    // x, then "2" raised by dy, then y lowered back: the third line runs against the progression.
    const TypeRun t = lines_text({{0, 20, "x"}, {40, 15, "2"}, {60, 20, "y"}});
    const auto layout = layout_type_run(t);
    ASSERT_TRUE(layout);
    const std::vector<TypeLine> lines = group_lines(*layout);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].has_prev);
    EXPECT_FALSE(lines[2].has_prev);
    EXPECT_FALSE(lines[1].next);

    // Starting where the line before started links it even against the progression.
    const TypeRun back = lines_text({{0, 20, "x"}, {0, 15, "2"}, {0, 20, "y"}});
    const auto again = group_lines(*layout_type_run(back));
    ASSERT_EQ(again.size(), 3u);
    EXPECT_TRUE(again[2].has_prev);
}

TEST_F(LinesTest, SeparateTextElementsAreNotLinked) {
    TypeRun t = lines_text({{0, 20, "abcd"}});
    const std::string attrs = "font-family=\"" + escape_xml(css_quote(font)) + "\" font-size=\"10\"";
    const std::string source = "<svg xmlns=\"http://www.w3.org/2000/svg\"><text " + attrs + " x=\"0\" y=\"20\">ab</text><text " +
                               attrs + " x=\"0\" y=\"50\">cd</text></svg>";
    const auto layout = layout_svg_type(t, source, "abcd");
    ASSERT_TRUE(layout);
    const std::vector<TypeLine> lines = group_lines(*layout);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text_index, 1u);
    EXPECT_FALSE(lines[1].has_prev);
}

struct SpacingCase {
    const char* name;
    std::vector<Line> lines;
    std::vector<CharSpan> spans;
    float text_leading;
    std::vector<float> dy;  // added to zero lists
};

class LineSpacingTest : public testing::SvgTypeTextTest, public ::testing::WithParamInterface<SpacingCase> {};

TEST_P(LineSpacingTest, MovesLinesToTheirLeading) {
    const SpacingCase& c = GetParam();
    TypeRun t = lines_text(c.lines);
    const auto layout = layout_type_run(t);  // no leading yet: the source lays out as written
    ASSERT_TRUE(layout);
    t.spans = c.spans;
    t.leading = c.text_leading;
    std::vector<float> dx(6, 0.0f), dy(6, 0.0f);
    ASSERT_TRUE(apply_line_spacing(t, 0, *layout, dx, dy));
    EXPECT_EQ(dx, std::vector<float>(6, 0.0f));
    EXPECT_EQ(dy, c.dy);
}

const std::vector<Line> kDown = {{0, 20, "ab"}, {0, 50, "cd"}, {0, 80, "ef"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, LineSpacingTest,
    ::testing::Values(
        // 10 px at 120 %: 12 px apart, each line placed from its predecessor's new baseline.
        SpacingCase{"auto", kDown, {span(0, 6, auto_leading(120))}, 0, {0, 0, -18, 0, -36, 0}},
        SpacingCase{"fixed_minimum", kDown, {span(0, 6, fixed_leading(0.2f))}, 0, {0, 0, -29, 0, -58, 0}},
        SpacingCase{"upwards", {{0, 80, "ab"}, {0, 50, "cd"}, {0, 20, "ef"}}, {span(0, 6, auto_leading(120))}, 0,
                    {0, 0, 18, 0, 36, 0}},
        // The middle line's characters have no leading: the last line keeps its natural
        // distance from it but moves with it.
        SpacingCase{"natural_follows", kDown,
                    {span(0, 2, fixed_leading(12)), span(2, 4, std::nullopt), span(4, 6, std::nullopt)}, 0,
                    {0, 0, -18, 0, -18, 0}},
        SpacingCase{"text_default", kDown, {span(0, 6, std::nullopt)}, 24, {0, 0, -6, 0, -12, 0}},
        // The largest leading among the earlier line's characters governs.
        SpacingCase{"largest_wins", kDown, {span(0, 1, fixed_leading(12)), span(1, 6, fixed_leading(20))}, 0,
                    {0, 0, -10, 0, -20, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinesTest, RelativeLinesAccumulateAlongTheirChunk) {
    // One chunk: the second and third lines are reached by dy, so the offsets add up.
    TypeRun t;
    t.px = 10;
    t.font = font;
    t.content = "abcdef";
    SvgText s;
    s.base_font = font;
    s.base_px = 10;
    s.viewport = {400, 200};
    using testing::chars;
    using testing::element;
    s.root = element("text", {{"font-family", css_quote(font)}, {"font-size", "10"}, {"y", "20"}},
                     {chars(2), element("tspan", {{"dy", "30"}}, {chars(2)}), element("tspan", {{"dy", "30"}}, {chars(2)})});
    t.svg_text = std::move(s);
    const auto layout = layout_type_run(t);
    ASSERT_TRUE(layout);
    t.spans = {span(0, 6, auto_leading(120))};
    std::vector<float> dx(6, 0.0f), dy(6, 0.0f);
    ASSERT_TRUE(apply_line_spacing(t, 0, *layout, dx, dy));
    EXPECT_EQ(dy, (std::vector<float>{0, 0, -18, 0, -18, 0}));
}

}  // namespace
}  // namespace tsr::svg_type
