#pragma once
// The font query of SVG import that SVG output shares: a CSS family list resolved against a
// font database under the element's weight, style and stretch.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/svg_type/font_database.h"

namespace tsr::svg_import {

struct FontQueryEntry {
    bool generic = false;  // `family` is then a generic keyword
    std::string family;
    std::optional<svg_type::FaceId> face;
};

// The entries in family-list order, each with the face that matches it, when one does.
std::vector<FontQueryEntry> query_font_entries(const std::optional<std::string>& family,
                                               const std::optional<std::string>& weight,
                                               const std::optional<std::string>& style,
                                               const std::optional<std::string>& stretch,
                                               const svg_type::FontDatabase& database);

// A named family quoted as a CSS string; a generic one as its keyword.
std::string family_css(const FontQueryEntry& entry);

}  // namespace tsr::svg_import
