#include "text/svg_type/line_spacing/layout_positions.h"

#include <algorithm>
#include <numeric>

#include "svg/text_layout.h"
#include "text/svg_type/layout/layout.h"

namespace tsr::svg_type {

namespace {

std::uint64_t scalar_count(std::string_view s) {
    std::uint64_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

ChunkKey chunk_key(const SvgTypeGlyph& g) { return {g.node, g.chunk}; }

LayoutPositions layout_positions(const SvgTypeLayout& layout) {
    LayoutPositions out;
    const std::vector<CharacterRecord>& chars = layout.characters;
    out.character_count = std::max<std::uint64_t>(layout.direction_extra.slots, chars.size());
    static const std::vector<svg::TextNodeLayout> kNoNodes;
    const std::vector<svg::TextNodeLayout>& nodes = layout.tree ? svg::text_nodes(*layout.tree) : kNoNodes;

    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> record_at;  // (node, element character)
    for (std::size_t i = 0; i < chars.size(); ++i) record_at.try_emplace({chars[i].node, chars[i].position}, i);

    // Per text node: the chunk and the glyph cluster of every element character.
    std::vector<std::vector<std::uint64_t>> chunk_of(nodes.size()), cluster_of(nodes.size());
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const svg::TextNodeLayout& node = nodes[n];
        const std::size_t size = node.characters.size();
        chunk_of[n].assign(size, 0);
        cluster_of[n].resize(size);
        std::iota(cluster_of[n].begin(), cluster_of[n].end(), std::uint64_t{0});
        for (std::size_t c = 0; c < node.chunks.size(); ++c) {
            const svg::TextChunk& chunk = node.chunks[c];
            const std::uint64_t end = c + 1 < node.chunks.size() ? node.chunks[c + 1].first : size;
            for (std::uint64_t p = chunk.first; p < end && p < size; ++p) chunk_of[n][p] = c;
            out.chunks[{n, c}] = ChunkRecord{false, chunk.on_path, chunk.absolute_x, chunk.absolute_y};
            if (auto it = record_at.find({n, chunk.first}); it != record_at.end()) out.chunk_starts[{n, c}] = it->second;
        }
        for (const svg::TextSpan& span : node.spans)
            for (const svg::TextGlyph& g : span.glyphs) {
                const std::uint64_t k = std::max<std::uint64_t>(scalar_count(g.cluster), 1);
                for (std::uint64_t q = g.char_position; q < g.char_position + k && q < size; ++q) cluster_of[n][q] = g.char_position;
            }
    }

    out.positions.reserve(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const CharacterRecord& r = chars[i];
        LayoutPosition p;
        p.text_index = r.node;
        p.char_index = r.index;
        if (r.node < nodes.size() && r.position < chunk_of[r.node].size()) {
            p.chunk_index = chunk_of[r.node][r.position];
            if (auto it = record_at.find({r.node, cluster_of[r.node][r.position]}); it != record_at.end())
                p.char_index = chars[it->second].index;
        }
        p.slot = i;
        p.dx = r.dx;
        p.dy = r.dy;
        p.size = r.font_size;
        p.vertical = r.vertical;
        p.line_start = r.line_start;
        out.positions.push_back(p);
    }
    return out;
}

}  // namespace tsr::svg_type
