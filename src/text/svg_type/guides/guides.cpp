#include "text/svg_type/guides/guides.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "text/svg_type/css_style.h"
#include "text/svg_type/guides/text_reader.h"
#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/optical/glyph_extent.h"
#include "text/svg_type/stored_records.h"
#include "text/type_run.h"
#include "typography/fnv.h"
#include "xml/xml.h"

namespace tsr::svg_type {

namespace {

constexpr std::uint64_t kRecordLimit = 268435456;

// Removed from every element of a guided tree: the guide sets position, path and spacing.
constexpr std::array<std::string_view, 21> kGuidedRemovals = {
    "x", "y", "dx", "dy", "rotate", "href", "startOffset", "method", "spacing", "side", "text-anchor",
    "baseline-shift", "dominant-baseline", "alignment-baseline", "writing-mode", "data-tsr-character-scales",
    "data-tsr-character-scale", "data-tsr-character-offsets", "data-tsr-flow", "data-tsr-flow-source",
    "data-tsr-glyph-guides"};

// Removed from the text element itself before the guide settings go on.
constexpr std::array<std::string_view, 13> kTextRemovals = {
    "x", "y", "dx", "dy", "rotate", "text-anchor", "baseline-shift", "dominant-baseline", "alignment-baseline",
    "textLength", "lengthAdjust", "writing-mode", "data-tsr-character-scale"};

using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;  // text, chunk, character

float horizontal_scale(const GlyphMatrix& m) { return std::hypot(m[0], m[1]); }
float vertical_scale(const GlyphMatrix& m) { return std::hypot(m[2], m[3]); }

GlyphMatrix multiply(const GlyphMatrix& a, const GlyphMatrix& b) {
    return {a[0] * b[0] + a[2] * b[1],        a[1] * b[0] + a[3] * b[1],        a[0] * b[2] + a[2] * b[3],
            a[1] * b[2] + a[3] * b[3],        a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5]};
}

std::optional<GlyphMatrix> invert(const GlyphMatrix& m) {
    const double det = static_cast<double>(m[0]) * m[3] - static_cast<double>(m[1]) * m[2];
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
    const GlyphMatrix out{static_cast<float>(a), static_cast<float>(b), static_cast<float>(c), static_cast<float>(d),
                          static_cast<float>(-(a * m[4] + c * m[5])), static_cast<float>(-(b * m[4] + d * m[5]))};
    if (!std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); })) return std::nullopt;
    return out;
}

Pt map_point(const GlyphMatrix& m, Pt p) { return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]}; }

bool needs_guides(const SvgTypeLayout& layout) {
    for (const SvgTypeGlyph& g : layout.glyphs) {
        if (!g.linear) continue;  // chunks on a text path follow their own path already
        if (!(g.rotate == 0) || g.upright != 0 || std::fabs(g.cluster_terms[1]) > 0.001f || g.letter_spacing != 0 ||
            g.word_spacing != 0)
            return true;
    }
    return std::any_of(layout.clusters.begin(), layout.clusters.end(),
                       [](const LayoutCluster& c) { return c.offset[0] != 0 || c.offset[1] != 0; });
}

bool skewed(const SvgTypeGlyph& glyph) {
    const GlyphMatrix m = glyph_transform(glyph);
    const float dot = m[0] * m[2] + m[1] * m[3];
    return std::fabs(dot) > 0.0001f * horizontal_scale(m) * vertical_scale(m);
}

std::string guide_hash_id(std::string_view data) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    return "tsr-glyph-guide-" + typography::hex128(typography::fnv1a_128({p, data.size()}));
}

void remove_guided_attributes(text_node::Element& element) {
    for (std::string_view name : kGuidedRemovals)
        if (auto it = element.attributes.find(name); it != element.attributes.end()) element.attributes.erase(it);
}

}  // namespace

float guide_length(const SvgTypeGlyph& glyph) {
    const float upem = glyph.units_per_em != 0 ? static_cast<float>(glyph.units_per_em) : 1000.0f;
    return horizontal_scale(glyph_transform(glyph)) * glyph.metrics[2] / upem;
}

void normalize_guided_tree(TextNode& tree, std::span<const GuidedGlyph> glyphs, std::uint64_t& counter) {
    if (const auto* chars = std::get_if<text_node::Characters>(&tree.v)) {
        counter += chars->count;
        return;
    }
    auto& element = std::get<text_node::Element>(tree.v);
    const std::uint64_t m = counter;
    for (TextNode& child : element.children) normalize_guided_tree(child, glyphs, counter);
    const std::uint64_t t = counter;
    const GuidedGlyph* first = nullptr;
    float length = 0;
    std::set<std::uint64_t> counted;
    for (const GuidedGlyph& entry : glyphs) {
        if (entry.first < m || entry.first >= t) continue;
        if (first == nullptr) first = &entry;
        if (counted.insert(entry.second->index).second) length += guide_length(*entry.second);
    }
    if (first != nullptr) {
        const std::string size = type_number(vertical_scale(glyph_transform(*first->second)));
        element.attributes["font-size"] = size;
        element.attributes["letter-spacing"] = "0";
        element.attributes["word-spacing"] = "0";
        element.attributes["textLength"] = type_number(length);
        element.attributes["lengthAdjust"] = "spacingAndGlyphs";
        element.attributes["style"] +=
            ";font-size:" + size + "px;letter-spacing:0;word-spacing:0;writing-mode:horizontal-tb;";
    }
    if (element.name == "text" || element.name == "textPath") element.name = "tspan";
    remove_guided_attributes(element);
}

