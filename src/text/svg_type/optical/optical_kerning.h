#pragma once
// Optical kerning of laid-out SVG type: a kern for each character of an optical span, from
// the gap between its outline and the outline of the character before it.
#include <cstdint>
#include <map>
#include <string_view>

#include "text/type_run.h"

namespace tsr::svg_type {

struct SvgTypeLayout;
struct LayoutPositions;

// Target gap and the kern's limit, in em.
inline constexpr float kOpticalGap = 0.075f;
inline constexpr float kOpticalLimit = 0.15f;

// Kerns (user units along the inline axis) by slot of the dx/dy lists. `content` is the laid
// out range, starting at character `offset` of the text.
std::map<std::uint64_t, float> optical_kerns(const TypeRun& text, std::uint64_t offset, std::u32string_view content,
                                             const SvgTypeLayout& layout, const LayoutPositions& positions);

}  // namespace tsr::svg_type
