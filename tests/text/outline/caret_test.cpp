#include <gtest/gtest.h>

#include "text/composer/compose.h"
#include "text/composer/dejavu_reference.h"
#include "text/outline/caret.h"

using namespace tsr;
using namespace tsr::test_shaping;

namespace {

TypeRun text_in(std::string content, float px = 20, Pt origin = {10, 50}) {
    TypeRun t;
    t.font = kSans;
    t.content = std::move(content);
    t.px = px;
    t.origin = origin;
    return t;
}

float stop_x(const TypeRun& t, std::size_t line, std::uint64_t offset) {
    for (const CaretStop& s : (*composer::compose_text(t))[line].caret_stops)
        if (s.char_index == offset) return s.x;
    ADD_FAILURE() << "no stop at " << offset;
    return 0;
}

void expect_pt(Pt a, Pt b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
}

class Caret : public DejaVuTest {};

TEST_F(Caret, PointsStandOnTheLinesBaselines) {
    const TypeRun t = text_in("ab\ncd");
    struct Case {
        std::uint64_t offset;
        std::size_t line;
        std::uint64_t stop;
    };
    // The line feed's offset stands at the end of its line; offsets beyond the text at its end.
    for (const Case c : std::vector<Case>{{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 1, 3}, {5, 1, 5}, {99, 1, 5}}) {
        SCOPED_TRACE(c.offset);
        expect_pt(TypeRun::caret_point_at(t, c.offset), {10 + stop_x(t, c.line, c.stop), 50 + 24.0f * c.line});
    }

    // At a soft line break the caret stands at the start of the next line.
    TypeRun wrapped = text_in("alpha beta gamma");
    wrapped.wrap_width = 80;
    const auto lines = composer::compose_text(wrapped);
    ASSERT_GE(lines->size(), 2u);
    const std::uint64_t soft = (*lines)[1].start;
    ASSERT_EQ((*lines)[0].end, soft);
    expect_pt(TypeRun::caret_point_at(wrapped, soft), {10, 50 + (*lines)[1].baseline});

    // An empty text: the single stop at the line's offset, on the origin's baseline.
    TypeRun empty = text_in("");
    empty.wrap_width = 100;
    empty.align = TextAlign{text_align::Center{}};
    expect_pt(TypeRun::caret_point_at(empty, 0), {60, 50});

    // A transform maps the point.
    TypeRun moved = t;
    moved.transform = AffineTransform{2, 0, 0, 2, 5, 0};
    const Pt p = TypeRun::caret_point_at(t, 4);
    expect_pt(TypeRun::caret_point_at(moved, 4), {2 * p.x + 5, 2 * p.y});
}

TEST_F(Caret, HeightsAndSegmentsFollowTheStyle) {
    TypeRun t = text_in("abc");
    CharSpan shifted;
    shifted.start = 1;
    shifted.end = 3;
    shifted.baseline_shift = 4;
    shifted.vscale = 150;
    t.spans = {shifted};
    const Pt p = TypeRun::caret_point_at(t, 1);
    EXPECT_FLOAT_EQ(p.y, 46);
    const float h = TypeRun::caret_height_at(t, 1);
    EXPECT_FLOAT_EQ(h, 30);
    const auto [top, bottom] = TypeRun::caret_segment_at(t, 1);
    expect_pt(top, {p.x, p.y - 0.9f * h});
    expect_pt(bottom, {p.x, p.y + 0.2f * h});
    EXPECT_FLOAT_EQ(TypeRun::caret_height_at(t, 0), 20);
    EXPECT_FLOAT_EQ(TypeRun::caret_height_at(t, 99), 30);  // the style of the last character

    // Vertical text: a horizontal caret across the column.
    TypeRun v = text_in("abc");
    v.vertical = true;
    const Pt vp = TypeRun::caret_point_at(v, 1);
    const auto [vt, vb] = TypeRun::caret_segment_at(v, 1);
    expect_pt(vt, {vp.x + 18, vp.y});
    expect_pt(vb, {vp.x - 4, vp.y});

    // SVG type text without a layout: both ends at the origin.
    TypeRun svg = text_in("abc");
    svg.svg_text = SvgText{};
    const auto [st, sb] = TypeRun::caret_segment_at(svg, 1);
    EXPECT_EQ(st, svg.origin);
    EXPECT_EQ(sb, svg.origin);

    // A rotating transform turns the segment with the text.
    TypeRun turned = text_in("abc");
    turned.transform = AffineTransform{0, 1, -1, 0, 0, 0};  // a quarter turn
    const Pt tp = TypeRun::caret_point_at(turned, 1);
    const auto [tt, tb] = TypeRun::caret_segment_at(turned, 1);
    expect_pt(tt, {tp.x + 18, tp.y});
    expect_pt(tb, {tp.x - 4, tp.y});
}

TEST_F(Caret, PlacedGlyphStopsGoFirstAndTiesTakeTheEarlierStop) {
    TypeRun t = text_in("abcd");
    t.frame = TextFrame{};
    PlacedGlyphLayout placed;
    placed.caret_stops = {{1, {100, 100}, {0, 1}}, {3, {200, 100}, {1, 0}}};
    placed.caret_heights = {{1, 12}, {3, 16}};
    t.placed_glyphs = placed;
    EXPECT_EQ(TypeRun::caret_point_at(t, 2), (Pt{100, 100}));  // 1 and 3 are equally near
    EXPECT_FLOAT_EQ(TypeRun::caret_height_at(t, 2), 12);
    // Along a line running down, the caret lies across it.
    const auto [top, bottom] = TypeRun::caret_segment_at(t, 1);
    expect_pt(top, {100 + 0.9f * 12, 100});
    expect_pt(bottom, {100 - 0.2f * 12, 100});
    EXPECT_EQ(TypeRun::char_index_at_point(t, {190, 90}), 3u);
}

TEST_F(Caret, HighlightsSplitAtSizeChanges) {
    TypeRun t = text_in("abcdef");
    CharSpan big;
    big.start = 2;
    big.end = 4;
    big.px = 40;
    t.spans = {big};
    const auto rects = text::range_highlight_rects(t, 1, 5);
    ASSERT_EQ(rects.size(), 3u);
    const float base = 50 + (*composer::compose_text(t))[0].baseline;
    EXPECT_FLOAT_EQ(rects[0].y0, base - 18);
    EXPECT_FLOAT_EQ(rects[1].y0, base - 36);
    EXPECT_FLOAT_EQ(rects[1].y1, base + 10);
    EXPECT_NEAR(rects[0].x0, 10 + stop_x(t, 0, 1), 1e-3f);
    EXPECT_NEAR(rects[1].x0, 10 + stop_x(t, 0, 2), 1e-3f);
    EXPECT_NEAR(rects[2].x1, 10 + stop_x(t, 0, 5), 1e-3f);
    EXPECT_EQ(text::range_highlight_rects(t, 5, 1), rects);
    EXPECT_TRUE(text::range_highlight_rects(t, 3, 3).empty());

    // Over a line feed: one rectangle per line.
    EXPECT_EQ(text::range_highlight_rects(text_in("ab\ncd"), 1, 4).size(), 2u);

    // Vertical text: one box per column, a text size wide.
    TypeRun v = text_in("ab\ncd");
    v.vertical = true;
    const auto cols = text::range_highlight_rects(v, 1, 4);
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_FLOAT_EQ(cols[0].x1 - cols[0].x0, 20);
    EXPECT_FLOAT_EQ(cols[1].x0, 10 - 20 - 10);
}

TEST_F(Caret, HitTestingFindsTheNearestStop) {
    const TypeRun t = text_in("abc\ndef");
    // Far above the first line: the stop whose x is closest wins.
    EXPECT_EQ(TypeRun::char_index_at_point(t, {10 + stop_x(t, 0, 2) + 0.5f, -1000}), 2u);
    // Inside the second line's band.
    EXPECT_EQ(TypeRun::char_index_at_point(t, {10 + stop_x(t, 1, 5) - 0.5f, 50 + 24 - 5}), 5u);
    // The score counts only the distance outside the band.
    const ComposedLine& line = (*composer::compose_text(t))[0];
    const CaretStop& s = line.caret_stops[1];
    EXPECT_FLOAT_EQ(text::caret_stop_distance(t, line, {10 + s.x + 3, 50}, s), 9);
    EXPECT_FLOAT_EQ(text::caret_stop_distance(t, line, {10 + s.x, 50 - 18 - 4}, s), 16);

    // Through a transform: the point is taken back into the text's own coordinates.
    TypeRun moved = t;
    moved.transform = AffineTransform{2, 0, 0, 2, 100, 0};
    const Pt local{10 + stop_x(t, 1, 5), 74};
    EXPECT_EQ(TypeRun::char_index_at_point(moved, {2 * local.x + 100, 2 * local.y}), 5u);

    // Vertical text hits the nearest glyph.
    TypeRun v = text_in("ab\ncd");
    v.vertical = true;
    const ComposedGlyph& d = (*composer::compose_text(v))[1].glyphs[1];
    EXPECT_EQ(TypeRun::char_index_at_point(v, {10 + d.x, 50 + d.y}), 4u);
}

}  // namespace
