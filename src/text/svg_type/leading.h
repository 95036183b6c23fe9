#pragma once
// The line spacing that the SVG type form of a text object gives a character, and the CSS
// lengths and line heights it reads for that.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/type_run.h"

namespace tsr::svg_type {

// None without an SVG type form. Otherwise the first covering span's leading, else `Fixed`
// with the text's leading above 0.5; for flowed SVG type then the "line-height" in effect at
// the character in the tree (read by `line_height_leading`), else the flow's own leading.
// Unflowed SVG type without either: none.
std::optional<Leading> line_height_at(const TypeRun& text, std::uint64_t index);
// The name the span styles ask by.
inline std::optional<Leading> leading_at(const TypeRun& text, std::uint64_t position) {
    return line_height_at(text, position);
}

// A CSS line height as a leading: "normal" and "initial" give `Auto`(120); a percentage, an
// em value or a bare number n give `Auto` with that many percent (n × 100 for em and bare
// numbers); another length is `Fixed` in px, with `base_px` as the size percentages and em
// refer to; a value that does not read at all is `Fixed`(`flow_leading`).
Leading line_height_leading(std::string_view value, float base_px, float flow_leading);

// A CSS length in px: a number with one of the units px, in, cm, mm, pt, pc, Q, % (of
// `reference`), em (times `reference`), or none (px). None when the number does not read.
std::optional<float> css_length_px(std::string_view text, float reference);

}  // namespace tsr::svg_type
