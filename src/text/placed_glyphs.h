#pragma once
// Layout results a text object keeps beside its stored fields: glyphs placed along a path or
// in a frame, and the measured boxes of inline symbols. Never stored; rebuilt on demand.
#include <cstdint>
#include <optional>
#include <vector>

#include "geom/primitives.h"
#include "text/text_records.h"

namespace tsr {

// The paint of one placed glyph and the range [start, end) of its polylines within the
// layout's polyline list; no fill means the text's own paint.
struct PlacedGlyphPaint {
    std::optional<HeldFill> fill;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const PlacedGlyphPaint&, const PlacedGlyphPaint&) = default;
};

struct PlacedCaretHeight {
    std::uint64_t offset = 0;
    float height = 0;
    friend bool operator==(const PlacedCaretHeight&, const PlacedCaretHeight&) = default;
};

// A caret position with the direction of the text line there.
struct PlacedCaretStop {
    std::uint64_t offset = 0;
    Pt point;
    Pt tangent;
    friend bool operator==(const PlacedCaretStop&, const PlacedCaretStop&) = default;
};

// Glyphs of area text or of text on a path, placed in document coordinates.
struct PlacedGlyphLayout {
    std::vector<std::vector<Pt>> polylines;
    std::vector<PlacedGlyphPaint> paints;  // one per glyph, in glyph order
    std::vector<PlacedCaretHeight> caret_heights;
    std::vector<PlacedCaretStop> caret_stops;
    friend bool operator==(const PlacedGlyphLayout&, const PlacedGlyphLayout&) = default;
};

// One paint of an inline symbol's artwork: contours in a unit box (0..1 across, 0..1 down).
struct InlineArtworkItem {
    HeldFill fill;
    std::vector<std::vector<Pt>> contours;
    friend bool operator==(const InlineArtworkItem&, const InlineArtworkItem&) = default;
};

// A measured inline symbol at character `anchor`.
struct InlineBox {
    std::vector<InlineArtworkItem> artwork;
    std::uint64_t anchor = 0;
    float width = 0;
    float height = 0;
    float shift = 0;
    float size = 0;  // the text size at the anchor
    friend bool operator==(const InlineBox&, const InlineBox&) = default;
};

}  // namespace tsr
