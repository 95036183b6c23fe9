#include "text/svg_type/line_spacing/layout_positions.h"

#include <algorithm>

#include "svg/text_layout.h"
#include "text/svg_type/layout/layout.h"

namespace tsr::svg_type {

ChunkKey chunk_key(const SvgTypeGlyph& g) { return {g.node, g.chunk}; }

LayoutPositions layout_positions(const SvgTypeLayout& layout) {
    LayoutPositions out;
    out.character_count = layout.slot_count;
    out.chunk_starts = layout.chunk_starts;
    static const std::vector<svg::TextNodeLayout> kNoNodes;
    const std::vector<svg::TextNodeLayout>& nodes = layout.tree ? svg::text_nodes(*layout.tree) : kNoNodes;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        for (std::size_t c = 0; c < nodes[n].chunks.size(); ++c) {
            const svg::TextChunk& chunk = nodes[n].chunks[c];
            out.chunks[{n, c}] = ChunkRecord{nodes[n].vertical, chunk.on_path, chunk.absolute_x, chunk.absolute_y};
        }
    out.positions.reserve(layout.clusters.size());
    for (const LayoutCluster& c : layout.clusters) {
        LayoutPosition p;
        p.text_index = c.text_index;
        p.chunk_index = c.chunk_index;
        p.char_index = c.char_index;
        p.slot = c.slot;
        p.dx = c.offset[0];
        p.dy = c.offset[1];
        p.size = c.size;
        p.vertical = c.vertical;
        p.line_start = c.line_start;
        p.rtl = c.rtl;
        out.character_count = std::max(out.character_count, c.slot + 1);
        out.positions.push_back(p);
    }
    return out;
}

}  // namespace tsr::svg_type
