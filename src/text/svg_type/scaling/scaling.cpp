#include "text/svg_type/scaling/scaling.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <tuple>

#include "encoding/utf8.h"
#include "text/svg_type/fonts.h"
#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/stored_records.h"
#include "xml/xml.h"

namespace tsr::svg_type {

namespace {

constexpr std::string_view kScaleAttribute = "data-tsr-character-scale";
constexpr std::string_view kScalesAttribute = "data-tsr-character-scales";
// The attributes the emulation writes, in the order their old values are collected.
constexpr std::string_view kManaged[] = {"font-size", "letter-spacing", "word-spacing", "textLength", "lengthAdjust", "style"};

using ChunkKey = std::pair<std::uint64_t, std::uint64_t>;
ChunkKey chunk_key(const SvgTypeGlyph& g) { return {g.node, g.chunk}; }

std::optional<std::string_view> attribute_named(const xml::Node& element, std::string_view name) {
    for (const xml::Attribute a : element.attributes())
        if (a.qualified_name() == name) return a.value();
    return std::nullopt;
}

bool has_defs_ancestor(xml::Node n) {
    for (; n && n.is_element(); n = n.parent())
        if (n.qualified_name() == "defs") return true;
    return false;
}

// One glyph as the scaling measures it: its advance without any inline stretch (`unscaled`),
// the stretch the layout applied (`advance_scale`) and the distance to the next cluster.
struct Measure {
    const SvgTypeGlyph* glyph = nullptr;
    float unscaled = 0;
    float advance_scale = 1;
    float pen_advance = 0;
};

// The advance of every glyph of each cluster summed, by (node, chunk, character).
using ClusterAdvances = std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, float>;

// The glyph transform's first column runs along the baseline and holds the inline stretch; the
// second holds the font size alone, which turns the font-unit advance into user units.
float along_scale(const SvgTypeGlyph& g) { return std::hypot(g.transform[0], g.transform[1]); }
float across_scale(const SvgTypeGlyph& g) { return std::hypot(g.transform[2], g.transform[3]); }

ClusterAdvances cluster_advances(const SvgTypeLayout& layout) {
    ClusterAdvances out;
    for (const SvgTypeGlyph& g : layout.glyphs) out[{g.node, g.chunk, g.index}] += g.metrics[2] * along_scale(g);
    return out;
}

Measure measure(const SvgTypeGlyph& g, const ClusterAdvances& clusters, std::u32string_view chars) {
    const float along = along_scale(g), across = across_scale(g);
    Measure m;
    m.glyph = &g;
    m.advance_scale = across > 0 && along > 0 ? along / across : 1;
    m.unscaled = g.metrics[2] * across;
    // Every glyph of the cluster moves the pen, then the spacing after the cluster.
    const auto it = clusters.find({g.node, g.chunk, g.index});
    const float cluster = it != clusters.end() ? it->second : m.unscaled * m.advance_scale;
    const bool space = g.index < chars.size() && chars[g.index] == U' ';
    m.pen_advance = cluster + m.advance_scale * (g.letter_spacing + (space ? g.word_spacing : 0.0f));
    return m;
}

}  // namespace

std::string apply_source_edits(std::string_view source, std::vector<SvgTextEdit> edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const SvgTextEdit& a, const SvgTextEdit& b) { return a.start > b.start; });
    std::string out(source);
    for (const SvgTextEdit& e : edits) {
        const std::size_t start = std::min(e.start, out.size());
        const std::size_t end = std::clamp(e.end, start, out.size());
        out.replace(start, end - start, e.replacement);
    }
    return out;
}

