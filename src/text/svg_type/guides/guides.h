#pragma once
// Glyph guides: scaled SVG type whose glyphs an SVG renderer would stretch along the wrong
// axis (rotated, upright, on a sloped baseline, spaced or offset) is rewritten so that every
// text chunk runs on a path of one straight segment per glyph, and the editable text is kept
// in the "data-tsr-glyph-guides" record of the text element.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "text/text_records.h"

namespace tsr {
struct TypeRun;
}

namespace tsr::svg_type {

struct SvgTypeGlyph;

// (character index, laid-out glyph)
using GuidedGlyph = std::pair<std::uint64_t, const SvgTypeGlyph*>;

// The glyph's advance without its inline factor, in em, times its actual horizontal size.
float guide_length(const SvgTypeGlyph& glyph);

// Rewrites a cut text tree for a guide: every element that holds glyphs gets their font size
// and summed guide lengths as `textLength`; positioning, path and record attributes go.
// `counter` is the tree's first character index and is advanced past it.
void normalize_guided_tree(TextNode& tree, std::span<const GuidedGlyph> glyphs, std::uint64_t& counter);

// The source unchanged when it has no character scales or needs no guides, the guided source,
// or none when it cannot be laid out or rewritten.
std::optional<std::string> add_glyph_guides(const TypeRun& text, std::string source, std::string_view content);

}  // namespace tsr::svg_type
