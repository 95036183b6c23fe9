#pragma once
// A text object's SVG type made fit for a larger SVG document: its ids prefixed per object
// and every reference following them, font source keys replaced by family names the SVG
// font database knows, or the whole text written as glyph outlines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/svg_type/family_list.h"
#include "text/type_run.h"

namespace tsr::svg_type {

// "tsr-type-", the object id in decimal, "-".
std::string portable_id_prefix(std::uint64_t object_id);

// The family under which the SVG font database holds a font source: for a project font key
// a face with one of its family names and the same bytes, for a path the first face read
// from that file. Memoised per font registry state.
std::optional<std::string> portable_font_family(std::string_view font_source);

// The markup of the text with prefixed ids. `keep_font_keys` leaves font families, flow
// sources and glyph-guide fonts as they are (the caller maps font keys itself); otherwise
// fonts are baked from the layout and renamed, and text whose fonts do not all resolve is
// written as outlines, as it is with `force_outlines`. None when the source, a layout, the
// markup or a stored record cannot be built or read.
std::optional<std::string> portable_markup(const TypeRun& text, std::uint64_t object_id, bool force_outlines,
                                           bool keep_font_keys);

// The markup with every `id` prefixed and the references to those ids following, written
// by splicing the changed attribute values into the text. Unless `keep_font_keys`,
// font-family values, flow sources and glyph-guide fonts are renamed through `map`.
// None when the markup does not parse or a stored record does not read or write back.
std::optional<std::string> rewrite_portable_markup(std::string_view markup, std::uint64_t object_id,
                                                   const FamilyRenames& map, bool keep_font_keys);

// The SVG type source with every `text` element replaced by its laid-out glyphs as paths in
// groups carrying the text's and its spans' presentation; none when it does not lay out.
std::optional<std::string> outline_type_source(const TypeRun& text, std::string_view source);

}  // namespace tsr::svg_type
