#pragma once
// Lines of laid-out SVG type, and line spacing written as per-character offsets. The SVG
// library knows no lines: a line is a run of characters on one baseline of one text element,
// and a line continues an earlier one when it progresses the same way.
#include <cstdint>
#include <optional>
#include <vector>

#include "text/type_run.h"

namespace tsr::svg_type {

struct SvgTypeLayout;

struct TypeLine {
    bool has_prev = false;
    std::size_t prev = 0;  // the line it continues, when `has_prev`
    std::optional<std::size_t> next;
    std::vector<std::size_t> positions;  // indices into the layout's characters, character order
    std::uint64_t text_index = 0;
    float baseline = 0;      // cross-axis coordinate of the first glyph
    float inline_start = 0;  // inline-axis coordinate of the first glyph
    bool vertical = false;
};

std::vector<TypeLine> group_lines(const SvgTypeLayout& layout);

// Moves every line continuing another to the distance the leading of the earlier line asks
// for, adding the moves to `dx` (vertical characters) or `dy` (slots of the layout's
// characters). False when a move is not finite or a chunk is missing from the tree.
bool apply_line_spacing(const TypeRun& text, std::uint64_t offset, const SvgTypeLayout& layout, std::vector<float>& dx,
                        std::vector<float>& dy);

}  // namespace tsr::svg_type
