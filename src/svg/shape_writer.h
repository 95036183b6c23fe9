#pragma once
// One vector object as SVG elements, with the definitions it needs.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tsr {
struct Shape;
}

namespace tsr::svg {

// Text prepared for SVG output by the font layer.
struct SvgTextPlan {
    std::string css;
    std::vector<std::string> warnings;
    std::map<std::uint64_t, std::string> markup;  // replaces a shape's own content
    std::set<std::uint64_t> outlined;             // text written as outlines
};

// `extra` is inserted verbatim (starts with a space when not empty).
void write_shape(std::string& out, std::string& defs, std::uint64_t& counter, const Shape& shape,
                 std::string_view extra, bool outline_text, const SvgTextPlan* plan);

// A standalone document for one shape.
std::string shape_svg_document(const Shape& shape);

}  // namespace tsr::svg
