#pragma once
// Checks of named styles: a document's linked styles, the graphic-style library and the
// appearance every style carries. Each returns the first problem as one sentence.
#include <expected>
#include <span>
#include <string>

#include "document/library_files.h"
#include "document/linked_style.h"

namespace tsr {

namespace graphic_styles {
// The appearance survives its JSON form, keeps its opacities within 0 to 1, and a pattern
// fill names a pattern that its definitions hold.
std::expected<void, std::string> parse_style_markup(const Appearance& appearance);
// At most 256 entries, room for another id, unique ids within 1 to `next`, names unique
// ignoring case with 1 to 64 printable characters, then each entry's appearance.
std::expected<void, std::string> validate_library(const Library<GraphicStyle>& library);
}  // namespace graphic_styles

namespace linked_styles {
// Unique ids, names of 1 to 256 characters that are not all white space, then each
// style's appearance. Members are not checked.
std::expected<void, std::string> validate_linked_styles(std::span<const LinkedStyle> styles);
}  // namespace linked_styles

}  // namespace tsr
