#include "text/outline/caret.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "text/composer/compose.h"
#include "text/composer/utf8_scan.h"
#include "text/span_style.h"
#include "text_geometry/glyph_polylines.h"

namespace tsr {

namespace {

// SVG type text is laid out by the SVG type engine, whose layout service is not part of this
// build: its caret stops are never available, and the steps that use them fall through.

bool plain_vertical(const TypeRun& t) { return t.vertical && !t.svg_text && !t.on_path && !t.frame; }

std::uint64_t char_count(const TypeRun& t) { return composer::detail::count_chars(t.content); }

// The style at offset `o`, clamped to the last character (0 for an empty text).
CharSpan style_at(const TypeRun& t, std::uint64_t o) {
    const std::uint64_t n = char_count(t);
    const std::uint64_t at = n == 0 ? 0 : std::min(o, n - 1);
    return text::span_style_with_defaults(t, text::resolved_span_style(t, at));
}

float size_of(const TypeRun& t, const CharSpan& s) { return s.px.value_or(t.px) * s.vscale.value_or(100) / 100.0f; }

std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

template <class T, class Offset>
const T* nearest(const std::vector<T>& items, std::uint64_t o, Offset offset_of) {
    const T* best = nullptr;
    for (const T& item : items)
        if (!best || distance(offset_of(item), o) < distance(offset_of(*best), o)) best = &item;
    return best;
}

const CaretStop* nearest_stop(const ComposedLine& line, std::uint64_t o) {
    return nearest(line.caret_stops, o, [](const CaretStop& s) { return s.char_index; });
}

// The placed-glyph caret stops: the stored layout's (a path layout made for the call is not
// available without stored glyphs).
const std::vector<PlacedCaretStop>* placed_stops(const TypeRun& t) {
    return t.placed_glyphs ? &t.placed_glyphs->caret_stops : nullptr;
}

// The last line starting at or before `o` (the first line when none does).
const ComposedLine& line_at(const std::vector<ComposedLine>& lines, std::uint64_t o) {
    const ComposedLine* found = &lines.front();
    for (const ComposedLine& l : lines)
        if (l.start <= o) found = &l;
    return *found;
}

Pt apply(const AffineTransform& m, Pt p) { return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f}; }

Pt map_out(const TypeRun& t, Pt p) { return t.transform ? apply(*t.transform, p) : p; }

// The inverse image of a point; none when the matrix is (nearly) singular.
std::optional<Pt> inverse(const AffineTransform& m, Pt p) {
    const float det = m.a * m.d - m.b * m.c;
    if (std::fabs(det) < 1e-10f) return std::nullopt;
    const float x = p.x - m.e, y = p.y - m.f;
    return Pt{(m.d * x - m.c * y) / det, (-m.b * x + m.a * y) / det};
}

Pt local_point(const TypeRun& t, Pt p) {
    if (!t.transform) return p;
    return inverse(*t.transform, p).value_or(p);
}

}  // namespace

Pt TypeRun::caret_point_at(const TypeRun& text, std::uint64_t o) {
    if (const auto* stops = placed_stops(text); stops && !stops->empty())
        return nearest(*stops, o, [](const PlacedCaretStop& s) { return s.offset; })->point;
    const ComposedLayout layout = composer::compose_text(text);
    const std::uint64_t c = std::min(o, char_count(text));
    const ComposedLine& line = line_at(*layout, c);
    const CaretStop* stop = nearest_stop(line, c);
    if (plain_vertical(text))
        return map_out(text, {text.origin.x + line.offset, text.origin.y + (stop ? stop->x : 0.0f)});
    const float x = text.origin.x + (stop ? stop->x : line.offset);
    const float y = text.origin.y + line.baseline - style_at(text, o).baseline_shift.value_or(0);
    return map_out(text, {x, y});
}

float TypeRun::caret_height_at(const TypeRun& text, std::uint64_t o) {
    if (text.placed_glyphs && !text.placed_glyphs->caret_heights.empty())
        return nearest(text.placed_glyphs->caret_heights, o, [](const PlacedCaretHeight& h) { return h.offset; })
            ->height;
    return size_of(text, style_at(text, o));
}

