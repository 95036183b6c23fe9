#include "text/svg_type/stored_records.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "document/records_text.h"
#include "encoding/utf8.h"
#include "xml/xml.h"

namespace tsr {

std::string FlowSource::to_json(const FlowSource& record) { return schema::to_text(record); }
std::string Guides::to_json(const Guides& record) { return schema::to_text(record); }
std::string Scales::to_json(const Scales& record) { return schema::to_text(record); }
std::string Scale::write_json(const Scale& record) { return schema::to_text(record); }
std::expected<Scale, std::string> Scale::read_json(std::string_view text) { return schema::from_text<Scale>(text); }

std::expected<FlowSource, std::string> FlowSource::deserialize_json(std::string_view text) {
    return schema::from_text<FlowSource>(text);
}

namespace svg_type {

namespace {

std::expected<xml::Document, xml::Error> parse_source(std::string_view source) {
    xml::Options options;
    options.nodes_limit = 400000;
    options.allow_dtd = false;
    return xml::Document::parse(source, options);
}

std::optional<std::string_view> attribute_named(const xml::Node& element, std::string_view name) {
    for (const xml::Attribute a : element.attributes())
        if (a.qualified_name() == name) return a.value();
    return std::nullopt;
}

// The first `text` element that is not a definition.
std::optional<xml::Node> text_element(const xml::Document& doc) {
    for (const xml::Node n : doc.nodes()) {
        if (!n.is_element() || n.qualified_name() != "text") continue;
        bool in_defs = false;
        for (xml::Node p = n; p && p.is_element(); p = p.parent()) in_defs = in_defs || p.qualified_name() == "defs";
        if (!in_defs) return n;
    }
    return std::nullopt;
}

}  // namespace

std::string escape_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::uint64_t scale_record_bound(std::uint64_t characters) {
    constexpr std::uint64_t kMost = 268435456;
    if (characters > (kMost - 1024) / 4096) return kMost;
    return std::min(kMost, 4096 * characters + 1024);
}

std::expected<Scales, std::string> read_scales_record(std::string_view json, std::uint64_t characters) {
    if (json.size() > scale_record_bound(characters))
        return std::unexpected(std::string("SVG character scale metadata exceeds source bounds"));
    auto record = schema::from_text<Scales>(json);
    if (!record) return std::unexpected("Invalid SVG character scales: " + record.error());
    bool valid = record->version == 1 && record->length == characters && record->edits.size() <= characters;
    for (std::size_t i = 0; valid && i < record->edits.size(); ++i) {
        const Scale& e = record->edits[i];
        valid = e.is_valid(characters) && (i == 0 || e.start >= record->edits[i - 1].end);
    }
    if (!valid) return std::unexpected(std::string("Invalid SVG character scale bounds"));
    return std::move(*record);
}

std::vector<Scale> read_character_scales(std::string_view svg_source) {
    if (svg_source.find("data-tsr-character-scales") == std::string_view::npos) return {};
    const auto doc = parse_source(svg_source);
    if (!doc) return {};
    const auto text = text_element(*doc);
    if (!text) return {};
    const auto value = attribute_named(*text, "data-tsr-character-scales");
    if (!value) return {};
    // Flowed text is compared with the content of its flow source, other text with its characters.
    std::optional<std::uint64_t> characters;
    if (const auto flow = attribute_named(*text, "data-tsr-flow-source"))
        if (auto source = schema::from_text<FlowSource>(*flow)) characters = encoding::utf8_length(source->content);
    if (!characters) {
        characters = 0;
        for (xml::NodeId id = text->id() + 1; id < text->subtree_end(); ++id)
            if (const xml::Node n = doc->node(id); n.is_text()) *characters += encoding::utf8_length(n.text());
    }
    auto record = read_scales_record(*value, *characters);
    return record ? std::move(record->edits) : std::vector<Scale>{};
}

std::vector<Position> stored_guide_positions(std::string_view svg_source) {
    if (svg_source.find("data-tsr-glyph-guides") == std::string_view::npos) return {};
    const auto doc = parse_source(svg_source);
    if (!doc) return {};
    for (const xml::Node node : doc->nodes()) {
        if (!node.is_element()) continue;
        const auto value = attribute_named(node, "data-tsr-glyph-guides");
        if (!value) continue;
        // Only the first carrier counts, read or not.
        auto guides = read_glyph_guides(*value);
        return guides ? std::move(guides->positions) : std::vector<Position>{};
    }
    return {};
}

std::expected<Guides, std::string> read_glyph_guides(std::string_view json) {
    if (json.size() > 268435456) return std::unexpected("SVG glyph guide metadata exceeds source bounds");
    auto record = schema::from_text<Guides>(json);
    if (!record) return std::unexpected("Invalid SVG glyph guides: " + record.error());
    const std::uint64_t length = encoding::utf8_length(record->content);
    // Positions of flowed text index the flow source's content.
    std::uint64_t limit = length;
    if (const auto* root = std::get_if<text_node::Element>(&record->root.v)) {
        if (auto it = root->attributes.find("data-tsr-flow-source"); it != root->attributes.end())
            if (auto flow = FlowSource::deserialize_json(it->second)) limit = encoding::utf8_length(flow->content);
    }
    const auto finite = [](float v) { return std::isfinite(v); };
    const auto belongs = [&] {
        if (record->version != 1) return false;
        const auto count = TextNode::bounded_char_count(record->root);
        if (!count || *count != length) return false;
        if (record->positions.size() > limit) return false;
        for (const Position& p : record->positions) {
            if (p.index >= limit || !finite(p.dx) || !finite(p.dy)) return false;
            if (p.px && !(finite(*p.px) && *p.px > 0)) return false;
            if (p.tracking && !finite(*p.tracking)) return false;
            if (p.baseline_shift && !finite(*p.baseline_shift)) return false;
            if (p.authored_origin && !(finite((*p.authored_origin)[0]) && finite((*p.authored_origin)[1])))
                return false;
        }
        for (std::size_t i = 1; i < record->positions.size(); ++i)
            if (record->positions[i].index <= record->positions[i - 1].index) return false;
        return true;
    };
    if (!belongs()) return std::unexpected("Invalid SVG glyph guide ownership");
    return std::move(*record);
}

std::expected<std::string, std::string> write_glyph_guides(const Guides& record) { return Guides::to_json(record); }

std::expected<std::string, std::string> write_flow_source(const FlowSource& record) {
    return FlowSource::to_json(record);
}

std::string write_scales_record(const Scales& record) { return Scales::to_json(record); }

std::string character_scale_json(const CharSpan& piece) {
    Scale s;
    s.start = piece.start;
    s.end = piece.end;
    s.hscale = piece.hscale;
    s.vscale = piece.vscale;
    s.font_factor = 1;
    s.inline_factor = 1;
    return Scale::write_json(s);
}

}  // namespace svg_type
}  // namespace tsr
