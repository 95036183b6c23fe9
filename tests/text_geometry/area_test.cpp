#include "text_geometry/area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "document/style.h"
#include "geom/text_bounds.h"
#include "text/composer/compose.h"
#include "text/composer/dejavu_reference.h"

namespace tsr::text_geometry {
namespace {

using test_shaping::kSans;
using test_shaping::text_in;

// Text in a frame whose box hangs from (10, 100): its top is 100 − 0.85 × 20 = 83.
TypeRun framed(std::string content, Pt size = {200, 100}) {
    TypeRun t = text_in(kSans, std::move(content), 20, {10, 100});
    TextFrame frame;
    frame.size = size;
    t.frame = frame;
    return t;
}

TextLayout lay_out(const TypeRun& t) { return layout_area_text(t, t, 0, false, 0); }

float max_x(const TextLayout& l) {
    float x = -INFINITY;
    for (const auto& poly : l.outlines)
        for (const Pt p : poly) x = std::max(x, p.x);
    return x;
}

class AreaText : public test_shaping::DejaVuTest {};

TEST(AreaFrame, NoFrameGivesEmptyLayoutAndNoBounds) {
    const TypeRun t = text_in(kSans, "point text", 20);
    EXPECT_EQ(lay_out(t), TextLayout{});
    EXPECT_FALSE(text_frame_bounds(t));
}

TEST(AreaFrame, BoundsHangFromTheFirstBaseline) {
    TypeRun t = framed("", {200, 100});
    EXPECT_EQ(text_frame_bounds(t), (Bounds{{10, 83}, {210, 183}}));
    t.transform = AffineTransform{0, 1, -1, 0, 0, 0};  // a quarter turn
    EXPECT_EQ(text_frame_bounds(t), (Bounds{{-183, 10}, {-83, 210}}));
}

TEST(AreaFrame, TextFromCharMovesStyling) {
    TypeRun story = text_in(kSans, "ab\ncdé fg", 20);
    CharSpan s;
    s.start = 1;
    s.end = 5;
    s.px = 30;
    story.spans = {s};
    ParagraphStyle first, second;
    second.start = 3;
    second.hyphenate = true;
    story.paragraphs = {first, second};
    story.manual_kern = {{1, 5.0f}, {6, 7.0f}};
    story.frame = TextFrame{};
    const TypeRun t = text_from_char(story, 4);
    EXPECT_EQ(t.content, "dé fg");
    ASSERT_EQ(t.spans.size(), 1u);
    EXPECT_EQ(t.spans[0].start, 0u);
    EXPECT_EQ(t.spans[0].end, 1u);
    ASSERT_EQ(t.paragraphs.size(), 1u);
    EXPECT_EQ(t.paragraphs[0].start, 0u);
    EXPECT_TRUE(t.paragraphs[0].hyphenate);
    EXPECT_EQ(t.manual_kern, (std::map<std::uint64_t, float>{{2, 7.0f}}));
    EXPECT_FALSE(t.frame);
}

TEST_F(AreaText, EmptyStoryHasOneCaretAtTheInnerTop) {
    TypeRun t = framed("");
    t.frame->inset = {5, 0, 0, 7};
    const TextLayout l = lay_out(t);
    EXPECT_TRUE(l.lines.empty());
    ASSERT_EQ(l.caret_stops.size(), 1u);
    EXPECT_EQ(l.caret_stops[0].point, (Pt{17, 83 + 5 + 17}));
    EXPECT_FALSE(l.overflowed);
}

TEST_F(AreaText, NoInnerWidthPlacesNothing) {
    TypeRun t = framed("words");
    t.frame->inset = {0, 100, 0, 100};
    const TextLayout l = lay_out(t);
    EXPECT_TRUE(l.lines.empty());
    ASSERT_EQ(l.caret_stops.size(), 1u);
    EXPECT_EQ(l.caret_stops[0].point, t.origin);
    EXPECT_TRUE(l.overflowed);
    EXPECT_EQ(l.end_char, 0u);
}

// Lower-case letters without ascenders or descenders keep the default ascent (0.85 × px) and
// descent (0.2 × px), and the automatic line height 1.2 × px exceeds their sum: baselines
// sit at the inner top + 17 and then every 24 units.
TEST_F(AreaText, LinesStackFromTheTopAndLineFeedsEndRows) {
    TypeRun t = framed("ace\nare\n\nva");
    t.frame->inset = {3, 0, 0, 4};
    const TextLayout l = lay_out(t);
    ASSERT_EQ(l.lines.size(), 4u);
    const float top = 83 + 3;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(l.lines[i].position.y, top + 17 + 24 * static_cast<float>(i)) << i;
        EXPECT_EQ(l.lines[i].position.x, 14);
        EXPECT_EQ(l.lines[i].row, i);
    }
    EXPECT_EQ(l.lines[0].start, 0u);
    EXPECT_EQ(l.lines[0].end, 4u);  // the line feed belongs to the line
    EXPECT_EQ(l.lines[0].text.content, "ace");
    EXPECT_EQ(l.lines[2].start, 8u);
    EXPECT_EQ(l.lines[2].end, 9u);
    EXPECT_EQ(l.visible_text, "ace\nare\n\nva");
    EXPECT_EQ(l.end_char, 11u);
    EXPECT_FALSE(l.overflowed);
    ASSERT_TRUE(l.frame_text);
    EXPECT_EQ(l.frame_text->content, t.content);
    // One caret stop per character position of each line, one box per step.
    EXPECT_EQ(l.caret_stops.front().point, (Pt{14, top + 17}));
    EXPECT_EQ(l.caret_stops.front().direction, (Pt{1, 0}));
    const TextBox& box = l.boxes.front();
    EXPECT_EQ(box.start, 0u);
    EXPECT_EQ(box.end, 1u);
    EXPECT_FLOAT_EQ(box.corners[0].y, top + 17 - 18);
    EXPECT_FLOAT_EQ(box.corners[2].y, top + 17 + 4);
    EXPECT_EQ(l.caret_heights.front().height, 20);
}

TEST_F(AreaText, WrappedLinesMatchTheComposerAtTheInnerWidth) {
    TypeRun t = framed("one two three four five six", {90, 400});
    const TextLayout l = lay_out(t);
    TypeRun whole = t;
    whole.frame.reset();
    whole.wrap_width = 90;
    const ComposedLayout reference = composer::compose_text(whole);
    ASSERT_EQ(l.lines.size(), reference->size());
    for (std::size_t i = 0; i < l.lines.size(); ++i) EXPECT_EQ(l.lines[i].line.text, (*reference)[i].text) << i;
    EXPECT_EQ(l.end_char, 27u);
    EXPECT_FALSE(l.overflowed);
}

TEST_F(AreaText, TextLeftOverIsReported) {
    // Room for two lines of 24: the third baseline's descent passes the bottom.
    TypeRun t = framed("ace\nace\nace\nace", {200, 60});
    const TextLayout l = lay_out(t);
    ASSERT_EQ(l.lines.size(), 2u);
    EXPECT_TRUE(l.overflowed);
    EXPECT_EQ(l.end_char, 8u);
    EXPECT_EQ(l.frame_text->content, "ace\nace\n");

    t.frame->auto_height = true;
    const TextLayout grown = lay_out(t);
    EXPECT_EQ(grown.lines.size(), 4u);
    EXPECT_FALSE(grown.overflowed);

    t.frame->auto_height = false;
    t.frame->max_lines = 1;
    const TextLayout limited = lay_out(t);
    EXPECT_EQ(limited.lines.size(), 1u);
    EXPECT_TRUE(limited.overflowed);
}

TEST_F(AreaText, WideWordIsPlacedInAFullSpanAndCutAtTheBox) {
    TypeRun t = framed("extraordinarily", {60, 100});
    const TextLayout clipped = lay_out(t);
    ASSERT_EQ(clipped.lines.size(), 1u);
    EXPECT_TRUE(clipped.overflowed);
    EXPECT_LE(max_x(clipped), 70.0f);
    EXPECT_FALSE(clipped.outlines.empty());
    ASSERT_FALSE(clipped.fill_runs.empty());
    EXPECT_EQ(clipped.fill_runs.back().end, clipped.outlines.size());

    t.frame->overflow = TextOverflow::Visible;
    EXPECT_GT(max_x(lay_out(t)), 100.0f);
}

TEST_F(AreaText, FlowWithoutNextFrameTakesTheTerminalMode) {
    TypeRun t = framed("extraordinarily", {60, 100});
    t.frame->overflow = TextOverflow::Flow;
    t.frame->terminal_overflow = TextOverflow::Visible;
    EXPECT_LE(max_x(lay_out(t)), 70.0f);  // becomes Clip
    // A frame that continues keeps the text in the box as well.
    EXPECT_LE(max_x(layout_area_text(t, t, 0, true, 0)), 70.0f);
}

TEST_F(AreaText, VerticalAlignmentShiftsFinishedLines) {
    TypeRun t = framed("ace\nace", {200, 100});
    FrameMetrics metrics;
    const TextLayout top = layout_area_pass(t, t, 0, false, 0, {}, metrics);
    EXPECT_EQ(metrics.line_count, 2u);
    EXPECT_FLOAT_EQ(metrics.first_top, 0);
    EXPECT_FLOAT_EQ(metrics.content_height, 17 + 24 + 4);
    const float free = 100 - metrics.content_height;

    struct Case {
        VerticalAlign align;
        float first;
        float second;
    };
    for (const Case& c : {Case{VerticalAlign::Center, free / 2, free / 2}, Case{VerticalAlign::Bottom, free, free},
                          Case{VerticalAlign::Justify, 0, std::min(free, 3 * 24.0f)}}) {
        t.frame->valign = c.align;
        const TextLayout l = lay_out(t);
        ASSERT_EQ(l.lines.size(), 2u);
        EXPECT_FLOAT_EQ(l.lines[0].position.y, top.lines[0].position.y + c.first) << static_cast<int>(c.align);
        EXPECT_FLOAT_EQ(l.lines[1].position.y, top.lines[1].position.y + c.second) << static_cast<int>(c.align);
    }

    TypeRun single = framed("ace");
    single.frame->valign = VerticalAlign::Justify;
    EXPECT_FLOAT_EQ(lay_out(single).lines[0].position.y, 83 + 17);
}

TEST_F(AreaText, ContourKeepsLinesInsideIt) {
    // A triangle with its apex at the top left and its base along the right edge: free width
    // grows with depth, so the first lines are short.
    TypeRun t = framed("ace ace ace ace ace ace ace ace", {200, 200});
    t.frame->contour = std::vector<std::vector<Pt>>{{{0, 0}, {1, 1}, {0, 1}}};
    const TextLayout l = lay_out(t);
    ASSERT_GE(l.lines.size(), 2u);
    for (const TextLayoutLine& line : l.lines) {
        // The band from the ink top to the descent lies left of the diagonal x − 10 = y − 83.
        const float band_top = line.position.y - 17;
        EXPECT_LE(line.line.natural_width, band_top - 83 + 0.02f) << line.line.text;
        EXPECT_EQ(line.position.x, 10);
    }
    EXPECT_GT(l.lines.front().row, 0u);  // the apex leaves no room for a word
    EXPECT_TRUE(std::ranges::any_of(l.lines, [](const TextLayoutLine& line) {
        return line.line.text.starts_with("ace ace");
    }));
    EXPECT_TRUE(area_layout_supported(t, t));
    t.frame->valign = VerticalAlign::Center;
    EXPECT_FALSE(area_layout_supported(t, t));
    // Outside the contour's reach there is no room at all.
    t.frame->valign = VerticalAlign::Top;
    t.frame->contour = std::vector<std::vector<Pt>>{{{0, 0}, {0.001f, 0}, {0, 0.001f}}};
    const TextLayout none = lay_out(t);
    EXPECT_TRUE(none.lines.empty());
    EXPECT_TRUE(none.overflowed);
}

TEST_F(AreaText, HyphenLimitBreaksRunsOfHyphenatedLines) {
    auto hyphenated = [](std::uint64_t limit) {
        TypeRun t = framed("characteristically incomprehensibility internationalization representatives", {95, 600});
        ParagraphStyle p;
        p.hyphenate = true;
        HyphenSettings h;
        h.language = "en-US";
        h.max_consecutive = limit;
        p.hyphen = h;
        t.paragraphs = {p};
        std::vector<bool> ends;
        const TextLayout l = lay_out(t);
        for (const TextLayoutLine& line : l.lines) ends.push_back(line.line.hyphenated);
        return std::pair{ends, l.trailing_hyphen_lines};
    };
    auto longest_run = [](const std::vector<bool>& ends) {
        std::size_t best = 0, run = 0;
        for (const bool e : ends) best = std::max(best, run = e ? run + 1 : 0);
        return best;
    };
    const auto [free_ends, free_trailing] = hyphenated(0);
    ASSERT_GE(longest_run(free_ends), 2u) << "the words should hyphenate on consecutive lines";
    const auto [limited_ends, limited_trailing] = hyphenated(1);
    EXPECT_EQ(longest_run(limited_ends), 1u);
    EXPECT_EQ(free_trailing, 0u);  // the last line ends the text
}

TEST_F(AreaText, TransformedFrameIsTheMappedLayout) {
    TypeRun t = framed("ace are", {200, 100});
    const TextLayout plain = lay_out(t);
    t.transform = AffineTransform{1, 0, 0, 1, 20, 30};
    const TextLayout moved = lay_out(t);
    ASSERT_EQ(moved.outlines.size(), plain.outlines.size());
    ASSERT_FALSE(plain.outlines.empty());
    EXPECT_FLOAT_EQ(moved.outlines[0][0].x, plain.outlines[0][0].x + 20);
    EXPECT_FLOAT_EQ(moved.outlines[0][0].y, plain.outlines[0][0].y + 30);
    EXPECT_EQ(moved.caret_stops[0].point, (Pt{plain.caret_stops[0].point.x + 20, plain.caret_stops[0].point.y + 30}));
    EXPECT_EQ(moved.lines[0].position, plain.lines[0].position);
}

TEST_F(AreaText, FillRunsMergeGlyphsPaintedAlike) {
    TypeRun t = framed("aaaa");
    CharSpan red;
    red.start = 1;
    red.end = 3;
    red.fill = HeldFill(Fill{Rgba{255, 0, 0, 255}});
    t.spans = {red};
    const TextLayout l = lay_out(t);
    ASSERT_EQ(l.fill_runs.size(), 3u);
    EXPECT_FALSE(l.fill_runs[0].fill);
    ASSERT_TRUE(l.fill_runs[1].fill);
    EXPECT_EQ(l.fill_runs[1].fill->get(), (Fill{Rgba{255, 0, 0, 255}}));
    EXPECT_EQ(l.fill_runs[0].end, l.fill_runs[1].first);
    EXPECT_EQ(l.fill_runs[2].end, l.outlines.size());
    EXPECT_EQ(area_text_outline_polylines(t), l.outlines);
}

TEST_F(AreaText, AreaLinesIndexTheWholeText) {
    TypeRun t = framed("ace\nare", {200, 100});
    t.transform = AffineTransform{2, 0, 0, 2, 5, 5};
    const std::vector<text::AreaLine> lines = text::area_lines(t);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].line.start, 4u);
    EXPECT_EQ(lines[1].line.end, 7u);
    EXPECT_EQ(lines[1].line.glyphs.front().char_index, 4u);
    EXPECT_EQ(lines[1].line.caret_stops.front().char_index, 4u);
    // In the object's own coordinates: the transform is left to the caller.
    EXPECT_FLOAT_EQ(lines[0].x, 10);
    EXPECT_FLOAT_EQ(lines[0].y + lines[0].line.baseline, 100);
    EXPECT_FLOAT_EQ(lines[1].y + lines[1].line.baseline, 124);
    EXPECT_TRUE(text::area_lines(text_in(kSans, "no frame", 20)).empty());
}

}  // namespace
}  // namespace tsr::text_geometry
