#include "text/svg_type/direction/bidi_order.h"

#include <algorithm>
#include <cmath>

#include "text/svg_type/direction/bidi_runs.h"

namespace tsr::svg_type {

namespace {

constexpr float kDefaultSize = 16;

bool listed(const std::vector<std::uint64_t>& sorted, std::uint64_t index) {
    return std::binary_search(sorted.begin(), sorted.end(), index);
}
std::uint64_t listed_below(const std::vector<std::uint64_t>& sorted, std::uint64_t index) {
    return static_cast<std::uint64_t>(std::lower_bound(sorted.begin(), sorted.end(), index) - sorted.begin());
}

float value_at(const std::vector<float>& list, std::uint64_t index) { return index < list.size() ? list[index] : 0.0f; }

std::uint8_t alpha_byte(float opacity) {
    const float scaled = opacity * 255.0f;
    if (!(scaled > 0)) return 0;
    return static_cast<std::uint8_t>(std::min(std::lround(scaled), 255L));
}

}  // namespace

std::optional<BidiOrder> bidi_visual_order(const std::vector<BidiElement>& elements, std::u32string_view content_in,
                                           const InsertedControls& inserted) {
    std::u32string content(content_in);
    for (char32_t& c : content)
        if (c == U'\n' || c == U'\r' || c == U'\t') c = U' ';
    const std::u32string_view text(content);
    BidiOrder out;
    std::size_t search = 0;
    std::uint64_t slots = 0;  // R: slots of the elements before
    for (std::uint64_t e = 0; e < elements.size(); ++e) {
        const BidiElement& element = elements[e];
        std::vector<std::uint64_t> controls = e < inserted.size() ? inserted[e] : std::vector<std::uint64_t>{};
        std::sort(controls.begin(), controls.end());
        std::uint64_t before = 0;  // E: characters of earlier chunks, controls counted
        for (std::uint64_t c = 0; c < element.chunks.size(); ++c) {
            const BidiChunk& chunk = element.chunks[c];
            const std::u32string_view chars(chunk.text);
            std::u32string reduced;
            std::vector<std::uint64_t> reduced_at(chars.size(), 0);  // index in the reduced text
            for (std::uint64_t i = 0; i < chars.size(); ++i) {
                reduced_at[i] = reduced.size();
                if (!listed(controls, before + i)) reduced.push_back(chars[i]);
            }
            const std::size_t match = text.find(reduced, search);
            if (match == std::u32string_view::npos) return std::nullopt;
            search = match + reduced.size();
            out.chunk_starts[{e, c}] = slots + before - listed_below(controls, before);
            auto slot_of = [&](std::uint64_t i) { return slots + before + i - listed_below(controls, before + i); };

            for (std::uint64_t i = 0; i < chars.size(); ++i)
                if (is_explicit_formatting(chars[i]) && !listed(controls, before + i))
                    out.explicit_offsets.push_back({slot_of(i), value_at(element.dx, before + i), value_at(element.dy, before + i)});

            // The span holding each character; the first one listed wins.
            std::vector<const BidiSpan*> span_of(chars.size(), nullptr);
            for (const BidiSpan& span : chunk.spans)
                for (std::uint64_t i = span.start; i < span.end && i < chars.size(); ++i)
                    if (span_of[i] == nullptr) span_of[i] = &span;

            std::uint64_t leading = 0;
            while (leading < chars.size() && is_explicit_formatting(chars[leading])) ++leading;
            const bool has_body = leading < chars.size();

            for (const BidiRun& run : visual_runs(chars)) {
                for (std::size_t k = 0; k < run.end - run.start; ++k) {
                    const std::uint64_t i = run.rtl() ? run.end - 1 - k : run.start + k;
                    if (is_explicit_formatting(chars[i])) continue;
                    const std::uint64_t element_character = before + i;
                    if (listed(controls, element_character)) return std::nullopt;
                    LayoutCluster cluster;
                    cluster.text_index = e;
                    cluster.chunk_index = c;
                    cluster.element_character = element_character;
                    cluster.char_index = match + reduced_at[i];
                    cluster.slot = slot_of(i);
                    cluster.offset = {value_at(element.dx, element_character), value_at(element.dy, element_character)};
                    cluster.size = kDefaultSize;
                    if (const BidiSpan* span = span_of[i]) {
                        cluster.size = span->font_size;
                        if (span->color) {
                            cluster.has_color = true;
                            cluster.color = {(*span->color)[0], (*span->color)[1], (*span->color)[2], alpha_byte(span->fill_opacity)};
                        }
                    }
                    cluster.vertical = element.vertical && !chunk.on_path;
                    cluster.line_start = has_body && i == leading;
                    cluster.rtl = run.rtl();
                    out.clusters.push_back(cluster);
                }
            }
            before += chars.size();
        }
        const std::uint64_t dropped = std::min<std::uint64_t>(controls.size(), before);
        slots += before - dropped;
    }
    out.slot_count = slots;
    return out;
}

}  // namespace tsr::svg_type
