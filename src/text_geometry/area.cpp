#include "text_geometry/area.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>

#include "text/composer/compose.h"
#include "text/span_style.h"
#include "text_geometry/glyph_polylines.h"
#include "encoding/utf8.h"

namespace tsr::text_geometry {
namespace {

constexpr float kFit = 0.001f;    // lines between the top and bottom of a frame
constexpr float kWidth = 0.01f;   // widths
constexpr std::uint64_t kRowLimit = 100'000;

// Byte offset of every character of `s`, and the length at the end.
std::vector<std::size_t> char_offsets(std::string_view s) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
    out.push_back(s.size());
    return out;
}

// Keeps the first `length` characters of a free-standing text and the styling inside them.
void cut_to(TypeRun& t, std::uint64_t length) {
    t.content.resize(encoding::utf8_offset(t.content, length));
    std::erase_if(t.spans, [&](const CharSpan& s) { return s.start >= length; });
    for (CharSpan& s : t.spans) s.end = std::min(s.end, length);
    std::erase_if(t.paragraphs, [&](const ParagraphStyle& p) { return p.start >= length; });
    std::erase_if(t.manual_kern, [&](const auto& k) { return k.first >= length; });
    std::erase_if(t.inlines, [&](const InlineSymbol& s) { return s.at >= length; });
    std::erase_if(t.inline_sizes, [&](const InlineBox& b) { return b.anchor >= length; });
}

std::string without_soft_hyphens(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s.substr(i, 2) == "\xC2\xAD") {
            i += 2;
            continue;
        }
        out += s[i++];
    }
    return out;
}

// Sutherland–Hodgman against one edge: `inside` tests a point, `cross` gives the crossing
// parameter of an edge from a to b.
template <class Inside, class Cross>
std::vector<Pt> clip_edge(const std::vector<Pt>& poly, Inside inside, Cross cross) {
    std::vector<Pt> out;
    if (poly.empty()) return out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Pt a = poly[(i + poly.size() - 1) % poly.size()];
        const Pt b = poly[i];
        const bool ia = inside(a), ib = inside(b);
        if (ia != ib) {
            const float t = std::clamp(cross(a, b), 0.0f, 1.0f);
            out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
        if (ib) out.push_back(b);
    }
    return out;
}

std::vector<Pt> clip_to_box(std::vector<Pt> p, float x0, float y0, float x1, float y1) {
    auto tx = [](float v) { return [v](Pt a, Pt b) { return (v - a.x) / (b.x - a.x); }; };
    auto ty = [](float v) { return [v](Pt a, Pt b) { return (v - a.y) / (b.y - a.y); }; };
    p = clip_edge(p, [&](Pt q) { return q.x >= x0; }, tx(x0));
    p = clip_edge(p, [&](Pt q) { return q.x <= x1; }, tx(x1));
    p = clip_edge(p, [&](Pt q) { return q.y >= y0; }, ty(y0));
    p = clip_edge(p, [&](Pt q) { return q.y <= y1; }, ty(y1));
    return p;
}

using Span = std::pair<float, float>;

std::vector<Span> merge_spans(std::vector<Span> spans) {
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
    std::vector<Span> out;
    for (const Span& s : spans) {
        if (!out.empty() && s.first <= out.back().second)
            out.back().second = std::max(out.back().second, s.second);
        else
            out.push_back(s);
    }
    return out;
}

std::vector<Span> intersect_spans(const std::vector<Span>& a, const std::vector<Span>& b) {
    std::vector<Span> out;
    for (const Span& x : a)
        for (const Span& y : b) {
            const float lo = std::isnan(y.first) ? x.first : std::max(x.first, y.first);
            const float hi = std::isnan(y.second) ? x.second : std::min(x.second, y.second);
            if (lo < hi) out.push_back({lo, hi});
        }
    return out;
}

// Inside spans of one closed contour at height y (even-odd within the contour).
std::vector<Span> contour_spans(const std::vector<Pt>& contour, float y) {
    if (contour.size() < 3) return {};
    float top_y = -INFINITY;
    for (const Pt p : contour) top_y = std::fmax(top_y, p.y);
    if (std::abs(y - top_y) <= 1e-4f) y = top_y - 1e-4f;
    std::vector<float> xs;
    for (std::size_t k = 0; k < contour.size(); ++k) {
        const Pt a = contour[k], b = contour[(k + 1) % contour.size()];
        if ((a.y <= y && y < b.y) || (b.y <= y && y < a.y)) xs.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
    }
    std::sort(xs.begin(), xs.end());
    std::vector<Span> out;
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) out.push_back({xs[i], xs[i + 1]});
    return out;
}