std::vector<CharSpan> split_span_at_chunks(const CharSpan& span, const SvgTypeLayout* layout) {
    if (!span.hscale && !span.vscale) return {span};
    std::vector<std::uint64_t> bounds{span.start, span.end};
    if (layout != nullptr) {
        std::vector<const SvgTypeGlyph*> glyphs;
        for (const SvgTypeGlyph& g : layout->glyphs)
            if (g.index >= span.start && g.index < span.end) glyphs.push_back(&g);
        std::stable_sort(glyphs.begin(), glyphs.end(), [](const SvgTypeGlyph* a, const SvgTypeGlyph* b) { return a->index < b->index; });
        for (std::size_t i = 1; i < glyphs.size(); ++i) {
            const SvgTypeGlyph& a = *glyphs[i - 1];
            const SvgTypeGlyph& b = *glyphs[i];
            if (a.index != b.index && (chunk_key(a) != chunk_key(b) || a.upright != b.upright)) bounds.push_back(b.index);
        }
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    std::vector<CharSpan> out;
    for (std::size_t i = 1; i < bounds.size(); ++i) {
        CharSpan piece = span;
        piece.start = bounds[i - 1];
        piece.end = bounds[i];
        out.push_back(std::move(piece));
    }
    return out;
}

bool set_start_tag_attributes(std::string_view source, const xml::Node& element,
                              const std::map<std::string, std::string>& attributes, std::vector<SvgTextEdit>& edits) {
    const xml::Range range = element.range();
    if (range.start >= range.end || range.end > source.size()) return false;
    // The tag ends at the first ">" after its last attribute: attribute values may hold ">".
    std::size_t from = range.start;
    for (const xml::Attribute a : element.attributes()) from = std::max(from, a.range().end);
    const std::size_t close = from < range.end ? source.substr(0, range.end).find('>', from) : std::string_view::npos;
    if (close == std::string_view::npos) return false;
    std::vector<SvgTextEdit> added;
    std::string insertion;
    for (const auto& [name, value] : attributes) {
        const std::string text = name + "=\"" + escape_xml(value) + "\"";
        std::optional<xml::Range> existing;
        for (const xml::Attribute a : element.attributes())
            if (a.qualified_name() == name) {
                existing = a.range();
                break;
            }
        if (existing) {
            added.push_back({existing->start, existing->end, text});
        } else {
            insertion += ' ';
            insertion += text;
        }
    }
    if (!insertion.empty()) added.push_back({close, close, std::move(insertion)});
    edits.insert(edits.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    return true;
}

std::optional<std::string> apply_character_scales(const TypeRun& text, std::string_view source, std::uint64_t offset,
                                                  std::string_view text_chars) {
    if (source.find(kScaleAttribute) == std::string_view::npos) return std::string(source);
    xml::Options options;
    options.nodes_limit = 400000;
    options.allow_dtd = false;
    const auto doc = xml::Document::parse(source, options);
    if (!doc) return std::nullopt;
    std::vector<xml::Node> owners;
    for (const xml::Node n : doc->nodes())
        if (n.is_element() && attribute_named(n, kScaleAttribute)) owners.push_back(n);
    if (owners.empty()) return std::string(source);

    const auto layout = layout_svg_type(text, source, text_chars);
    if (!layout) return std::nullopt;
    const std::u32string chars = encoding::decode_utf8_lenient(text_chars);
    const std::uint64_t length = chars.size();
    const ClusterAdvances clusters = cluster_advances(*layout);

    std::vector<SvgTextEdit> edits;
    std::vector<Scale> scales;
    for (const xml::Node& owner : owners) {
        auto read = Scale::read_json(*attribute_named(owner, kScaleAttribute));
        if (!read) return std::nullopt;
        const Scale& asked = *read;
        if (asked.start < offset || asked.end < offset || asked.start >= asked.end) return std::nullopt;
        const std::uint64_t s = asked.start - offset, e = asked.end - offset;
        if (e > length) return std::nullopt;

        // The range's glyphs by chunk and character, one per character of a chunk.
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < layout->glyphs.size(); ++i)
            if (layout->glyphs[i].index >= s && layout->glyphs[i].index < e) order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const SvgTypeGlyph &ga = layout->glyphs[a], &gb = layout->glyphs[b];
            return std::tuple(ga.node, ga.chunk, ga.index) < std::tuple(gb.node, gb.chunk, gb.index);
        });
        order.erase(std::unique(order.begin(), order.end(),
                                [&](std::size_t a, std::size_t b) {
                                    const SvgTypeGlyph &ga = layout->glyphs[a], &gb = layout->glyphs[b];
                                    return chunk_key(ga) == chunk_key(gb) && ga.index == gb.index;
                                }),
                    order.end());
        if (order.empty()) return std::nullopt;

        const Measure first = measure(layout->glyphs[order.front()], clusters, chars);
        const SvgTypeGlyph& g = *first.glyph;
        // Scales are clamped to 1 % .. 1000 %.
        auto factor = [](const std::optional<float>& percent, float otherwise) {
            return percent ? std::min(std::max(*percent, 1.0f), 1000.0f) / 100.0f : otherwise;
        };
        // Upright glyphs of vertical text run their inline axis downwards: the roles swap.
        const bool upright = g.upright != 0;
        const std::optional<float>& across = upright ? asked.hscale : asked.vscale;
        const std::optional<float>& along = upright ? asked.vscale : asked.hscale;
        const float font_factor = factor(across, 1.0f);
        const float inline_factor = factor(along, first.advance_scale);

        float total = 0;
        for (const std::size_t at : order) {
            const Measure m = measure(layout->glyphs[at], clusters, chars);
            total += inline_factor * m.unscaled + m.pen_advance - m.unscaled;
        }
        const float relative = inline_factor / font_factor;
        if (!std::isfinite(total) || total < 0) return std::nullopt;
        if (!std::isfinite(font_factor) || !(font_factor > 0)) return std::nullopt;
        if (!std::isfinite(relative) || !(relative > 0)) return std::nullopt;

        std::map<std::string, std::string> values{
            {"font-size", type_number(g.px * font_factor)},
            {"letter-spacing", type_number(g.letter_spacing / relative)},
            {"word-spacing", type_number(g.word_spacing / relative)},
            {"textLength", type_number(total)},
            {"lengthAdjust", "spacingAndGlyphs"},
        };
        Scale edit;
        edit.start = asked.start;
        edit.end = asked.end;
        edit.hscale = asked.hscale;
        edit.vscale = asked.vscale;
        edit.font_factor = font_factor;
        edit.inline_factor = relative;
        for (const std::string_view name : kManaged) {
            const auto old = attribute_named(owner, name);
            edit.before.emplace(std::string(name), old ? std::optional<std::string>(*old) : std::nullopt);
        }
        if (font_factor != 1) {
            // Keep the glyph shapes of the unscaled size at the multiplied font size.
            AxisSettings axes = g.variations;
            const AxisTag opsz{'o', 'p', 's', 'z'};
            if (g.optical_size && std::none_of(axes.begin(), axes.end(), [&](const auto& a) { return a.tag == opsz; }))
                axes.push_back({opsz, g.px});
            auto valid = FontVariations::validated(std::move(axes));
            if (!valid) return std::nullopt;
            values["style"] = std::string(attribute_named(owner, "style").value_or("")) +
                              ";font-optical-sizing:none;font-variation-settings:" +
                              (valid->entries.empty() ? std::string("normal") : font_variation_settings_value(valid->entries)) + ";";
        }
        values[std::string(kScaleAttribute)] = Scale::write_json(edit);
        if (!set_start_tag_attributes(source, owner, values, edits)) return std::nullopt;
        scales.push_back(std::move(edit));
    }

    std::stable_sort(scales.begin(), scales.end(), [](const Scale& a, const Scale& b) { return a.start < b.start; });
    Scales record;
    record.version = 1;
    record.length = length;
    record.edits = std::move(scales);
    std::optional<xml::Node> text_element;
    for (const xml::Node n : doc->nodes())
        if (n.is_element() && n.qualified_name() == "text" && !has_defs_ancestor(n)) {
            text_element = n;
            break;
        }
    if (!text_element) return std::nullopt;
    if (!set_start_tag_attributes(source, *text_element, {{std::string(kScalesAttribute), write_scales_record(record)}}, edits))
        return std::nullopt;
    return apply_source_edits(source, std::move(edits));
}

