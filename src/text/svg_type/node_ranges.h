#pragma once
// Small pieces the SVG type passes share: the character range of every node of a text tree,
// inherited presentation attributes, integer lists as text, the checks positioning data must
// pass, and the keys of the layout memos.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/text_records.h"

namespace tsr::xml {
class Node;
}

namespace tsr::svg_type {

// A node of a text tree with its half-open range of content characters.
struct TextNodeRange {
    const TextNode* node = nullptr;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::vector<TextNodeRange> children;
};

// The ranges of `node` and its subtree; `position` is the running character offset, advanced
// past the node.
TextNodeRange text_node_ranges(const TextNode& node, std::uint64_t& position);

// The value of the attribute on the element or its nearest ancestor that has it with a value
// other than "unset" and "inherit"; `fallback` when none does.
std::string inherited_attribute(const xml::Node& element, std::string_view name, std::string_view fallback);

// "1 -2 3"; empty for an empty list.
std::string join_integers(std::span<const std::int32_t> values);

// The checks below answer true when the data is bad.

// Some range starts before the end of the range before it.
bool ranges_overlap(std::span<const std::pair<std::uint64_t, std::uint64_t>> ranges);

// Some record's index is not greater than that of the record before it.
template <class Record>
bool indexes_not_increasing(std::span<const Record> records) {
    for (std::size_t i = 1; i < records.size(); ++i)
        if (records[i].index <= records[i - 1].index) return true;
    return false;
}

// A NaN or an infinity in either list.
bool has_non_finite(std::span<const float> first, std::span<const float> second);

// Key of the layout memo: the source, the content and the font generation.
struct SvgTypeLayoutKey {
    std::string source;
    std::string content;
    std::uint64_t generation = 0;
    friend bool operator==(const SvgTypeLayoutKey&, const SvgTypeLayoutKey&) = default;
};
// Key of the paint-stripped tree memo: the edited source and the font generation.
struct PaintStrippedKey {
    std::string source;
    std::uint64_t generation = 0;
    friend bool operator==(const PaintStrippedKey&, const PaintStrippedKey&) = default;
};
// Each text field followed by a separator byte 255, then the integer, through the process's
// randomly keyed hash.
struct MemoKeyHash {
    std::size_t operator()(const SvgTypeLayoutKey& key) const;
    std::size_t operator()(const PaintStrippedKey& key) const;
};

}  // namespace tsr::svg_type