// Free spans of the band [band_top, band_bottom] inside (left, right). The only obstacle is
// the frame's own contour (in document coordinates, bounded by the frame box): text goes only
// where the contour covers the whole band.
std::vector<Span> band_free_spans(float left, float right, float band_top, float band_bottom,
                                  const std::vector<std::vector<Pt>>* contour, const Bounds& box) {
    std::vector<Span> free{{left, right}};
    if (contour) {
        if (!(box.max.y > band_top && band_bottom > box.min.y)) return {};
        const float height = band_bottom - band_top;
        const int n = std::clamp(static_cast<int>(std::ceil(height)), 2, 128);
        std::vector<Span> inside;
        for (int i = 0; i <= n; ++i) {
            const float y = band_top + static_cast<float>(i) * height / static_cast<float>(n);
            std::vector<Span> line;
            for (const auto& c : *contour)
                for (const Span& s : contour_spans(c, y)) line.push_back(s);
            line = merge_spans(std::move(line));
            inside = i == 0 ? line : intersect_spans(inside, line);
        }
        free = intersect_spans(free, merge_spans(std::move(inside)));
    }
    std::erase_if(free, [](const Span& s) { return s.second - s.first < 1; });
    return free;
}

TextOverflow effective_overflow(const TextFrame& frame, bool continues) {
    if (continues) return TextOverflow::Flow;
    if (frame.overflow != TextOverflow::Flow) return frame.overflow;
    return frame.terminal_overflow == TextOverflow::Ellipsis ? TextOverflow::Ellipsis : TextOverflow::Clip;
}

struct Placed {
    TypeRun text;  // the text the line was composed from, starting at `start`
    ComposedLine line;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t row = 0;
    float x = 0;
    float baseline = 0;
    float width = 0;
    float ascent = 0;
    float descent = 0;
};

CharSpan style_at(const TypeRun& story, std::uint64_t c) {
    return text::span_style_with_defaults(story, text::resolved_span_style(story, c));
}

TypeRun without_transform(const TypeRun& t) {
    TypeRun copy = t;
    copy.transform.reset();
    copy.placed_glyphs.reset();
    copy.outline_cache.clear();
    return copy;
}

}  // namespace

bool area_layout_supported(const TypeRun& frame_object, const TypeRun& story) {
    if (!frame_object.frame || story.vertical) return false;
    return !frame_object.frame->contour || frame_object.frame->valign == VerticalAlign::Top;
}

TypeRun text_from_char(const TypeRun& story, std::uint64_t start) {
    TypeRun t = story;
    t.thread.reset();
    t.frame.reset();
    t.on_path.reset();
    t.svg_text.reset();
    t.svg_layout.reset();
    t.placed_glyphs.reset();
    t.outline_cache.clear();
    t.wrap_width.reset();
    const std::vector<std::size_t> offsets = char_offsets(story.content);
    const std::uint64_t n = offsets.size() - 1;
    start = std::min(start, n);
    if (start == 0) return t;
    t.content = story.content.substr(offsets[start]);

    t.spans.clear();
    for (CharSpan s : story.spans) {
        if (s.end <= start) continue;
        s.start = std::max(s.start, start) - start;
        s.end -= start;
        t.spans.push_back(std::move(s));
    }
    // The record of the paragraph that holds `start` now governs the first paragraph.
    std::uint64_t paragraph = 0;
    for (std::uint64_t i = start; i > 0; --i)
        if (story.content[offsets[i - 1]] == '\n') {
            paragraph = i;
            break;
        }
    t.paragraphs.clear();
    bool head_kept = false;
    for (ParagraphStyle p : story.paragraphs) {
        if (p.start < start) {
            if (p.start != paragraph || head_kept) continue;
            head_kept = true;
            p.start = 0;
        } else {
            p.start -= start;
        }
        t.paragraphs.push_back(std::move(p));
    }
    t.manual_kern.clear();
    for (const auto& [at, kern] : story.manual_kern)
        if (at >= start) t.manual_kern[at - start] = kern;
    t.inlines.clear();
    for (InlineSymbol s : story.inlines)
        if (s.at >= start) {
            s.at -= start;
            t.inlines.push_back(s);
        }
    t.inline_sizes.clear();
    for (InlineBox b : story.inline_sizes)
        if (b.anchor >= start) {
            b.anchor -= start;
            t.inline_sizes.push_back(std::move(b));
        }
    return t;
}

