#pragma once
// The SVG tree of a text object's SVG type with its fill or its stroke switched off on every
// text element, for painting fill and stroke in separate passes. Memoised like layouts.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "svg/render.h"
#include "text/type_run.h"

namespace tsr::svg_type {

// The source with attribute `name` ("fill" or "stroke") set to "none" on every `text`,
// `tspan` and `textPath` element; none when it does not parse as XML.
std::optional<std::string> strip_paint(std::string_view source, std::string_view name);

// Without `strip_stroke` every text element loses its fill, with it its stroke.
std::shared_ptr<const svg::RenderTree> paint_stripped_tree(const TypeRun& text, bool strip_stroke);
std::size_t paint_stripped_memo_size();

}  // namespace tsr::svg_type
