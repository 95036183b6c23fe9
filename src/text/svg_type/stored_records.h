#pragma once
// Markup helpers of SVG type: XML escaping and the records kept in `data-tsr-` attributes.
#include <string>
#include <string_view>
#include <vector>

#include "text/svg_type_records.h"
#include "text/text_records.h"

namespace tsr::svg_type {

// "&", "<", ">", double and single quotes as "&amp;", "&lt;", "&gt;", "&quot;", "&apos;".
std::string escape_xml(std::string_view text);

// The edits of the first "data-tsr-character-scales" attribute of the source, in document
// order; empty when the source does not parse or the attribute is absent or does not read.
std::vector<Scale> read_character_scales(std::string_view svg_source);
// The positions of the first "data-tsr-glyph-guides" attribute, read like the scales.
std::vector<Position> read_glyph_guides(std::string_view svg_source);

// One `Scale` record for a scaled piece: its bounds and scales, both factors 1, nothing replaced.
std::string character_scale_json(const CharSpan& piece);
// The JSON text of a text element's scale record: `version`, `length`, `edits`.
std::string write_scales_record(const Scales& record);

}  // namespace tsr::svg_type
