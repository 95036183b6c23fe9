#include "text/svg_type/optical/optical_kerning.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>
#include <vector>

#include "text/svg_type/layout/layout.h"
#include "text/svg_type/line_spacing/layout_positions.h"
#include "text/svg_type/optical/glyph_extent.h"

namespace tsr::svg_type {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool optical_at(const TypeRun& text, std::uint64_t index) {
    for (const CharSpan& s : text.spans)
        if (s.start <= index && index < s.end) return s.kerning == KerningMode::Optical;
    return false;
}

// Ascending IEEE total order: -NaN first, +NaN last, -0 before +0.
bool total_less(float a, float b) {
    auto key = [](float v) {
        const auto bits = std::bit_cast<std::int32_t>(v);
        return bits < 0 ? std::int32_t(~(bits & 0x7FFFFFFF)) : bits;
    };
    return key(a) < key(b);
}

}  // namespace

std::map<std::uint64_t, float> optical_kerns(const TypeRun& text, std::uint64_t offset, std::u32string_view content,
                                             const SvgTypeLayout& layout, const LayoutPositions& view) {
    std::map<std::uint64_t, float> kerns;
    using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
    std::map<Key, std::vector<const SvgTypeGlyph*>> groups;
    for (const SvgTypeGlyph& g : layout.glyphs) groups[{g.node, g.chunk, g.index}].push_back(&g);

    // The first position of each glyph cluster.
    std::map<Key, const LayoutPosition*> position_at;
    for (const LayoutPosition& p : view.positions) position_at.try_emplace({p.text_index, p.chunk_index, p.char_index}, &p);

    const std::vector<const SvgTypeGlyph*>* prev_glyphs = nullptr;
    const LayoutPosition* prev_position = nullptr;
    for (const auto& [key, glyphs] : groups) {
        const std::uint64_t char_index = std::get<2>(key);
        const auto found = position_at.find(key);
        const LayoutPosition* position = found == position_at.end() ? nullptr : found->second;
        const bool ends_chain = position == nullptr || char_index >= content.size() || is_white_space(content[char_index]) ||
                                std::any_of(glyphs.begin(), glyphs.end(), [](const SvgTypeGlyph* g) { return g->glyph_flag != 1; });
        if (ends_chain) {
            prev_glyphs = nullptr;
            prev_position = nullptr;
            continue;
        }
        const bool kerned = optical_at(text, offset + char_index) && !position->line_start && prev_glyphs != nullptr &&
                            chunk_key(*prev_position) == chunk_key(*position) && prev_position->rtl == position->rtl;
        if (kerned) {
            const float s = position->rtl ? -1.0f : 1.0f;
            const SvgTypeGlyph& first = *glyphs.front();
            const float a = first.cluster_terms[0], b = first.cluster_terms[1];
            const float x = first.position.x, y = first.position.y, size = first.px;
            const Pt along{s * a, s * b};
            const Pt normal{-b, a};
            const float base = a * y - b * x;
            const float present = position->vertical ? position->dy : position->dx;
            const float adjust = prev_glyphs->front()->letter_spacing;
            std::vector<float> gaps;
            for (int i = 0; i < 16; ++i) {
                const float h = base + (static_cast<float>(i) * 0.075f - 0.95f) * size;
                const auto before = outline_extent_at(*prev_glyphs, along, normal, h);
                const auto here = outline_extent_at(glyphs, along, normal, h);
                if (before && here) gaps.push_back(here->min - before->max - adjust - s * present);
            }
            // A size that is not a positive number gives no bounds to clamp to: no kern.
            if (!gaps.empty() && size > 0 && std::isfinite(size)) {
                std::sort(gaps.begin(), gaps.end(), total_less);
                const float q = gaps[gaps.size() / 4];
                const float kern = s * std::clamp(kOpticalGap * size - q, -kOpticalLimit * size, kOpticalLimit * size);
                if (std::isfinite(kern)) kerns[position->slot] = kern;
            }
        }
        prev_glyphs = &glyphs;
        prev_position = position;
    }
    return kerns;
}

}  // namespace tsr::svg_type
