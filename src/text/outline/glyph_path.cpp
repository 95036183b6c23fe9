#include "text/outline/glyph_path.h"

#include <algorithm>
#include <cmath>

#include "text/composer/compose.h"
#include "text/composer/shaping.h"
#include "text/path_segments.h"

namespace tsr::text {

void append_glyph_outline(raster::PathBuilder& builder, const TypeRun& text, const ComposedGlyph& glyph) {
    if (std::any_of(text.inlines.begin(), text.inlines.end(),
                    [&](const InlineSymbol& s) { return s.at == glyph.char_index; }))
        return;
    const auto outline = composer::glyph_outline_at(text, glyph.char_index, glyph.glyph_id);
    if (!outline || outline->segments.empty()) return;
    const float s = outline->scale, sx = glyph.hscale, sy = glyph.vscale;
    const AffineTransform m = text.transform.value_or(AffineTransform{});

    // Vertical columns place a glyph by the centre of its flattened ink box.
    Pt k{0, 0};
    if (glyph.orientation == 1 || glyph.orientation == 2) {
        const float j = std::sqrt((m.a * sx) * (m.a * sx) + (m.b * sx) * (m.b * sx) + (m.c * sy) * (m.c * sy) +
                                  (m.d * sy) * (m.d * sy));
        const auto lines =
            flatten_path_segments(scale_outline_segments(outline->segments, s), 1.0f / (64.0f * std::fmax(j, 1.0f)));
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const auto& line : lines)
            for (const Pt p : line) {
                x0 = std::fmin(x0, p.x * sx);
                y0 = std::fmin(y0, p.y * sy);
                x1 = std::fmax(x1, p.x * sx);
                y1 = std::fmax(y1, p.y * sy);
            }
        if (x0 <= x1) k = {(x0 + x1) / 2, (y0 + y1) / 2};
    }

    const auto map = [&](Pt p) {
        Pt q{p.x * s * sx, -p.y * s * sy};
        if (glyph.orientation == 2) q = {k.x - (q.y - k.y), k.y + (q.x - k.x)};
        q = {q.x + glyph.x - k.x + text.origin.x, q.y + glyph.y - k.y + text.origin.y};
        if (text.transform) q = {m.a * q.x + m.c * q.y + m.e, m.b * q.x + m.d * q.y + m.f};
        return q;
    };

    bool first = true;
    Pt last{};
    for (const PathSegment& seg : outline->segments) {
        if (first || !(seg.from() == last)) {
            if (!first) builder.close();
            const Pt p = map(seg.from());
            builder.move_to(p.x, p.y);
        }
        first = false;
        switch (seg.kind) {
            case PathSegmentKind::Line: {
                const Pt e = map(seg.pts[1]);
                builder.line_to(e.x, e.y);
                break;
            }
            case PathSegmentKind::Quad: {
                const Pt c = map(seg.pts[1]), e = map(seg.pts[2]);
                builder.quad_to(c.x, c.y, e.x, e.y);
                break;
            }
            case PathSegmentKind::Cubic: {
                const Pt c1 = map(seg.pts[1]), c2 = map(seg.pts[2]), e = map(seg.pts[3]);
                builder.cubic_to(c1.x, c1.y, c2.x, c2.y, e.x, e.y);
                break;
            }
        }
        last = seg.end_point();
    }
    builder.close();
}

std::optional<raster::Path> text_glyph_path(const TypeRun& text) {
    if (!TypeRun::outline_cache_is_current(text)) return std::nullopt;
    raster::PathBuilder builder;
    const ComposedLayout layout = composer::compose_text(text);
    for (const ComposedLine& line : *layout)
        for (const ComposedGlyph& g : line.glyphs) append_glyph_outline(builder, text, g);
    return std::move(builder).finish();
}

}  // namespace tsr::text
