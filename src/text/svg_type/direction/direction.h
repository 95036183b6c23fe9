#pragma once
// Writing direction of SVG type: the text layout underneath always runs the bidirectional
// algorithm with a left-to-right paragraph, so right-to-left text and `unicode-bidi` are
// written into the source as explicit bidi controls, with mirrored anchors and position
// lists padded so that every real character keeps its own value.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsr::xml {
class Document;
class Node;
}  // namespace tsr::xml

namespace tsr::svg_type {

// One bidi control character to insert at a byte position of the source.
struct ControlInsertion {
    std::size_t position = 0;
    char32_t character = 0;
    friend bool operator==(const ControlInsertion&, const ControlInsertion&) = default;
};

// One text node of the source, in document order: the byte where it ends and the number of
// characters in it and every text node before it.
struct TextNodeEnd {
    std::size_t end = 0;
    std::uint64_t characters = 0;
};

// Per `text` element outside `defs`, in document order: the character indices of the inserted
// controls in the element's rewritten text content.
using InsertedControls = std::vector<std::vector<std::uint64_t>>;

// The source rewritten for writing direction. When `report` is given it is filled with the
// inserted controls. A source that does not parse comes back unchanged and leaves `report` alone.
std::string apply_direction(std::string_view source, InsertedControls* report = nullptr);

// The indices, relative to the start of the element's text, of the insertions (sorted by
// position) that lie inside the element's source.
std::vector<std::uint64_t> inserted_control_indices(const xml::Node& element, std::span<const ControlInsertion> insertions,
                                                    std::span<const TextNodeEnd> table);

// `inserted_control_indices` of each `text` element outside `defs`, each index increased by
// its own place in the list so that it counts the controls before it.
InsertedControls text_control_indices(const xml::Document& document, std::span<const ControlInsertion> insertions,
                                      std::span<const TextNodeEnd> table);

}  // namespace tsr::svg_type
