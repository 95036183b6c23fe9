#pragma once
// The positioned glyphs that composition produces, and the paragraph record that governs a
// character.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "text/type_run.h"

namespace tsr {

// One positioned glyph of a composed line.
struct ComposedGlyph {
    std::uint64_t char_index = 0;  // character whose cluster produced the glyph
    float x = 0;
    float y = 0;  // baseline plus the glyph's vertical offset (negative is up)
    float advance = 0;
    float hscale = 1;
    float vscale = 1;
    std::uint16_t glyph_id = 0;  // 0 when the run has no font
    std::uint8_t orientation = 0;  // 0 horizontal, 1 upright, 2 sideways
    bool is_space = false;         // U+0020 or U+0009
    friend bool operator==(const ComposedGlyph&, const ComposedGlyph&) = default;
};

// A caret position of a composed line: the character before which it stands and its x
// (for a vertical column: its position along the column).
struct CaretStop {
    std::uint64_t char_index = 0;
    float x = 0;
    friend bool operator==(const CaretStop&, const CaretStop&) = default;
};

// One composed line (for vertical text: one column). Offsets count characters of the content.
struct ComposedLine {
    std::string text;  // the line's characters, never the paragraph's line feed
    std::vector<ComposedGlyph> glyphs;
    std::vector<CaretStop> caret_stops;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t paragraph_start = 0;
    float baseline = 0;
    float height = 0;
    float offset = 0;  // alignment shift already added to the glyphs' x
    float width = 0;   // right edge of the last non-space glyph, after justification
    float natural_width = 0;
    bool hyphenated = false;
    bool paragraph_end = false;
    friend bool operator==(const ComposedLine&, const ComposedLine&) = default;
};

// The composed lines of a text object: immutable once built and shared by every reader.
using ComposedLayout = std::shared_ptr<const std::vector<ComposedLine>>;

namespace text {
// The record of the paragraph holding the character at `offset` (beyond the content: its
// end): the first record starting where that paragraph starts, else the defaults with the
// text's alignment.
ParagraphStyle paragraph_style_at(const TypeRun& text, std::uint64_t offset);
}  // namespace text

}  // namespace tsr
