#pragma once
// Character scales in plain SVG: a scaled span becomes a `tspan` whose font size carries the
// scale across the line and whose `textLength` (with glyphs stretched) carries the scale along
// it. What the pass changed is recorded on the elements so that it can be undone on reading.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/svg_type_records.h"
#include "text/type_run.h"

namespace tsr::xml {
class Node;
}

namespace tsr::svg_type {

struct SvgTypeLayout;

// One pending replacement of the bytes [start, end) of a source text (equal offsets insert).
struct SvgTextEdit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string replacement;
    friend bool operator==(const SvgTextEdit&, const SvgTextEdit&) = default;
};

// The source with every edit applied, from the highest start down (of equal starts, the edit
// listed first is applied first), so that all offsets refer to the source as it was parsed.
std::string apply_source_edits(std::string_view source, std::vector<SvgTextEdit> edits);

// Copies of a scaled span cut where the layout starts a new text chunk or switches between
// upright and sideways glyphs; a span without scales comes back as itself.
std::vector<CharSpan> split_span_at_chunks(const CharSpan& span, const SvgTypeLayout* layout);

// Sets attributes in the start tag of `element`: an attribute already there is replaced in
// place, the others are inserted in name order before the tag's ">". False (and no edit) when
// the start tag has no end.
bool set_start_tag_attributes(std::string_view source, const xml::Node& element,
                              const std::map<std::string, std::string>& attributes, std::vector<SvgTextEdit>& edits);

// The source with every `data-tsr-character-scale` owner turned into plain SVG (font size,
// spacing, textLength with stretched glyphs) and the edits recorded on the text element; the
// source itself when nothing is scaled; none when the source cannot be laid out or an owner is
// inconsistent. `text` is the laid-out text, whose first character is `offset` in the content.
std::optional<std::string> apply_character_scales(const TypeRun& text, std::string_view source, std::uint64_t offset,
                                                  std::string_view text_chars);

// Undoes the emulation on an imported text tree: every element carrying a scale edit gets
// back the attributes it had before, and a `tspan` left without attributes is to be replaced
// by its children (the result is true then). `counter` counts the characters walked so far
// (0 at the root); `restored` collects the starts of the edits found, over the whole walk.
// Fails with the first message met: "SVG character scale count overflow", "SVG character
// scale metadata exceeds source bounds", "Invalid SVG character scale: " and the JSON
// reader's message, "Invalid SVG character scale owner" or "Invalid SVG character scale range".
std::expected<bool, std::string> restore_scaled_elements(TextNode& node, std::uint64_t& counter, std::uint64_t length,
                                                         const std::vector<Scale>& edits,
                                                         std::vector<std::uint64_t>& restored);

}  // namespace tsr::svg_type