std::pair<float, float> line_ink_extents(const TypeRun& text, const ComposedLine& line) {
    const float baseline = text.origin.y + line.baseline;
    float top = baseline - 0.85f * text.px;
    float bottom = baseline + 0.2f * text.px;
    for (const ComposedGlyph& g : line.glyphs)
        for (const auto& poly : glyph_polylines(text, g))
            for (const Pt p : poly) {
                top = std::fmin(top, p.y);
                bottom = std::fmax(bottom, p.y);
            }
    return {baseline - top, bottom - baseline};
}

TextLayout layout_area_pass(const TypeRun& frame_object, const TypeRun& story, std::uint64_t start_char,
                            bool continues, std::uint64_t hyphen_lines_before, const VerticalFit& fit,
                            FrameMetrics& metrics) {
    metrics = {};
    TextLayout out;
    if (!frame_object.frame) return out;
    const TextFrame& frame = *frame_object.frame;
    const std::vector<std::size_t> offsets = char_offsets(story.content);
    const std::uint64_t n = offsets.size() - 1;
    const std::uint64_t start = std::min(start_char, n);
    auto is_line_feed = [&](std::uint64_t c) { return c < n && story.content[offsets[c]] == '\n'; };

    const TextOverflow mode = effective_overflow(frame, continues);
    const float x0 = frame_object.origin.x, y0 = frame_object.origin.y - 0.85f * frame_object.px;
    const float x1 = x0 + frame.size.x, y1 = y0 + frame.size.y;
    const float left = x0 + frame.inset[3], top = y0 + frame.inset[0];
    const float right = x1 - frame.inset[1], bottom = y1 - frame.inset[2];
    const float w = std::fmax(right - left, 0.0f);
    const float h = std::fmax(bottom - top, 0.0f);
    const bool bounded = frame.contour || (!frame.auto_height && mode != TextOverflow::Visible);

    if (story.vertical || !(w > 0) || (bounded && !(h > 0))) {
        out.start_char = out.end_char = start_char;
        out.caret_stops.push_back({start_char, frame_object.origin, story.vertical ? Pt{0, 1} : Pt{1, 0}});
        out.overflowed = start < n;
        return out;
    }

    // The frame's contour, mapped from unit coordinates onto the frame box, keeps text inside it.
    std::optional<std::vector<std::vector<Pt>>> contour;
    if (frame.contour) {
        contour.emplace();
        for (const auto& c : *frame.contour) {
            std::vector<Pt> mapped;
            for (const Pt q : c) mapped.push_back({x0 + q.x * frame.size.x, y0 + q.y * frame.size.y});
            contour->push_back(std::move(mapped));
        }
    }
    const Bounds box{{x0, y0}, {x1, y1}};
    const float limit_y = contour ? y1 : INFINITY;

    std::vector<Placed> placed;
    std::uint64_t cursor = start, row = 0, rows_with_lines = 0, hyphen_run = hyphen_lines_before;
    float baseline = 0;
    bool overset = false, stop = false, previous_row_placed = false;
    while (cursor < n && !stop && row < kRowLimit) {
        if (frame.max_lines && rows_with_lines >= *frame.max_lines) break;
        TypeRun probe = text_from_char(story, cursor);
        probe.wrap_width = std::fmax(w, 1.0f);
        const ComposedLayout composed = composer::compose_text(probe);
        if (!composed || composed->empty()) break;
        const auto [a, d] = line_ink_extents(probe, composed->front());
        const float step = std::fmax(composed->front().height, a + d);
        if (row == 0)
            baseline = top + a + (fit.enabled ? fit.first_offset : 0);
        else
            baseline += step + (fit.enabled && previous_row_placed ? fit.line_gap : 0);

        std::vector<Span> spans;
        while (true) {
            while (baseline - a < top - kFit && std::isfinite(baseline)) baseline += step;
            if (baseline - a > limit_y || (bounded && baseline + d > bottom + kFit) || !std::isfinite(baseline)) {
                stop = true;
                break;
            }
            spans = band_free_spans(left, right, baseline - a, baseline + d, contour ? &*contour : nullptr, box);
            if (!spans.empty()) break;
            baseline += step;
            if (++row >= kRowLimit) {
                stop = true;
                break;
            }
        }
        if (stop) break;

        bool row_placed = false;
        for (const auto& [span_left, span_right] : spans) {
            if (cursor >= n || stop) break;
            const float span_width = span_right - span_left;
            TypeRun piece = text_from_char(story, cursor);
            piece.wrap_width = std::fmax(span_width, 1.0f);
            if (!piece.paragraphs.empty() && piece.paragraphs.front().start == 0 &&
                piece.paragraphs.front().hyphen &&
                hyphen_run > piece.paragraphs.front().hyphen->max_consecutive - 1)
                piece.paragraphs.front().hyphenate = false;
            const ComposedLayout lines = composer::compose_text(piece);
            if (!lines || lines->empty()) {
                stop = true;
                break;
            }
            const ComposedLine& line = lines->front();
            const bool full = span_width >= w - kWidth;
            if (!full && line.natural_width > span_width + kWidth) continue;
            const auto [la, ld] = line_ink_extents(piece, line);
            if (bounded && baseline + ld > bottom + kFit) {
                stop = true;
                break;
            }
            std::uint64_t taken = std::min(n - cursor, line.end);
            const bool at_line_feed = is_line_feed(cursor + taken);
            if (at_line_feed) ++taken;
            if (taken == 0) {
                stop = true;
                break;
            }
            hyphen_run = line.hyphenated ? hyphen_run + 1 : 0;
            if (line.natural_width > span_width + kWidth) overset = true;
            placed.push_back({std::move(piece), line, cursor, std::min(cursor + taken, n), row, span_left, baseline,
                              span_width, la, ld});
            cursor = std::min(cursor + taken, n);
            row_placed = true;
            if (at_line_feed) break;
        }

        if (row_placed) ++rows_with_lines;
        previous_row_placed = row_placed;
        ++row;
    }

    // Overflow.
    if (!frame.auto_height && !placed.empty())
        out.overflowed =
            !(cursor == n && !overset && placed.back().baseline + placed.back().descent <= bottom + kFit);
    else
        out.overflowed = cursor < n || overset;

    // Metrics and vertical alignment.
    float shift = 0;
    float row_step = 0;
    if (!placed.empty()) {
        metrics.first_top = placed.front().baseline - placed.front().ascent - top;
        metrics.content_height = placed.back().baseline + placed.back().descent - top;
        std::set<std::uint64_t> rows;
        for (const Placed& p : placed) rows.insert(p.row);
        metrics.line_count = rows.size();
        const float free = std::fmax(h - metrics.content_height, 0.0f);
        if (!fit.enabled && !(mode == TextOverflow::Visible && h < metrics.content_height)) {
            switch (frame.valign) {
                case VerticalAlign::Top: break;
                case VerticalAlign::Center: shift = free * 0.5f; break;
                case VerticalAlign::Bottom: shift = free; break;
                case VerticalAlign::Justify: {
                    const std::uint64_t r = placed.back().row + 1;
                    if (r > 1) {
                        const float lh = story.leading > 0.5f ? story.leading : 1.2f * std::fmax(story.px, 1.0f);
                        row_step = std::fmin(free, 3 * lh * static_cast<float>(r - 1)) / static_cast<float>(r - 1);
                    }
                    break;
                }
            }
        }
    }

    // Output of the lines.
    for (std::size_t li = 0; li < placed.size(); ++li) {
        const Placed& p = placed[li];
        const ComposedLine& line = p.line;
        const float x = p.x;
        const float y = p.baseline + shift + row_step * static_cast<float>(p.row);
        const Pt move{x - p.text.origin.x, y - p.text.origin.y - line.baseline};
        for (const ComposedGlyph& g : line.glyphs) {
            std::vector<std::vector<Pt>> polys = glyph_polylines(p.text, g);
            const std::uint64_t before = out.outlines.size();
            for (auto& poly : polys) {
                for (Pt& q : poly) q = {q.x + move.x, q.y + move.y};
                out.outlines.push_back(std::move(poly));
            }
            std::optional<HeldFill> fill = text::resolved_span_style(story, p.start + g.char_index).fill;
            if (!out.fill_runs.empty() && out.fill_runs.back().fill == fill && out.fill_runs.back().end == before)
                out.fill_runs.back().end = out.outlines.size();
            else
                out.fill_runs.push_back({std::move(fill), before, out.outlines.size()});
        }
        const std::uint64_t line_start = p.start;
        for (std::size_t i = 0; i < line.caret_stops.size(); ++i) {
            const CaretStop& cs = line.caret_stops[i];
            const std::uint64_t at = line_start + cs.char_index;
            const std::uint64_t c = std::min(at, p.end);
            const CharSpan s = style_at(story, c);
            const float height = s.px.value_or(story.px) * s.vscale.value_or(100) / 100;
            const float lift = s.baseline_shift.value_or(0);
            out.caret_heights.push_back({at, height});
            out.caret_stops.push_back({c, {x + cs.x, y - lift}, {1, 0}});
            if (i + 1 < line.caret_stops.size()) {
                const CaretStop& next = line.caret_stops[i + 1];
                const CharSpan bs = style_at(story, at);
                const float bh = bs.px.value_or(story.px) * bs.vscale.value_or(100) / 100;
                const float yb = y - bs.baseline_shift.value_or(0);
                out.boxes.push_back({at,
                                     line_start + next.char_index,
                                     {Pt{x + cs.x, yb - 0.9f * bh}, Pt{x + next.x, yb - 0.9f * bh},
                                      Pt{x + next.x, yb + 0.2f * bh}, Pt{x + cs.x, yb + 0.2f * bh}}});
            }
        }
        if (li > 0) out.visible_text += '\n';
        out.visible_text += without_soft_hyphens(line.text);
        if (line.hyphenated) out.visible_text += '-';

        TextLayoutLine record;
        record.line = line;
        record.text = text_from_char(story, p.start + line.start);
        cut_to(record.text, line.end - line.start);
        record.text.wrap_width = std::fmax(p.width, 1.0f);
        record.start = p.start;
        record.end = p.end;
        record.row = p.row;
        record.position = {x, y};
        record.width = p.width;
        record.descent = p.descent;
        out.lines.push_back(std::move(record));
    }

    // Clipping to the frame box.
    if (mode != TextOverflow::Visible) {
        std::vector<std::vector<Pt>> kept;
        std::vector<std::uint64_t> renumber(out.outlines.size() + 1);
        for (std::size_t i = 0; i < out.outlines.size(); ++i) {
            renumber[i] = kept.size();
            std::vector<Pt> poly = clip_to_box(std::move(out.outlines[i]), x0, y0, x1, y1);
            if (poly.size() >= 3) kept.push_back(std::move(poly));
        }
        renumber[out.outlines.size()] = kept.size();
        for (TextFillRun& run : out.fill_runs) {
            run.first = renumber[run.first];
            run.end = renumber[run.end];
        }
        out.outlines = std::move(kept);
    }

    if (out.caret_stops.empty())
        out.caret_stops.push_back({start, {left, top + 0.85f * frame_object.px}, {1, 0}});

    out.frame_text = text_from_char(story, start);
    cut_to(*out.frame_text, cursor - start);
    out.start_char = start_char;
    out.end_char = cursor;
    std::uint64_t trailing = 0;
    for (auto it = placed.rbegin(); it != placed.rend() && it->line.hyphenated; ++it) ++trailing;
    out.trailing_hyphen_lines = trailing + (trailing == placed.size() ? hyphen_lines_before : 0);
    return out;
}

