#include "text/span_style.h"

#include <algorithm>
#include <utility>

#include "text/svg_type/leading.h"

namespace tsr::text {

namespace {

const CharSpan* covering_span(const TypeRun& text, std::uint64_t p) {
    for (const CharSpan& s : text.spans)
        if (s.start <= p && p < s.end) return &s;
    return nullptr;
}

// The laid-out SVG type form kept with the text; the layout service fills it.
const SvgTypeLayout* svg_type_layout(const TypeRun& text) { return text.svg_layout.get(); }

template <class T>
void fill_unset(std::optional<T>& into, const std::optional<T>& from) {
    if (!into && from) into = from;
}

CharSpan empty_span(std::uint64_t start, std::uint64_t end) {
    CharSpan s;
    s.start = start;
    s.end = end;
    return s;
}

}  // namespace

CharSpan resolved_span_style(const TypeRun& text, std::uint64_t position) {
    const CharSpan* covering = covering_span(text, position);
    CharSpan out = covering ? covering->clone() : CharSpan{};
    if (text.svg_text) {
        if (const SvgTypeLayout* layout = svg_type_layout(text)) {
            const auto run = std::find_if(layout->runs.begin(), layout->runs.end(),
                                          [&](const auto& r) { return r.first == position; });
            if (run != layout->runs.end()) {
                const CharSpan& st = run->second;
                fill_unset(out.font, st.font);
                fill_unset(out.px, st.px);
                fill_unset(out.fill, st.fill);
                fill_unset(out.tracking, st.tracking);
                fill_unset(out.kerning, st.kerning);
                fill_unset(out.baseline_shift, st.baseline_shift);
                fill_unset(out.hscale, st.hscale);
                fill_unset(out.vscale, st.vscale);
                if (text.leading <= 0.5f) fill_unset(out.leading, st.leading);
            }
        }
    }
    if (!out.leading) out.leading = svg_type::leading_at(text, position);
    out.start = 0;
    out.end = 0;
    return out;
}

CharSpan span_style_with_defaults(const TypeRun& text, CharSpan style) {
    if (!style.px) style.px = text.px;
    if (!style.tracking) style.tracking = text.tracking / std::max(text.px, 1.0f) * 1000.0f;
    if (!style.kerning) style.kerning = text.kern ? KerningMode::Metrics : KerningMode::None;
    if (!style.leading) {
        style.leading = text.leading > 0.5f ? Leading{std::variant<float, float>{std::in_place_index<1>, text.leading}}
                                            : Leading{std::variant<float, float>{std::in_place_index<0>, 120.0f}};
    }
    if (!style.baseline_shift) style.baseline_shift = 0.0f;
    if (!style.hscale) style.hscale = 100.0f;
    if (!style.vscale) style.vscale = 100.0f;
    return style;
}

std::vector<CharSpan> spans_in_range(const TypeRun& text, std::uint64_t from, std::uint64_t to) {
    std::vector<CharSpan> out;
    if (from >= to) return out;
    std::uint64_t c = from;
    bool covered = false;
    for (const CharSpan& s : text.spans) {
        const std::uint64_t lo = std::max(s.start, c);
        const std::uint64_t hi = std::min(s.end, to);
        if (lo >= hi) continue;
        if (c < s.start) out.push_back(empty_span(c, lo));
        CharSpan piece = s.clone();
        piece.start = lo;
        piece.end = hi;
        out.push_back(std::move(piece));
        if (s.end >= to) {
            covered = true;
            break;
        }
        c = hi;
    }
    if (!covered && c < to) out.push_back(empty_span(c, to));
    return out;
}

void splice_spans(TypeRun& text, std::uint64_t from, std::uint64_t to, std::vector<CharSpan> new_spans) {
    std::vector<CharSpan> list;
    list.reserve(text.spans.size() * 2 + new_spans.size());
    for (const CharSpan& s : text.spans) {
        if (s.start >= from) continue;
        CharSpan before = s.clone();
        before.end = std::min(s.end, from);
        list.push_back(std::move(before));
    }
    for (CharSpan& s : new_spans) list.push_back(std::move(s));
    for (const CharSpan& s : text.spans) {
        if (s.end <= to) continue;
        CharSpan after = s.clone();
        after.start = std::max(s.start, to);
        list.push_back(std::move(after));
    }
    text.set_spans(std::move(list));
}

AxisSettings span_font_variations(const TypeRun& text, std::uint64_t position) {
    if (const CharSpan* s = covering_span(text, position)) {
        if (s->font_variations) return *s->font_variations;
        if (s->font) return {};
    }
    return text.font_variations;
}

bool placed_glyph_paints_eq(const std::vector<PlacedGlyphPaint>& a, const std::vector<PlacedGlyphPaint>& b,
                            std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

bool has_character_paint(const TypeRun& text) {
    for (const CharSpan& s : text.spans)
        if (s.fill) return true;
    if (text.placed_glyphs)
        for (const PlacedGlyphPaint& p : text.placed_glyphs->paints)
            if (p.fill) return true;
    return false;
}

}  // namespace tsr::text
