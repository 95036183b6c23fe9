#include "text_geometry/text_layout.h"

#include <cmath>

namespace tsr {

namespace {
Pt map(const AffineTransform& m, Pt p) { return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f}; }
}  // namespace

TextLayout TextLayout::apply_transform(TextLayout layout, const TypeRun& text) {
    if (!text.transform) return layout;
    const AffineTransform& m = *text.transform;
    for (auto& outline : layout.outlines)
        for (Pt& p : outline) p = map(m, p);
    for (TextCaretStop& stop : layout.caret_stops) {
        const Pt point = map(m, stop.point);
        const Pt ahead = map(m, {stop.point.x + stop.direction.x, stop.point.y + stop.direction.y});
        const Pt d{ahead.x - point.x, ahead.y - point.y};
        const float length = std::hypot(d.x, d.y);
        stop.point = point;
        stop.direction = length < 1e-9f ? Pt{0, 0} : Pt{d.x / length, d.y / length};
    }
    for (TextBox& box : layout.boxes)
        for (Pt& corner : box.corners) corner = map(m, corner);
    return layout;
}

}  // namespace tsr
