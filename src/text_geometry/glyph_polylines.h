#pragma once
// Glyph geometry of composed text for the text geometry services: the flattened outline of
// one composed glyph, and hit testing against a text's placed-glyph caret stops.
#include <cstdint>
#include <vector>

#include "text/composer/composed.h"

namespace tsr::text_geometry {

// The polylines of one composed glyph in the text's own coordinates (before `transform`):
// flattened, scaled by the glyph's scales, centred (and turned for sideways glyphs) in
// vertical columns, and moved to the glyph's position plus the origin. Empty for a glyph
// standing for an inline object and for a glyph without outline.
std::vector<std::vector<Pt>> glyph_polylines(const TypeRun& text, const ComposedGlyph& glyph);

struct PlacedHit {
    bool found = false;
    std::uint64_t offset = 0;
};

// The offset of the placed-glyph caret stop nearest to `point` (squared distance; the first
// of equals wins); not found when the text keeps no placed glyphs or they have no stops.
PlacedHit char_index_at_point_placed(const TypeRun& text, Pt point);

}  // namespace tsr::text_geometry
