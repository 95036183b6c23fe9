#pragma once
// Animated vector shapes in SVG: the groups the CSS keyframes drive, and SMIL for the channels CSS
// cannot carry (fill and stroke reveals, gradient angle).
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace tsr {
struct Document;
struct Shape;
}  // namespace tsr

namespace tsr::svg {

// Appends the shape's pose group with its fill and stroke parts to `out`, their clip paths, masks
// and paint servers to `defs`.
void write_animated_shape(std::string& out, std::string& defs, std::uint64_t& counter, const Shape& shape,
                          const Document& document);

// The animateTransform elements for the gradient of the fill or the stroke; empty when nothing
// animates it or it cannot be represented.
std::string gradient_angle_animation(const Document& document, const Shape& shape, std::span<const float> times,
                                     bool stroke);

// Refuses a gradient whose angle animation SVG cannot show faithfully.
std::expected<void, std::string> check_gradient_angle_animation(const Shape& shape, bool stroke);

}  // namespace tsr::svg
