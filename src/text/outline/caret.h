#pragma once
// Caret, selection highlight and hit testing of text objects; the caret entry points are
// static members of `TypeRun`.
#include <cstdint>
#include <vector>

#include "text/composer/composed.h"

namespace tsr::text {

// Two opposite corners in the text's own coordinates.
struct HighlightRect {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    friend bool operator==(const HighlightRect&, const HighlightRect&) = default;
};

// The rectangles that highlight the characters between offsets a and b (either order), one
// per column or per run of equal size, scale and baseline shift on a line. No transform is
// applied: the caller maps them.
std::vector<HighlightRect> range_highlight_rects(const TypeRun& text, std::uint64_t a, std::uint64_t b);

// The hit-test score of one caret stop of a horizontal composed line: squared distance from
// the point to the stop's x, counting only the vertical distance outside the line's band.
float caret_stop_distance(const TypeRun& text, const ComposedLine& line, Pt point, const CaretStop& stop);

}  // namespace tsr::text
