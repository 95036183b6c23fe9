#pragma once
// The SVG type reader of CSS font-family lists, and the families and font sources a text
// tree names.
#include <cstdint>
#include <expected>
#include <map>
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

// The text as a CSS string in single quotes: backslashes doubled, quotes escaped.
std::string css_quote(std::string_view text);

// A font-family value with every named family that the map renames replaced, each named
// family quoted, generic ones as their keywords, joined with ", "; unchanged when the value
// is not a family list.
using FamilyRenames = std::map<std::string, std::optional<std::string>, std::less<>>;
std::string rename_family_list(const FamilyRenames& map, std::string_view value);

// Gives every element under a font-family an explicit, renamed family list; `counter`
// advances past the tree's characters.
std::expected<void, std::string> rename_font_families(TextNode& node, const std::optional<std::string>& inherited,
                                                      std::uint64_t& counter, const FamilyRenames& map);
// Renames the families inside every "data-tsr-flow-source" of the tree; fails with the JSON
// reader's message when one does not read.
std::expected<void, std::string> rename_flow_source_fonts(TextNode& node, const FamilyRenames& map);

// The registered font references (named families of at least 8 bytes beginning "tsrtype:")
// of a font-family value, in list order; empty when the value is not a family list.
std::vector<std::string> registered_font_families(std::string_view value);

// Adds every family named by a "font-family" attribute anywhere in the tree.
void collect_font_families(const TextNode& root, std::set<std::string>& families);
// Adds the named families that are font sources: "tsrtype:" keys and paths held in the font
// file cache.
void collect_font_sources(const TextNode& root, std::set<std::string>& keys);

}  // namespace tsr::svg_type
