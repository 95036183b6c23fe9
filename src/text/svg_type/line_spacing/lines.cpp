#include "text/svg_type/line_spacing/lines.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>

#include "text/svg_type/layout/layout.h"
#include "text/svg_type/line_spacing/layout_positions.h"

namespace tsr::svg_type {

namespace {

// -1 for a negative value, -0 included; +1 otherwise.
float sign_of(float v) { return std::signbit(v) ? -1.0f : 1.0f; }

bool same_sign(float a, float b) { return !std::isnan(a) && !std::isnan(b) && sign_of(a) == sign_of(b); }

using GlyphKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

std::vector<TypeLine> group(const LayoutPositions& view, const SvgTypeLayout& layout) {
    std::map<GlyphKey, const SvgTypeGlyph*> glyph_at;
    for (const SvgTypeGlyph& g : layout.glyphs) glyph_at[{g.node, g.chunk, g.index}] = &g;  // the later one wins
    std::vector<std::size_t> order(view.positions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return view.positions[a].slot < view.positions[b].slot; });

    std::vector<TypeLine> lines;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t current = kNone;  // the line being continued
    for (std::size_t index : order) {
        const LayoutPosition& p = view.positions[index];
        const auto it = glyph_at.find({p.text_index, p.chunk_index, p.char_index});
        if (it == glyph_at.end()) {
            if (current != kNone) {
                TypeLine& c = lines[current];
                if (chunk_key(view.positions[c.positions.back()]) == chunk_key(p)) c.positions.push_back(index);
            }
            continue;
        }
        const SvgTypeGlyph& g = *it->second;
        if (!g.source_linear) {
            current = kNone;
            continue;
        }
        const float cross = p.vertical ? g.origin.x : g.origin.y;
        const float along = p.vertical ? g.origin.y : g.origin.x;
        bool linked = false;
        if (current != kNone) {
            TypeLine& c = lines[current];
            if (cross == c.baseline && p.vertical == c.vertical && p.text_index == c.text_index) {
                c.positions.push_back(index);
                continue;
            }
            if (p.vertical == c.vertical && p.text_index == c.text_index)
                linked = !c.has_prev || same_sign(cross - c.baseline, c.baseline - lines[c.prev].baseline) ||
                         along == c.inline_start;
        }
        TypeLine line;
        line.has_prev = linked;
        line.prev = linked ? current : 0;
        line.positions.push_back(index);
        line.text_index = p.text_index;
        line.baseline = cross;
        line.inline_start = along;
        line.vertical = p.vertical;
        if (linked) lines[current].next = lines.size();
        current = lines.size();
        lines.push_back(std::move(line));
    }
    return lines;
}

// The first span holding the absolute character index.
const CharSpan* span_at(const TypeRun& text, std::uint64_t index) {
    for (const CharSpan& s : text.spans)
        if (s.start <= index && index < s.end) return &s;
    return nullptr;
}

float leading_px(const Leading& l, float size) { return l.v.index() == 0 ? std::get<0>(l.v) * size / 100.0f : std::get<1>(l.v); }

}  // namespace

std::vector<TypeLine> group_lines(const SvgTypeLayout& layout) { return group(layout_positions(layout), layout); }

bool apply_line_spacing(const TypeRun& text, std::uint64_t offset, const SvgTypeLayout& layout, std::vector<float>& dx,
                        std::vector<float>& dy) {
    const LayoutPositions view = layout_positions(layout);
    const std::vector<TypeLine> lines = group(view, layout);
    const bool default_leading = text.leading > 0.5f;

    std::vector<float> new_baseline(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) new_baseline[i] = lines[i].baseline;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].has_prev) continue;
        const TypeLine& prev = lines[lines[i].prev];
        const float diff = lines[i].baseline - prev.baseline;
        const float natural = std::fabs(diff);
        float d = natural;
        if (!prev.positions.empty()) {
            const LayoutPosition& first = view.positions[prev.positions.front()];
            std::optional<Leading> lead;
            if (const CharSpan* s = span_at(text, offset + first.char_index); s && s->leading) lead = s->leading;
            else if (default_leading) lead = Leading{std::variant<float, float>(std::in_place_index<1>, text.leading)};
            if (lead) d = std::max(leading_px(*lead, first.size), 1.0f);
            for (std::size_t k = 1; k < prev.positions.size(); ++k) {
                const LayoutPosition& p = view.positions[prev.positions[k]];
                const CharSpan* s = span_at(text, offset + p.char_index);
                float distance = natural;
                if (text.spans.empty()) {
                    if (default_leading) distance = std::max(text.leading, 1.0f);
                } else if (s && s->leading) {
                    distance = std::max(leading_px(*s->leading, p.size), 1.0f);
                } else if (default_leading) {
                    distance = std::max(text.leading, 1.0f);
                }
                d = std::max(d, distance);
            }
        }
        new_baseline[i] = new_baseline[lines[i].prev] + (std::isnan(diff) ? NAN : sign_of(diff)) * d;
    }

    std::map<std::uint64_t, float> shift_at;  // slot -> shift
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float shift = new_baseline[i] - lines[i].baseline;
        if (!std::isfinite(shift)) return false;
        for (std::size_t p : lines[i].positions) shift_at[view.positions[p].slot] = shift;
    }

    // Which characters stand on straight lines, which are vertical, and which start a chunk
    // placed by an absolute cross-axis coordinate.
    const std::uint64_t count = view.character_count;
    struct Start {
        std::uint64_t first;
        ChunkRecord chunk;
    };
    std::vector<Start> starts;
    for (const auto& [key, first] : view.chunk_starts) {
        const auto it = view.chunks.find(key);
        if (it == view.chunks.end()) return false;
        starts.push_back({first, it->second});
    }
    std::stable_sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.first < b.first; });
    std::vector<bool> linear(count, false), vertical(count, false), chunk_start(count, false);
    for (std::size_t r = 0; r < starts.size(); ++r) {
        const std::uint64_t end = r + 1 < starts.size() ? starts[r + 1].first : count;
        const ChunkRecord& c = starts[r].chunk;
        const bool absolute = c.vertical ? c.absolute_x : c.absolute_y;
        if (starts[r].first < count && absolute) chunk_start[starts[r].first] = true;
        for (std::uint64_t k = starts[r].first; k < end && k < count; ++k) {
            linear[k] = !c.on_path;
            vertical[k] = c.vertical;
        }
    }

    // Offsets are relative and accumulate along a chunk: write only the change of shift.
    float running = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        if (!linear[k]) {
            running = 0;
            continue;
        }
        float amount = 0;
        if (const auto it = shift_at.find(k); it != shift_at.end()) {
            amount = chunk_start[k] ? it->second : it->second - running;
            running = it->second;
        } else if (chunk_start[k]) {
            amount = running;
        }
        std::vector<float>& list = vertical[k] ? dx : dy;
        if (k >= list.size()) continue;
        list[k] += amount;
        if (!std::isfinite(list[k])) return false;
    }
    return true;
}

}  // namespace tsr::svg_type
