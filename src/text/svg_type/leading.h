#pragma once
// The line spacing that the SVG type form of a text object gives a character.
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/type_run.h"

namespace tsr::svg_type {

// None without an SVG type form. Otherwise the first covering span's leading, else `Fixed`
// with the text's leading above 0.5, else, for flowed SVG type, the "line-height" in effect
// at the character in the tree, else none.
std::optional<Leading> leading_at(const TypeRun& text, std::uint64_t position);

// A CSS line height as a leading: "normal" and "initial" give `Auto`(120); "150%" gives
// `Auto`(150); an em value or a bare number n gives `Auto`(n × 100). None for anything else.
std::optional<Leading> parse_line_height(std::string_view value);

}  // namespace tsr::svg_type
