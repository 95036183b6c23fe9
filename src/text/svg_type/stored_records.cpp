#include "text/svg_type/stored_records.h"

#include <optional>

#include "document/records_text.h"
#include "xml/xml.h"

namespace tsr {

std::string FlowSource::to_json(const FlowSource& record) { return schema::to_text(record); }
std::string Guides::to_json(const Guides& record) { return schema::to_text(record); }
std::string Scales::to_json(const Scales& record) { return schema::to_text(record); }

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

std::vector<Position> read_glyph_guides(std::string_view svg_source) {
    auto guides = read_attribute_record<Guides>(svg_source, "data-tsr-glyph-guides");
    return guides ? std::move(guides->positions) : std::vector<Position>{};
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
    return schema::to_text(s);
}

}  // namespace svg_type
}  // namespace tsr