std::pair<Pt, Pt> TypeRun::caret_segment_at(const TypeRun& text, std::uint64_t o) {
    if (text.svg_text) return {text.origin, text.origin};  // no SVG type layout, so no stop
    const Pt p = caret_point_at(text, o);
    const float h = caret_height_at(text, o);
    std::optional<Pt> tangent;
    if (const auto* stops = placed_stops(text); stops && !stops->empty())
        tangent = nearest(*stops, o, [](const PlacedCaretStop& s) { return s.offset; })->tangent;

    const auto ends = [h](Pt at, Pt d) {
        const Pt m{d.y, -d.x};  // the caret runs along the normal of the text direction
        return std::pair<Pt, Pt>{{at.x + 0.9f * h * m.x, at.y + 0.9f * h * m.y},
                                 {at.x - 0.2f * h * m.x, at.y - 0.2f * h * m.y}};
    };
    if (!text.transform) {
        const Pt d = plain_vertical(text) ? Pt{0, 1} : tangent.value_or(Pt{1, 0});
        return ends(p, d);
    }
    const AffineTransform& m = *text.transform;
    const std::optional<Pt> back = inverse(m, p);
    const Pt local = back.value_or(p);
    Pt d{1, 0};
    if (tangent) {
        Pt diff = *tangent;
        if (back) {
            const Pt ahead = *inverse(m, {p.x + tangent->x, p.y + tangent->y});
            diff = {ahead.x - back->x, ahead.y - back->y};
        }
        const float len = std::hypot(diff.x, diff.y);
        d = len < 1e-9f ? Pt{0, 0} : Pt{diff.x / len, diff.y / len};
    }
    const auto [top, bottom] = ends(local, d);
    return {apply(m, top), apply(m, bottom)};
}

std::uint64_t TypeRun::char_index_at_point(const TypeRun& text, Pt point) {
    if (const auto hit = text_geometry::char_index_at_point_placed(text, point); hit.found) return hit.offset;
    const Pt p = local_point(text, point);
    const ComposedLayout layout = composer::compose_text(text);
    std::uint64_t best_offset = 0;
    float best = INFINITY;
    bool any = false;
    const auto consider = [&](float d, std::uint64_t offset) {
        if (!any || d < best) {
            best = d;
            best_offset = offset;
            any = true;
        }
    };
    if (plain_vertical(text)) {
        for (const ComposedLine& column : *layout)
            for (const ComposedGlyph& g : column.glyphs) {
                const float dx = g.x + text.origin.x - p.x, dy = g.y + text.origin.y - p.y;
                consider(dx * dx + dy * dy, g.char_index);
            }
        return best_offset;
    }
    for (const ComposedLine& line : *layout)
        for (const CaretStop& stop : line.caret_stops) consider(text::caret_stop_distance(text, line, p, stop), stop.char_index);
    return best_offset;
}

namespace text {

float caret_stop_distance(const TypeRun& text, const ComposedLine& line, Pt p, const CaretStop& stop) {
    const CharSpan style = style_at(text, stop.char_index);
    const float size = size_of(text, style);
    const float base = text.origin.y + line.baseline - style.baseline_shift.value_or(0);
    const float top = base - 0.9f * size, bottom = base + 0.25f * size;
    const float dy = p.y < top ? top - p.y : p.y > bottom ? p.y - bottom : 0.0f;
    const float dx = stop.x + text.origin.x - p.x;
    return dx * dx + dy * dy;
}

std::vector<HighlightRect> range_highlight_rects(const TypeRun& text, std::uint64_t a, std::uint64_t b) {
    const std::uint64_t lo = std::min(a, b), hi = std::max(a, b);
    std::vector<HighlightRect> out;
    const ComposedLayout layout = composer::compose_text(text);
    const Pt o = text.origin;
    if (plain_vertical(text)) {
        const float half = std::fmax(text.px, 1.0f) * 0.5f;
        for (const ComposedLine& column : *layout) {
            const std::uint64_t s = std::max(lo, column.start), e = std::min(hi, column.end);
            if (s >= e) continue;
            const CaretStop* ps = nearest_stop(column, s);
            const CaretStop* qs = nearest_stop(column, e);
            const float p = ps ? ps->x : column.offset, q = qs ? qs->x : column.offset;
            out.push_back({o.x + column.offset - half, o.y + std::fmin(p, q), o.x + column.offset + half,
                           o.y + std::fmax(p, q)});
        }
        return out;
    }
    for (const ComposedLine& line : *layout) {
        std::uint64_t s = std::max(lo, line.start);
        const std::uint64_t e = std::min(hi, line.end);
        while (s < e) {
            const CharSpan style = span_style_with_defaults(text, resolved_span_style(text, s));
            const auto same = [&](const CharSpan& x) {
                // Compared as floats: a NaN ends the run.
                return x.baseline_shift.value_or(0) == style.baseline_shift.value_or(0) &&
                       x.vscale.value_or(100) == style.vscale.value_or(100) && x.px.value_or(text.px) == style.px.value_or(text.px);
            };
            std::uint64_t r = s + 1;
            while (r < e && same(span_style_with_defaults(text, resolved_span_style(text, r)))) ++r;
            const CaretStop* xs = nearest_stop(line, s);
            const CaretStop* xr = nearest_stop(line, r);
            const float x0 = xs ? xs->x : line.offset, x1 = xr ? xr->x : line.offset;
            const float size = size_of(text, style);
            const float base = o.y + line.baseline - style.baseline_shift.value_or(0);
            out.push_back({o.x + x0, base - 0.9f * size, o.x + x1, base + 0.25f * size});
            s = r;
        }
    }
    return out;
}

}  // namespace text
}  // namespace tsr
