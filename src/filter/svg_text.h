#pragma once
// Effect stacks as SVG filter text, for the SVG writers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/effects.h"

namespace tsr::filter {

// Filter region in user units.
struct SvgFilterRegion {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// One `filter` element chaining a primitive group per effect in list order (results a1, a2, ...);
// none for a disabled or empty stack.
std::optional<std::string> svg_filter_element(std::string_view id, const FilterStack& stack,
                                              const SvgFilterRegion& region);

// The notes an SVG export shows for the stack, in their fixed order.
std::vector<std::string> svg_export_notes(const FilterStack& stack);

}  // namespace tsr::filter

namespace tsr::appearance {

// The primitives of one layer-style effect drawn alone from `in`, the last named `out`; empty for
// every other kind.
std::string svg_style_block(const Fx& effect, std::string_view in, std::string_view out);

}  // namespace tsr::appearance