std::expected<bool, std::string> restore_scaled_elements(TextNode& node, std::uint64_t& counter, std::uint64_t length,
                                                         const std::vector<Scale>& edits,
                                                         std::vector<std::uint64_t>& restored) {
    if (const auto* run = std::get_if<text_node::Characters>(&node.v)) {
        if (run->count > UINT64_MAX - counter) return std::unexpected(std::string("SVG character scale count overflow"));
        counter += run->count;
        return false;
    }
    auto& element = std::get<text_node::Element>(node.v);
    std::optional<Scale> edit;
    if (auto it = element.attributes.find(kScaleAttribute); it != element.attributes.end()) {
        const std::string value = std::move(it->second);
        element.attributes.erase(it);
        if (value.size() > scale_record_bound(length))
            return std::unexpected(std::string("SVG character scale metadata exceeds source bounds"));
        auto read = Scale::read_json(value);
        if (!read) return std::unexpected("Invalid SVG character scale: " + read.error());
        const bool recorded = read->is_valid(length) && read->start == counter && !edits.empty() &&
                              std::find(edits.begin(), edits.end(), *read) != edits.end() &&
                              std::find(restored.begin(), restored.end(), read->start) == restored.end();
        if (!recorded) return std::unexpected(std::string("Invalid SVG character scale owner"));
        restored.push_back(read->start);
        for (const auto& [name, before] : read->before) {
            if (before) element.attributes.insert_or_assign(name, *before);
            else element.attributes.erase(name);
        }
        edit = std::move(*read);
    }
    std::vector<TextNode> children = std::move(element.children);
    element.children.clear();
    for (TextNode& child : children) {
        auto unwrap = restore_scaled_elements(child, counter, length, edits, restored);
        if (!unwrap) return unwrap;
        if (*unwrap) {
            auto& inner = std::get<text_node::Element>(child.v).children;
            std::move(inner.begin(), inner.end(), std::back_inserter(element.children));
        } else {
            element.children.push_back(std::move(child));
        }
    }
    if (!edit) return false;
    if (counter != edit->end) return std::unexpected(std::string("Invalid SVG character scale range"));
    return element.name == "tspan" && element.attributes.empty();
}

}  // namespace tsr::svg_type
