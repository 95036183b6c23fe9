#include "text/type_run.h"

#include <algorithm>
#include <cstddef>

namespace tsr {

bool operator==(const TypeRun& a, const TypeRun& b) {
    const bool layouts_equal =
        a.svg_layout && b.svg_layout ? *a.svg_layout == *b.svg_layout : !a.svg_layout && !b.svg_layout;
    return a.origin == b.origin && a.transform == b.transform && a.svg_text == b.svg_text && a.content == b.content &&
           a.px == b.px && a.wrap_width == b.wrap_width && a.on_path == b.on_path && a.frame == b.frame &&
           a.outline_cache == b.outline_cache && layouts_equal;
}

std::vector<std::vector<Pt>> TypeRun::placeholder_outline() const {
    return {text::placeholder_outline_rect(content, px, origin)};
}

namespace text {

std::vector<Pt> placeholder_outline_rect(std::string_view content, float px, Pt origin) {
    std::size_t lines = 1;
    std::size_t longest = 0;
    std::size_t current = 0;
    for (const char ch : content) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == '\n') {
            ++lines;
            current = 0;
        } else if ((byte & 0xC0) != 0x80) {  // count scalar values, not UTF-8 bytes
            longest = std::max(longest, ++current);
        }
    }
    const float w = 0.55f * px * static_cast<float>(std::max<std::size_t>(longest, 1));
    const float h = px * static_cast<float>(lines);
    const float x0 = origin.x;
    const float y0 = origin.y - px;
    return {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
}

}  // namespace text
}  // namespace tsr
