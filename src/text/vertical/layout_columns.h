#pragma once
// Vertical text: the horizontal composition of a text object re-flowed into columns that run
// top to bottom and follow one another right to left, with upright, sideways and
// horizontal-in-vertical glyphs.
#include <cstdint>
#include <vector>

#include "text/composer/composed.h"

namespace tsr {

// One column; `x` is its centre line relative to the text origin's x, and the caret stops'
// `x` hold positions along the column relative to the origin's y.
struct VerticalColumn {
    std::vector<ComposedGlyph> glyphs;
    std::vector<CaretStop> caret_stops;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t paragraph_start = 0;
    float x = 0;
    float length = 0;
    friend bool operator==(const VerticalColumn&, const VerticalColumn&) = default;
};

namespace vertical {

// How a character stands in a column.
enum class CharClass : std::uint8_t { Sideways = 0, Upright = 1, HorizontalInVertical = 2 };

// One class per character of `content`.
std::vector<CharClass> character_classes(const TypeRun& text);

// Where the columns go, in document units.
struct ColumnLimits {
    std::uint64_t start = 0;  // first character to place
    bool wrap = false;        // end columns at `bottom_y`
    float origin_x = 0;
    float origin_y = 0;
    float pitch = 1;  // distance between column centre lines
    float top_y = 0;
    float bottom_y = 0;
    float right_edge = 0;
    float left_limit = 0;
    bool stop_at_left_limit = false;
};

struct ColumnLayout {
    std::vector<VerticalColumn> columns;
    std::uint8_t overflow = 0;  // set when text at or after `start` was not placed
};

// The columns of the text's horizontal lines (one per paragraph, unwrapped). Never fails: an
// empty text gives one empty column with a caret stop at the start character.
ColumnLayout layout_columns(const TypeRun& text, const std::vector<ComposedLine>& lines, const ColumnLimits& limits);

}  // namespace vertical
}  // namespace tsr
