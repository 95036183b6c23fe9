#pragma once
// SVG text elements read back as SVG type: the text tree of an element with its characters
// after SVG white-space handling, the attributes the type core keeps of an element, and the
// cut of a text tree to a character range.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "text/svg_type/node_ranges.h"
#include "text/text_records.h"

namespace tsr::xml {
class Node;
}
namespace tsr::svg {
struct StyleContext;
}

namespace tsr::svg_type {

using StyledAttributes = std::map<std::string, std::string, std::less<>>;

// The element's attributes without event handlers, `class`, `style` and `id` (`href` and
// `xlink:href` as `href`, kept only when local or an image data URL), with `opacity` and the
// SVG type properties as the cascade gives them.
StyledAttributes styled_attributes(const xml::Node& element, const svg::StyleContext& sheet);

// Converts a text element, its text content elements and their character data; none for
// other nodes. Characters taken are appended to `content`.
std::optional<TextNode> text_node_from_xml(const xml::Node& node, const svg::StyleContext& sheet, std::string& content,
                                           bool preserve);

enum class TrailingSpace { Trimmed, Kept, NoCharacters };

// Drops the last character of the tree unless white space is preserved where it stands.
TrailingSpace trim_trailing_space(TextNode& tree, bool preserve);

// The part of an indexed tree covering characters [first, end): the elements overlapping the
// range with their attributes, character runs cut at its ends.
std::expected<TextNode, std::string> cut_tree_range(const TextNodeRange& index, std::uint64_t first, std::uint64_t end);

}  // namespace tsr::svg_type
