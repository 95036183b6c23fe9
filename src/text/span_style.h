#pragma once
// Character styles of a text object: the style in effect at a character, the spans of a
// range, splicing new spans into a range, and the paints of placed glyphs.
#include <cstdint>
#include <vector>

#include "text/type_run.h"

namespace tsr::text {

// The style at character `position` (start = end = 0): the first span covering it, completed
// from the laid-out SVG type form when the text has one, with the SVG type leading last.
CharSpan resolved_span_style(const TypeRun& text, std::uint64_t position);

// `style` with size, tracking (thousandths of an em), kerning, leading, baseline shift and
// scales filled from the text-level settings where it leaves them unset.
CharSpan span_style_with_defaults(const TypeRun& text, CharSpan style);

// Copies of the spans over [from, to), cut to it, with gaps filled by empty-style spans, so
// that the list tiles the range in order. Empty for from >= to.
std::vector<CharSpan> spans_in_range(const TypeRun& text, std::uint64_t from, std::uint64_t to);

// Replaces the styling of [from, to) by `new_spans` and normalises the list. Shifts nothing.
void splice_spans(TypeRun& text, std::uint64_t from, std::uint64_t to, std::vector<CharSpan> new_spans);

// The font variation settings in effect at a character: the covering span's own, none when
// it names its own font without any, else the text's.
AxisSettings span_font_variations(const TypeRun& text, std::uint64_t position);

// Whether the first `count` records of `a` and `b` are pairwise equal; both hold that many.
bool placed_glyph_paints_eq(const std::vector<PlacedGlyphPaint>& a, const std::vector<PlacedGlyphPaint>& b,
                            std::size_t count);

// Whether some characters carry their own paint: a span with a fill, or a placed glyph with one.
bool has_character_paint(const TypeRun& text);

}  // namespace tsr::text
