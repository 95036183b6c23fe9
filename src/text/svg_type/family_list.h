#pragma once
// The SVG type reader of CSS font-family lists, and the families and font sources a text
// tree names.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_records.h"

namespace tsr::svg_type {

// One entry of a font-family list: a generic family (its lowercase keyword) or a named one.
struct FamilyListEntry {
    bool generic = false;
    std::string name;
    friend bool operator==(const FamilyListEntry&, const FamilyListEntry&) = default;
};

// The entries of a CSS font-family value, quotes and escapes undone; none when the value is
// not a family list (empty entries, stray tokens, unclosed strings, CSS-wide keywords).
std::optional<std::vector<FamilyListEntry>> parse_family_list(std::string_view value);

// Adds every family named by a "font-family" attribute anywhere in the tree.
void collect_font_families(const TextNode& root, std::set<std::string>& families);
// Adds the named families that are font sources: "tsrtype:" keys and paths held in the font
// file cache.
void collect_font_sources(const TextNode& root, std::set<std::string>& keys);

}  // namespace tsr::svg_type
