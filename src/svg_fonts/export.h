#pragma once
// Text objects written as SVG text with their fonts embedded: one finished fragment per text
// shape, or a note and the shape marked for outlining when the text cannot be written
// faithfully.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "svg_fonts/embed.h"

namespace tsr {
struct Layer;
struct TextNode;
}  // namespace tsr

namespace tsr::svg_fonts {

inline constexpr std::string_view kCannotLayOut = "Cannot lay out this SVG text for font embedding";
inline constexpr std::string_view kCannotExport = "Cannot export this SVG text";
inline constexpr std::string_view kGuideMissing = "Text path is missing its guide";
inline constexpr std::string_view kAdvancedPathText =
    "Advanced text on a path was outlined to preserve its native placement";
inline constexpr std::string_view kAreaLayoutUnavailable =
    "Area text was outlined because its frame layout is not available";
inline constexpr std::string_view kVerticalText = "Vertical text was outlined to preserve its columns";

// Every text shape of every vector layer, in layer order, then shape order. A hard error
// discards the whole result.
std::expected<SvgFontExport, std::string> export_text_objects(const std::vector<Layer>& layers);

// The export and the font database that laid the text out.
struct EmbeddingContext {
    SvgFontExport& state;
    const svg_type::FontDatabase& database;
};

// Points every element of a stored text tree that has a family (its own or inherited) at the
// embedded faces. The values are not escaped here.
std::expected<void, std::string> rewrite_node_fonts(TextNode& node, const FontProperties& inherited,
                                                    EmbeddingContext& context);
// Rewrites the fonts of the flow sources stored in "data-tsr-flow-source" attributes of the tree.
std::expected<void, std::string> rewrite_flow_sources(TextNode& node, EmbeddingContext& context);

// The portable markup of one SVG type object with every font reference pointed at embedded
// faces: font families of text elements, flow sources and glyph-guide records. The markup is
// patched in place, never written again from the parsed tree.
std::expected<std::string, std::string> rewrite_markup_fonts(std::string_view markup, EmbeddingContext& context);

}  // namespace tsr::svg_fonts
