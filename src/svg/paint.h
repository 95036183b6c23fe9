#pragma once
// Paint servers and mask definitions that shapes refer to.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <array>

#include "document/style.h"
#include "document/svg_filter_graph.h"
#include "geom/primitives.h"

namespace tsr {
struct Shape;
}

namespace tsr::svg {

// Appends "g{n}" (n = ++counter) and returns "url(#g{n})"; `padding` only widens
// rendered Shape and Conic gradients.
std::string write_gradient_def(std::string& defs, std::uint64_t& counter, const Gradient& gradient,
                               const Shape& shape, float padding);
std::string fill_paint(std::string& defs, std::uint64_t& counter, const Fill& fill, const Shape& shape);
// "tsr-object-mask-{id}" for a shape with a pixel mask.
std::optional<std::string> write_object_mask_def(std::string& defs, const Shape& shape);
void insert_into_gradient_def(std::string& defs, std::size_t start, std::string_view markup, std::uint64_t n);

// The pattern's sanitised definitions (once per content) and a pattern element "{prefix}paint"
// mapped into the box; returns "url(#{prefix}paint)".
std::string write_pattern_def(const SvgPattern& pattern, std::string& defs, std::string_view prefix,
                              const Bounds& box);
// The graph's sanitised definitions with their ids prefixed, once per content; returns the prefix.
std::string write_graph_definitions(std::string& defs, const SvgFilterGraph& graph);

// The gradient definition of a fill under `id` for content drawn in a space that `inverse`
// maps document coordinates into; the gradient spans the polylines' bounds (the box when
// there are none). Empty for fills without a gradient (none, solid colour, pattern).
std::string write_paint_server(const Fill& fill, const Bounds& box, std::string_view id, const std::array<float, 6>& inverse,
                               const std::vector<std::vector<Pt>>& polylines);

// Where the paints of one text object go: the definitions written so far, the box of the
// text in document coordinates, the inverse of the text's placement (six numbers in SVG
// order) and the object whose id names the definitions.
struct PaintContext {
    std::string defs;
    Bounds box;
    std::array<float, 6> inverse{1, 0, 0, 1, 0, 0};
    std::uint64_t object_id = 0;
    std::uint64_t counter = 0;  // numbers the paint ids of the object
};

// The fill attributes of text painted with `fill`: " fill=..." with a colour, "none", or a
// reference to a gradient or pattern definition appended to the context's definitions (ids
// "tsr-embedded-paint-{object}-{n}"), then " fill-opacity=..." for a pattern's opacity.
std::expected<std::string, std::string> write_paint(const Fill& fill, PaintContext& context);

// Offsets dropped when not finite, clamped, sorted; at least two stops.
void normalize_stops(Gradient& gradient);

}  // namespace tsr::svg
