#pragma once
// Markup helpers of SVG type: XML escaping and the records kept in `data-tsr-` attributes.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "text/svg_type_records.h"
#include "text/text_records.h"

namespace tsr::svg_type {

// "&", "<", ">", double and single quotes as "&amp;", "&lt;", "&gt;", "&quot;", "&apos;".
std::string escape_xml(std::string_view text);

// The largest scale record accepted for a text of `characters` characters:
// 4096 bytes per character plus 1024, at most 256 MiB.
std::uint64_t scale_record_bound(std::uint64_t characters);

// The scale record of a text of `characters` characters, checked against it. Fails with "SVG
// character scale metadata exceeds source bounds", "Invalid SVG character scales: " and the
// JSON reader's message, or "Invalid SVG character scale bounds".
std::expected<Scales, std::string> read_scales_record(std::string_view json, std::uint64_t characters);

// The scale edits recorded on the source's text element, checked against its characters (or
// against its flow source's content); empty when there is no valid record.
std::vector<Scale> read_character_scales(std::string_view svg_source);
// The glyph positions of the first "data-tsr-glyph-guides" attribute in document order;
// empty when there is none or it does not belong to its text.
std::vector<Position> stored_guide_positions(std::string_view svg_source);

// A "data-tsr-glyph-guides" value read back, refused unless it still belongs to its text.
std::expected<Guides, std::string> read_glyph_guides(std::string_view json);
// The JSON texts of the records, as the attributes hold them.
std::expected<std::string, std::string> write_glyph_guides(const Guides& record);
std::expected<std::string, std::string> write_flow_source(const FlowSource& record);

// One `Scale` record for a scaled piece: its bounds and scales, both factors 1, nothing replaced.
std::string character_scale_json(const CharSpan& piece);
// The JSON text of a text element's scale record: `version`, `length`, `edits`.
std::string write_scales_record(const Scales& record);

}  // namespace tsr::svg_type
