#include "document/placement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "document/document.h"

namespace tsr {

namespace {

constexpr float kRotationEpsilon = 0.00001f;
constexpr int kMaxFrameParents = 64;

Pt centre(const Bounds& b) { return {(b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2}; }

Pt rotate_about(Pt p, Pt c, float angle) {
    const float cs = std::cos(angle), sn = std::sin(angle);
    const float dx = p.x - c.x, dy = p.y - c.y;
    return {c.x + cs * dx - sn * dy, c.y + sn * dx + cs * dy};
}

struct Extent {
    Bounds box{{INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
    bool any = false;
    void add(Pt p) {
        box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y)};
        box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y)};
        any = true;
    }
    void add(const Bounds& b) {
        add(b.min);
        add(b.max);
    }
};

}  // namespace

std::vector<geom::Polyline> Shape::flattened_outline(std::uint32_t n) const {
    std::vector<geom::Polyline> lines;
    if (const auto* r = std::get_if<geom::Rect>(&geom.kind)) {
        const bool own = std::any_of(corners.begin(), corners.end(), [](float c) { return c > 0.05f; });
        const std::array<float, 4> radii = own ? corners : std::array<float, 4>{r->radius, r->radius, r->radius, r->radius};
        lines.push_back(geom::rounded_rect_polyline(radii, r->origin, r->size));
    } else {
        lines = geom.flatten(n);
    }
    if (std::fabs(rotation) > kRotationEpsilon) {
        const Pt c = centre(geom.bounds());
        for (geom::Polyline& line : lines)
            for (Pt& p : line) p = rotate_about(p, c, rotation);
    }
    return lines;
}

Bounds Shape::bounds() const {
    const bool path = std::holds_alternative<geom::Path>(geom.kind) || std::holds_alternative<geom::Paths>(geom.kind);
    if (std::fabs(rotation) <= kRotationEpsilon && !path) return geom.bounds();
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool any = false;
    for (const geom::Polyline& line : flattened_outline(32))
        for (const Pt& p : line) {
            if (!std::isnan(p.x)) {
                x0 = std::fmin(x0, p.x);
                x1 = std::fmax(x1, p.x);
            }
            if (!std::isnan(p.y)) {
                y0 = std::fmin(y0, p.y);
                y1 = std::fmax(y1, p.y);
            }
            any = true;
        }
    if (!any) return geom.bounds();
    return {{x0, y0}, {x1, y1}};
}

namespace geom {

std::optional<Pt> object_centre_in_frames(const Document& document, std::size_t layer, std::uint64_t object) {
    if (layer >= document.layers.size()) return std::nullopt;
    const Layer& l = document.layers[layer];
    if (!l.is_vector()) return std::nullopt;
    const Shape* current = l.find_shape(object);
    if (current == nullptr) return std::nullopt;
    Pt p = centre(current->geom.bounds());
    for (int applied = 0; current->layout.parent;) {
        const Shape* parent = l.find_shape(*current->layout.parent);
        if (parent == nullptr) return std::nullopt;
        p = rotate_about(p, centre(parent->geom.bounds()), parent->rotation);
        // A loop, or a chain deeper than any real layout, gives no answer.
        if (++applied == kMaxFrameParents) return std::nullopt;
        current = parent;
    }
    return p;
}

}  // namespace geom

namespace jobs {

Bounds placed_items_bounds(const Document& document) {
    Extent e;
    for (const Artboard& a : document.artboards) {
        const Pt o = a.origin, far{a.origin.x + a.size.x, a.origin.y + a.size.y};
        if (std::fabs(a.rotation) < kRotationEpsilon) {
            e.add(o);
            e.add(far);
            continue;
        }
        const Pt c{o.x + a.size.x / 2, o.y + a.size.y / 2};
        for (const Pt corner : {o, Pt{far.x, o.y}, far, Pt{o.x, far.y}}) e.add(rotate_about(corner, c, a.rotation));
    }
    if (document.artboards.empty()) {
        e.add(Pt{0, 0});
        e.add(Pt{document.width, document.height});
    }
    for (const Layer& layer : document.layers) {
        const auto* v = layer.kind.vector();
        if (v == nullptr || !layer.visible) continue;
        for (const Shape& s : v->shapes)
            if (s.visible && s.layout.frame) e.add(s.bounds());
    }
    return e.box;
}

}  // namespace jobs

}  // namespace tsr
