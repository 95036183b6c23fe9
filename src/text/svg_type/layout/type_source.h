#pragma once
// The SVG type source of a text object: its SVG type tree written back as markup with the
// text's characters and span styles, wrapped with its definitions and placement in one
// standalone SVG document; and the attribute values the markup is written with.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/svg_type/family_list.h"
#include "text/type_run.h"

namespace tsr {
struct Fill;
}
namespace tsr::xml {
class Document;
}
namespace tsr::svg {
struct StyleContext;
}

namespace tsr::svg_type {

struct SvgTypeLayout;

// ---- attribute values ----

// Shortest decimal that reads back as the same f32, never in exponent form ("1", "0.5", "-0").
std::string type_number(float v);
// " font-family=... font-weight=... font-style=..." of a font source (weight and style only
// when the font can be read).
std::string font_attributes(std::string_view source);
// 'wght' 650, 'wdth' 80 (tag bytes other than blanks, digits and letters as CSS escapes).
std::string font_variation_settings_value(const AxisSettings& list);
// 'liga' 0,'c2sc' 1 (tags with bytes other than letters and digits left out).
std::string font_feature_settings_value(const FeatureSettings& list);
// Appends fill="#000000" and fill-opacity="1" where the root's attributes lack them.
void write_default_fill(const std::map<std::string, std::string, std::less<>>& attributes, std::string& output);
// "tsr-range-paint-" and 32 hexadecimal digits of the hash of the fill's JSON form.
std::string range_paint_id(const Fill& fill);
// A copy of the text whose SVG type root is painted with the fill.
TypeRun set_text_fill(const TypeRun& text, const Fill& fill);

// ---- markup ----

// The markup of the text's SVG type tree for the characters [start, end).
std::string write_text_markup(const TypeRun& text, std::uint64_t start, std::uint64_t end);

// The CSS of every `style` element of the document, as one style sheet.
svg::StyleContext definitions_style_sheet(const xml::Document& document);

// The standalone SVG document the text lays out from; none without SVG type.
std::optional<std::string> svg_type_source(const TypeRun& text);
// Builds the source and lays it out; none when either gives none.
std::shared_ptr<const SvgTypeLayout> layout_type_run(const TypeRun& text);

}  // namespace tsr::svg_type
