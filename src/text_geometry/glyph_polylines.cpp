#include "text_geometry/glyph_polylines.h"

#include <algorithm>
#include <cmath>

#include "text/composer/shaping.h"
#include "text/path_segments.h"

namespace tsr::text_geometry {

std::vector<std::vector<Pt>> glyph_polylines(const TypeRun& text, const ComposedGlyph& glyph) {
    if (std::any_of(text.inlines.begin(), text.inlines.end(),
                    [&](const InlineSymbol& s) { return s.at == glyph.char_index; }))
        return {};
    const auto outline = composer::glyph_outline_at(text, glyph.char_index, glyph.glyph_id);
    if (!outline) return {};
    const AffineTransform m = text.transform.value_or(AffineTransform{});
    const float sx = glyph.hscale, sy = glyph.vscale;
    const float j = std::sqrt((m.a * sx) * (m.a * sx) + (m.b * sx) * (m.b * sx) + (m.c * sy) * (m.c * sy) +
                              (m.d * sy) * (m.d * sy));
    const float tolerance = 1.0f / (64.0f * std::fmax(j, 1.0f));
    std::vector<std::vector<Pt>> lines =
        text::flatten_path_segments(text::scale_outline_segments(outline->segments, outline->scale), tolerance);

    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (auto& line : lines)
        for (Pt& p : line) {
            p = {p.x * sx, p.y * sy};
            x0 = std::fmin(x0, p.x);
            y0 = std::fmin(y0, p.y);
            x1 = std::fmax(x1, p.x);
            y1 = std::fmax(y1, p.y);
        }
    // Vertical columns place a glyph by its ink centre.
    Pt k{0, 0};
    if (glyph.orientation != 0 && x0 <= x1) k = {(x0 + x1) / 2, (y0 + y1) / 2};
    const Pt move{glyph.x - k.x + text.origin.x, glyph.y - k.y + text.origin.y};
    for (auto& line : lines)
        for (Pt& p : line) {
            if (glyph.orientation == 2) p = {k.x - (p.y - k.y), k.y + (p.x - k.x)};
            p = {p.x + move.x, p.y + move.y};
        }
    return lines;
}

PlacedHit char_index_at_point_placed(const TypeRun& text, Pt point) {
    // Text on a path without stored glyphs would need a path layout made for the call; that
    // layout is not part of this build, so such text reports no stop.
    if (!text.placed_glyphs) return {};
    PlacedHit hit;
    float best = INFINITY;
    for (const PlacedCaretStop& s : text.placed_glyphs->caret_stops) {
        const float dx = s.point.x - point.x, dy = s.point.y - point.y;
        const float d = dx * dx + dy * dy;
        if (!hit.found || d < best) {
            hit = {true, s.offset};
            best = d;
        }
    }
    return hit;
}

}  // namespace tsr::text_geometry
