#pragma once
// What foreign markup may bring into SVG type: the attributes a tree element keeps, the
// values that may refer to other content, the embedded images that are acceptable, and the
// definition elements copied into `definitions`. Kept markup can only point at definitions
// in the same document and at PNG images embedded as data.
#include <array>
#include <map>
#include <string>
#include <string_view>

namespace tsr::xml {
class Node;
}
namespace tsr::svg {
struct StyleContext;
}

namespace tsr::svg_type {

// The CSS properties an SVG type element carries, in this order.
inline constexpr std::array<std::string_view, 38> kCssProperties = {
    "font-family", "font-size", "font-weight", "font-style", "font-stretch", "font-variant",
    "font-variation-settings", "font-optical-sizing", "font-kerning", "font-feature-settings", "fill",
    "fill-opacity", "stroke", "stroke-width", "stroke-opacity", "stroke-linecap", "stroke-linejoin",
    "paint-order", "letter-spacing", "word-spacing", "text-anchor", "direction", "unicode-bidi", "writing-mode",
    "text-orientation", "dominant-baseline", "alignment-baseline", "baseline-shift", "text-decoration",
    "text-rendering", "visibility", "color", "white-space", "inline-size", "shape-inside", "line-height",
    "stop-color", "stop-opacity"};

// The elements `write_definitions` copies.
inline constexpr std::array<std::string_view, 16> kDefinitionElements = {
    "g", "defs", "path", "rect", "line", "stop", "mask", "image", "circle", "ellipse", "polygon", "pattern",
    "polyline", "clipPath", "linearGradient", "radialGradient"};

// The longest PNG data URL taken: the 22-byte prefix and 90 MiB of base64.
inline constexpr std::size_t kMaxPngDataUrl = 94'371'862;
// The most pixels an embedded PNG may declare.
inline constexpr std::uint64_t kMaxPngPixels = 67'108'864;

using AttributeMap = std::map<std::string, std::string, std::less<>>;

// No "{", ";" or "}", and any url( is exactly one local reference, url(#id).
bool is_safe_paint_value(std::string_view value);

// A canonical base64 "data:image/png;base64," URL of a PNG whose size is non-zero and at most
// 67,108,864 pixels.
bool is_safe_png_data_url(std::string_view value);

// The attributes a tree element made from `element` keeps: no event handlers, class, style,
// id or object paint; href only to a local fragment or, on an image, a safe PNG; then the
// opacity and the CSS properties as the element's styling resolves them.
AttributeMap collect_presentation_attributes(const xml::Node& element, const svg::StyleContext& context);

// Appends the sanitised markup of a definition element and its subtree; anything else is
// left out with its subtree.
void write_definitions(const xml::Node& element, const svg::StyleContext& context, std::string& output);

}  // namespace tsr::svg_type
