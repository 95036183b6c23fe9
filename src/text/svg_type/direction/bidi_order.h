#pragma once
// The characters of laid-out SVG type in drawing order: every chunk of every text element
// run through the bidirectional algorithm, with the controls of the direction rewrite and
// every other explicit formatting character left out of what is drawn, and every index kept
// in terms of the author's text.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/svg_type/direction/direction.h"

namespace tsr::svg_type {

// A styled stretch of a chunk: its characters [start, end) within the chunk text.
struct BidiSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    float font_size = 0;
    std::optional<std::array<std::uint8_t, 3>> color;  // red, green, blue of a plain-colour fill
    float fill_opacity = 1;                             // 0..1
};

struct BidiChunk {
    std::u32string text;  // with any inserted controls
    std::vector<BidiSpan> spans;
    bool on_path = false;
};

// One text element of the SVG library, outside `defs`.
struct BidiElement {
    std::vector<BidiChunk> chunks;
    std::vector<float> dx;  // by element character
    std::vector<float> dy;
    bool vertical = false;
};

// One drawn character.
struct LayoutCluster {
    std::uint64_t text_index = 0;
    std::uint64_t chunk_index = 0;
    std::uint64_t element_character = 0;  // in the element's text, inserted controls counted
    std::uint64_t char_index = 0;         // in the plain content
    std::uint64_t slot = 0;               // in the author's dx/dy lists
    std::array<float, 2> offset{};        // dx, dy
    float size = 16;
    bool has_color = false;
    std::array<std::uint8_t, 4> color{};  // red, green, blue, alpha
    bool vertical = false;
    bool line_start = false;
    bool rtl = false;
    friend bool operator==(const LayoutCluster&, const LayoutCluster&) = default;
};

// An explicit formatting character the author typed: not drawn, but it keeps its slot.
struct ExplicitOffset {
    std::uint64_t slot = 0;
    float dx = 0;
    float dy = 0;
    friend bool operator==(const ExplicitOffset&, const ExplicitOffset&) = default;
};

using ChunkKey = std::pair<std::uint64_t, std::uint64_t>;  // (text_index, chunk_index)

struct BidiOrder {
    std::vector<LayoutCluster> clusters;  // drawing order
    std::vector<ExplicitOffset> explicit_offsets;
    std::uint64_t slot_count = 0;
    std::map<ChunkKey, std::uint64_t> chunk_starts;
};

// None when the chunk texts and the content do not correspond, or when a drawn character
// falls on an inserted control.
std::optional<BidiOrder> bidi_visual_order(const std::vector<BidiElement>& elements, std::u32string_view content,
                                           const InsertedControls& inserted);

}  // namespace tsr::svg_type
