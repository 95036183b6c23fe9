#pragma once
// The drawn characters of a laid-out SVG type text as the line and offset passes read them:
// chunk key, glyph cluster, slot in the dx/dy lists, present offset and size, and the chunk
// records of the laid-out tree.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "text/svg_type/direction/bidi_order.h"

namespace tsr::svg_type {

struct SvgTypeLayout;
struct SvgTypeGlyph;


// One drawn character, in layout order.
struct LayoutPosition {
    std::uint64_t text_index = 0;
    std::uint64_t chunk_index = 0;
    std::uint64_t char_index = 0;  // first character of its glyph cluster, in the laid-out range
    std::uint64_t slot = 0;        // the character's entry in the dx/dy lists
    float dx = 0;                  // offsets presently applied to it
    float dy = 0;
    float size = 0;  // font size, px
    bool vertical = false;
    bool line_start = false;
    bool rtl = false;
};

// What a chunk of the laid-out tree tells about its characters.
struct ChunkRecord {
    bool vertical = false;  // the text node's writing mode
    bool on_path = false;
    bool absolute_x = false;
    bool absolute_y = false;
};

struct LayoutPositions {
    std::vector<LayoutPosition> positions;  // one per entry of the layout's characters
    std::uint64_t character_count = 0;      // length of the dx/dy lists
    std::map<ChunkKey, std::uint64_t> chunk_starts;  // chunk -> slot of its first character
    std::map<ChunkKey, ChunkRecord> chunks;          // every chunk of the tree
};

LayoutPositions layout_positions(const SvgTypeLayout& layout);

// The glyph's chunk key and cluster.
inline ChunkKey chunk_key(const LayoutPosition& p) { return {p.text_index, p.chunk_index}; }
ChunkKey chunk_key(const SvgTypeGlyph& g);

}  // namespace tsr::svg_type
