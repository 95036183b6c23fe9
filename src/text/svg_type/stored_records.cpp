#include "text/svg_type/stored_records.h"

#include <cmath>
#include <optional>

#include "document/records_text.h"
#include "encoding/utf8.h"
#include "xml/xml.h"

namespace tsr {

std::string FlowSource::to_json(const FlowSource& record) { return schema::to_text(record); }
std::string Guides::to_json(const Guides& record) { return schema::to_text(record); }
std::string Scales::to_json(const Scales& record) { return schema::to_text(record); }

std::expected<FlowSource, std::string> FlowSource::deserialize_json(std::string_view text) {
    return schema::from_text<FlowSource>(text);
}

namespace svg_type {

namespace {

// The value of the first element attribute of that name, in document order.
template <class T>
std::optional<T> read_attribute_record(std::string_view source, std::string_view name) {
    const auto doc = xml::Document::parse(source);
    if (!doc) return std::nullopt;
    for (const xml::Node node : doc->nodes()) {
        if (!node.is_element()) continue;
        const auto value = node.attribute(name);
        if (!value) continue;
        auto record = schema::from_text<T>(*value);
        if (!record) return std::nullopt;
        return std::move(*record);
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

std::vector<Scale> read_character_scales(std::string_view svg_source) {
    auto scales = read_attribute_record<Scales>(svg_source, "data-tsr-character-scales");
    return scales ? std::move(scales->edits) : std::vector<Scale>{};
}

std::vector<Position> stored_guide_positions(std::string_view svg_source) {
    auto guides = read_attribute_record<Guides>(svg_source, "data-tsr-glyph-guides");
    return guides ? std::move(guides->positions) : std::vector<Position>{};
}

std::expected<Guides, std::string> read_glyph_guides(std::string_view json) {
    if (json.size() > 268435456) return std::unexpected("SVG glyph guide metadata exceeds source bounds");
    auto record = schema::from_text<Guides>(json);
    if (!record) return std::unexpected("Invalid SVG glyph guides: " + record.error());
    const std::uint64_t length = encoding::decode_utf8_lenient(record->content).size();
    // Positions of flowed text index the flow source's content.
    std::uint64_t limit = length;
    if (const auto* root = std::get_if<text_node::Element>(&record->root.v)) {
        if (auto it = root->attributes.find("data-tsr-flow-source"); it != root->attributes.end())
            if (auto flow = FlowSource::deserialize_json(it->second)) limit = encoding::decode_utf8_lenient(flow->content).size();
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

std::string scale_record_json(const CharSpan& piece) {
    Scale s;
    s.start = piece.start;
    s.end = piece.end;
    s.hscale = piece.hscale;
    s.vscale = piece.vscale;
    s.font_factor = 1;
    s.inline_factor = 1;
    return schema::to_text(s);
}

}  // namespace svg_type
}  // namespace tsr
