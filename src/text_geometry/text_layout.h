#pragma once
// The result of laying out one text object (area text in a frame): placed lines, glyph
// outlines with their fills, caret records and selection boxes, and the characters it shows.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/composer/composed.h"

namespace tsr {

// One placed line: the composed line (its character indices count from `start`), the line's
// own characters with their styling, and where it sits.
struct TextLayoutLine {
    ComposedLine line;
    TypeRun text;             // only the line's characters; `wrap_width` is the span width
    std::uint64_t start = 0;  // story characters [start, end), a closing line feed included
    std::uint64_t end = 0;
    std::uint64_t row = 0;
    Pt position;  // the span's left x and the row's baseline, vertical alignment applied
    float width = 0;  // the span's width
    float descent = 0;
    friend bool operator==(const TextLayoutLine&, const TextLayoutLine&) = default;
};

// Outlines [first, end) painted with `fill` (none: the text's own paint).
struct TextFillRun {
    std::optional<HeldFill> fill;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    friend bool operator==(const TextFillRun&, const TextFillRun&) = default;
};

struct TextCaretHeight {
    std::uint64_t index = 0;
    float height = 0;
    friend bool operator==(const TextCaretHeight&, const TextCaretHeight&) = default;
};

struct TextCaretStop {
    std::uint64_t index = 0;
    Pt point;      // on the baseline, before the character
    Pt direction;  // writing direction, unit length
    friend bool operator==(const TextCaretStop&, const TextCaretStop&) = default;
};

struct TextBox {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::array<Pt, 4> corners;  // top left, top right, bottom right, bottom left
    friend bool operator==(const TextBox&, const TextBox&) = default;
};

struct TextLayout {
    std::vector<TextLayoutLine> lines;
    std::vector<std::vector<Pt>> outlines;
    std::vector<TextFillRun> fill_runs;
    std::vector<TextCaretHeight> caret_heights;
    std::vector<TextCaretStop> caret_stops;
    std::vector<TextBox> boxes;
    std::string cache_key;
    std::string visible_text;
    std::uint64_t start_char = 0;
    std::uint64_t end_char = 0;
    std::optional<TypeRun> frame_text;
    std::uint64_t trailing_hyphen_lines = 0;
    bool overflowed = false;
    friend bool operator==(const TextLayout&, const TextLayout&) = default;

    // Maps a layout made in the text's own coordinates through its `transform` (identity when
    // it has none): outline points, caret stop points and directions, box corners. Caret
    // heights and line positions stay as they are.
    static TextLayout apply_transform(TextLayout layout, const TypeRun& text);
    // A deep copy: lists and text objects are owned values, so nothing is shared.
    static TextLayout clone(const TextLayout& layout) { return layout; }
};

}  // namespace tsr
