#include "text_geometry/text_layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tsr {
namespace {

TextLayout sample() {
    TextLayout l;
    l.outlines = {{{0, 0}, {10, 0}, {10, 5}}};
    l.caret_heights = {{0, 12}};
    l.caret_stops = {{0, {1, 2}, {1, 0}}, {1, {3, 2}, {0, 1}}};
    l.boxes = {{0, 1, {Pt{0, -9}, Pt{4, -9}, Pt{4, 2}, Pt{0, 2}}}};
    TextLayoutLine line;
    line.position = {5, 6};
    l.lines = {line};
    return l;
}

TypeRun with_matrix(std::optional<AffineTransform> m) {
    TypeRun t;
    t.transform = m;
    return t;
}

TEST(TextLayoutTransform, NoMatrixKeepsTheLayout) {
    EXPECT_EQ(TextLayout::apply_transform(sample(), with_matrix(std::nullopt)), sample());
}

TEST(TextLayoutTransform, TranslationMovesPointsOnly) {
    const TextLayout l = TextLayout::apply_transform(sample(), with_matrix(AffineTransform{1, 0, 0, 1, 20, 30}));
    EXPECT_EQ(l.outlines[0][1], (Pt{30, 30}));
    EXPECT_EQ(l.caret_stops[0].point, (Pt{21, 32}));
    EXPECT_EQ(l.caret_stops[0].direction, (Pt{1, 0}));
    EXPECT_EQ(l.caret_stops[1].direction, (Pt{0, 1}));
    EXPECT_EQ(l.boxes[0].corners[0], (Pt{20, 21}));
    EXPECT_EQ(l.caret_heights, sample().caret_heights);
    EXPECT_EQ(l.lines[0].position, (Pt{5, 6}));
}

TEST(TextLayoutTransform, ScaleDoublesDistancesButNotHeights) {
    const TextLayout l = TextLayout::apply_transform(sample(), with_matrix(AffineTransform{2, 0, 0, 2, 0, 0}));
    EXPECT_EQ(l.outlines[0][1], (Pt{20, 0}));
    EXPECT_EQ(l.caret_heights[0].height, 12);
    for (const TextCaretStop& s : l.caret_stops) EXPECT_FLOAT_EQ(std::hypot(s.direction.x, s.direction.y), 1);
}

TEST(TextLayoutTransform, SingularMatrixGivesZeroDirection) {
    // Every x collapses: horizontal directions vanish, vertical ones survive.
    const TextLayout l = TextLayout::apply_transform(sample(), with_matrix(AffineTransform{0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(l.caret_stops[0].direction, (Pt{0, 0}));
    EXPECT_EQ(l.caret_stops[1].direction, (Pt{0, 1}));
}

TEST(TextLayoutClone, SharesNothing) {
    TextLayout a = sample();
    a.frame_text = TypeRun{};
    a.frame_text->content = "abc";
    TextLayout b = TextLayout::clone(a);
    EXPECT_EQ(a, b);
    b.outlines[0][0] = {7, 7};
    b.frame_text->content = "x";
    EXPECT_EQ(a.outlines[0][0], (Pt{0, 0}));
    EXPECT_EQ(a.frame_text->content, "abc");
}

}  // namespace
}  // namespace tsr