std::optional<std::string> add_glyph_guides(const TypeRun& text, std::string source, std::string_view content) {
    if (source.find("data-tsr-character-scales") == std::string::npos) return source;
    const std::shared_ptr<const SvgTypeLayout> layout = layout_svg_type(text, source, content);
    if (!layout) return std::nullopt;
    if (!needs_guides(*layout)) return source;
    if (std::any_of(layout->glyphs.begin(), layout->glyphs.end(), skewed)) return source;

    xml::Options options;
    options.nodes_limit = 400000;
    options.allow_dtd = false;
    const auto document = xml::Document::parse(source, options);
    if (!document) return std::nullopt;
    std::optional<xml::Node> text_element;
    for (const xml::Node node : document->nodes()) {
        if (!node.is_element() || node.local_name() != "text") continue;
        bool in_defs = false;
        for (xml::Node up = node.parent(); up && up.is_element(); up = up.parent()) in_defs = in_defs || up.local_name() == "defs";
        if (in_defs) continue;
        text_element = node;
        break;
    }
    if (!text_element) return std::nullopt;

    // The text as the element holds it.
    const svg::StyleContext sheet = definitions_style_sheet(*document);
    bool preserve = false;
    for (xml::Node up = *text_element; up && up.is_element(); up = up.parent())
        if (const auto space = up.attribute(xml::kXmlNamespace, "space")) {
            preserve = *space == "preserve";
            break;
        }
    std::string read_content;
    std::optional<TextNode> root = text_node_from_xml(*text_element, sheet, read_content, preserve);
    if (!root) return std::nullopt;
    if (read_content.ends_with(' ') && trim_trailing_space(*root, preserve) == TrailingSpace::Trimmed) read_content.pop_back();

    // Byte offset of every character, then the length.
    std::vector<std::size_t> byte_at;
    for (std::size_t i = 0; i < read_content.size(); ++i)
        if ((static_cast<unsigned char>(read_content[i]) & 0xC0) != 0x80) byte_at.push_back(i);
    const std::uint64_t characters = byte_at.size();
    byte_at.push_back(read_content.size());

    // Chunks in key order, each with its clusters in layout order.
    std::map<ChunkKey, std::vector<const LayoutCluster*>> chunks;
    std::map<Key, const LayoutCluster*> cluster_at;
    for (const LayoutCluster& c : layout->clusters) {
        chunks[{c.text_index, c.chunk_index}].push_back(&c);
        cluster_at.try_emplace({c.text_index, c.chunk_index, c.char_index}, &c);
    }
    std::map<Key, const SvgTypeGlyph*> glyph_at;
    for (const SvgTypeGlyph& g : layout->glyphs) glyph_at.try_emplace({g.node, g.chunk, g.index}, &g);
    std::vector<std::uint64_t> starts;
    for (const auto& [key, clusters] : chunks) {
        std::uint64_t start = 0;
        if (auto it = layout->chunk_starts.find(key); it != layout->chunk_starts.end()) {
            start = it->second;
        } else {
            start = (*std::min_element(clusters.begin(), clusters.end(),
                                       [](const LayoutCluster* a, const LayoutCluster* b) { return a->slot < b->slot; }))->slot;
        }
        if (start >= characters || (!starts.empty() && start <= starts.back())) return std::nullopt;
        starts.push_back(start);
    }
    if (starts.empty()) return std::nullopt;

    TextNode cutting = *root;
    if (auto* element = std::get_if<text_node::Element>(&cutting.v)) element->attributes.erase("opacity");
    std::uint64_t position = 0;
    const TextNodeRange index = text_node_ranges(cutting, position);

    std::vector<GuidedGlyph> guided;
    for (const SvgTypeGlyph& g : layout->glyphs)
        if (auto it = cluster_at.find({g.node, g.chunk, g.index}); it != cluster_at.end()) guided.push_back({it->second->slot, &g});

    std::set<std::string, std::less<>> ids;
    for (const xml::Node node : document->nodes())
        if (node.is_element())
            if (const auto id = node.attribute("id")) ids.insert(std::string(*id));

    std::string definitions, body;
    std::size_t chunk_number = 0;
    for (const auto& [key, clusters] : chunks) {
        const std::uint64_t start = starts[chunk_number];
        const std::uint64_t end = chunk_number + 1 < starts.size() ? starts[chunk_number + 1] : characters;
        ++chunk_number;

        std::string data;
        float total = 0;
        std::set<std::uint64_t> seen;
        for (const LayoutCluster* c : clusters) {
            const auto it = glyph_at.find({key.first, key.second, c->char_index});
            if (it == glyph_at.end() || !seen.insert(c->char_index).second) continue;
            const SvgTypeGlyph& g = *it->second;
            const GlyphMatrix m = glyph_transform(g);
            const auto base = invert(em_transform(g));
            if (!base) return std::nullopt;
            const float angle = std::atan2(m[1], m[0]);
            const Pt p0 = map_point(multiply(m, *base), g.position);
            const float length = guide_length(g);
            if (!(length > 0)) return std::nullopt;
            const Pt p1{p0.x + length * std::cos(angle), p0.y + length * std::sin(angle)};
            if (!std::isfinite(p0.x) || !std::isfinite(p0.y) || !std::isfinite(p1.x) || !std::isfinite(p1.y) ||
                !std::isfinite(length))
                return std::nullopt;
            data += "M" + type_number(p0.x) + " " + type_number(p0.y) + " L" + type_number(p1.x) + " " + type_number(p1.y) + " ";
            total += length;
        }
        if (data.empty()) return std::nullopt;

        std::optional<std::string> id;
        for (const xml::Node node : document->nodes())
            if (node.is_element() && node.local_name() == "path" && node.attribute("d") == std::string_view(data) &&
                !node.attribute("transform") && node.attribute("id")) {
                id = std::string(*node.attribute("id"));
                break;
            }
        if (!id) {
            const std::string base = guide_hash_id(data);
            std::string candidate = base;
            for (std::uint64_t n = 1; ids.contains(candidate); ++n) candidate = base + "-" + std::to_string(n);
            id = candidate;
            definitions += "<path id=\"" + *id + "\" d=\"" + data + "\"/>";
        }

        auto piece = cut_tree_range(index, start, end);
        if (!piece) return std::nullopt;
        std::uint64_t counter = start;
        normalize_guided_tree(*piece, guided, counter);
        TypeRun part;
        part.content = read_content.substr(byte_at[start], byte_at[end] - byte_at[start]);
        part.font = text.font;
        part.px = text.px;
        SvgText tree;
        tree.root = std::move(*piece);
        tree.base_font = text.font;
        tree.base_px = text.px;
        part.svg_text = std::move(tree);
        const std::string markup = write_text_markup(part, 0, end - start);
        if (markup.empty()) return std::nullopt;
        body += "<textPath href=\"#" + escape_xml(*id) + "\" startOffset=\"" + type_number(total * 0.5f) +
                "\" text-anchor=\"middle\" dominant-baseline=\"alphabetic\" alignment-baseline=\"alphabetic\" "
                "baseline-shift=\"0\"><tspan x=\"0\" y=\"0\" rotate=\"0\" dx=\"0\" dy=\"0\">" +
                markup + "</tspan></textPath>";
    }

    // The record of the editable text.
    std::map<std::uint64_t, const CharSpan*> settings;
    for (const auto& [at, span] : layout->runs) settings.try_emplace(at, &span);
    Guides record;
    record.content = read_content;
    record.root = *root;
    for (const LayoutCluster& c : layout->clusters) {
        Position p;
        p.index = c.char_index;
        p.dx = c.offset[0];
        p.dy = c.offset[1];
        p.vertical = c.vertical;
        p.line_start = c.line_start;
        p.px = c.size;
        if (auto it = settings.find(c.char_index); it != settings.end()) {
            p.tracking = it->second->tracking;
            p.baseline_shift = it->second->baseline_shift;
        }
        if (auto it = glyph_at.find({c.text_index, c.chunk_index, c.char_index}); it != glyph_at.end()) {
            const SvgTypeGlyph& g = *it->second;
            p.authored_origin = std::array<float, 2>{g.origin.x, g.origin.y};
            p.upright = g.upright != 0;
            p.source_linear = g.source_linear;
        }
        record.positions.push_back(std::move(p));
    }
    std::stable_sort(record.positions.begin(), record.positions.end(),
                     [](const Position& a, const Position& b) { return a.index < b.index; });
    const auto json = write_glyph_guides(record);
    if (!json || json->size() > kRecordLimit) return std::nullopt;

    StyledAttributes attributes = styled_attributes(*text_element, sheet);
    for (std::string_view name : kTextRemovals)
        if (auto it = attributes.find(name); it != attributes.end()) attributes.erase(it);
    attributes["text-anchor"] = "middle";
    attributes["baseline-shift"] = "0";
    attributes["dominant-baseline"] = "alphabetic";
    attributes["alignment-baseline"] = "alphabetic";
    attributes["letter-spacing"] = "0";
    attributes["word-spacing"] = "0";
    attributes["style"] += ";writing-mode:horizontal-tb;letter-spacing:0;word-spacing:0;";
    attributes["data-tsr-glyph-guides"] = *json;

    std::string element = "<text";
    for (const auto& [name, value] : attributes) element += " " + name + "=\"" + escape_xml(value) + "\"";
    element += ">" + body + "</text>";

    const xml::Range range = text_element->range();
    std::string out = source.substr(0, range.start) + element + source.substr(range.end);
    const std::size_t defs_end = out.find("</defs>");
    if (defs_end == std::string::npos) return std::nullopt;
    out.insert(defs_end, definitions);
    return out;
}

}  // namespace tsr::svg_type
