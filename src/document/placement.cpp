#include "document/placement.h"

#include <algorithm>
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

Bounds Shape::bounds() const {
    const Bounds gb = geom.bounds();
    const bool text = std::holds_alternative<tsr::geom::Text>(geom.kind);
    if (std::fabs(rotation) <= kRotationEpsilon && !text) return gb;
    const Pt c = centre(gb);
    Extent e;
    for (const auto& line : geom.flatten(96))
        for (const Pt p : line) e.add(rotate_about(p, c, rotation));
    return e.any ? e.box : gb;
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
