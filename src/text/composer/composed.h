#pragma once
// The positioned glyphs that composition produces, and the paragraph record that governs a
// character.
#include <cstdint>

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

namespace text {
// The record of the paragraph holding the character at `offset` (beyond the content: its
// end): the first record starting where that paragraph starts, else the defaults with the
// text's alignment.
ParagraphStyle paragraph_style_at(const TypeRun& text, std::uint64_t offset);
}  // namespace text

}  // namespace tsr
