#include "text/svg_type/stored_records.h"

#include <algorithm>
#include <optional>

#include "document/records_text.h"
#include "xml/xml.h"

namespace tsr {

std::string FlowSource::to_json(const FlowSource& record) { return schema::to_text(record); }
std::string Guides::to_json(const Guides& record) { return schema::to_text(record); }
std::string Scales::to_json(const Scales& record) { return schema::to_text(record); }
std::string Scale::write_json(const Scale& record) { return schema::to_text(record); }
std::expected<Scale, std::string> Scale::read_json(std::string_view text) { return schema::from_text<Scale>(text); }

namespace svg_type {

namespace {

std::uint64_t count_scalars(std::string_view s) {
    std::uint64_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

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
        if (auto source = schema::from_text<FlowSource>(*flow)) characters = count_scalars(source->content);
    if (!characters) {
        characters = 0;
        for (xml::NodeId id = text->id() + 1; id < text->subtree_end(); ++id)
            if (const xml::Node n = doc->node(id); n.is_text()) *characters += count_scalars(n.text());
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
        auto guides = schema::from_text<Guides>(*value);
        return guides ? std::move(guides->positions) : std::vector<Position>{};
    }
    return {};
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