TextLayout layout_area_text(const TypeRun& frame_object, const TypeRun& story, std::uint64_t start_char,
                            bool continues, std::uint64_t hyphen_lines_before) {
    if (frame_object.transform) {
        const TypeRun frame_copy = without_transform(frame_object);
        const TypeRun story_copy = &story == &frame_object ? frame_copy : without_transform(story);
        return TextLayout::apply_transform(
            layout_area_text(frame_copy, story_copy, start_char, continues, hyphen_lines_before), frame_object);
    }
    if (!frame_object.frame) return {};
    FrameMetrics metrics;
    // Inside a contour, alignment other than top needs a search over whole passes, which is not
    // built: such frames keep their lines at the top (`area_layout_supported` reports them).
    VerticalFit fit;
    if (frame_object.frame->contour && frame_object.frame->valign != VerticalAlign::Top) fit.enabled = true;
    return layout_area_pass(frame_object, story, start_char, continues, hyphen_lines_before, fit, metrics);
}

std::vector<std::vector<Pt>> area_text_outline_polylines(const TypeRun& text) {
    return layout_area_text(text, text, 0, false, 0).outlines;
}

}  // namespace tsr::text_geometry

namespace tsr::text {

std::vector<AreaLine> area_lines(const TypeRun& text) {
    if (!text.frame) return {};
    TypeRun own = text;
    own.transform.reset();
    const TextLayout layout = text_geometry::layout_area_text(own, own, 0, false, 0);
    std::vector<AreaLine> out;
    for (const TextLayoutLine& placed : layout.lines) {
        AreaLine a{placed.line, placed.position.x, placed.position.y - placed.line.baseline};
        ComposedLine& line = a.line;
        auto rebase = [&](std::uint64_t& v) { v += placed.start; };
        rebase(line.end);
        rebase(line.start);
        rebase(line.paragraph_start);
        for (ComposedGlyph& g : line.glyphs) rebase(g.char_index);
        for (CaretStop& c : line.caret_stops) rebase(c.char_index);
        out.push_back(std::move(a));
    }
    return out;
}

}  // namespace tsr::text
