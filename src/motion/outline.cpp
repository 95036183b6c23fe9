#include "motion/outline.h"

#include <algorithm>
#include <cmath>

#include "document/shape.h"

namespace tsr::motion {

std::vector<geom::Polyline> flattened_outline(const Shape& shape, std::uint32_t n) {
    std::vector<geom::Polyline> lines;
    if (const auto* r = std::get_if<geom::Rect>(&shape.geom.kind)) {
        const bool own = std::any_of(shape.corners.begin(), shape.corners.end(), [](float c) { return c > 0.05f; });
        const std::array<float, 4> radii = own ? shape.corners : std::array<float, 4>{r->radius, r->radius, r->radius, r->radius};
        lines.push_back(geom::rounded_rect_polyline(radii, r->origin, r->size));
    } else {
        lines = shape.geom.flatten(n);
    }
    if (std::fabs(shape.rotation) > 1e-5f) {
        const Bounds b = shape.geom.bounds();
        const float cx = (b.min.x + b.max.x) / 2, cy = (b.min.y + b.max.y) / 2;
        const float c = std::cos(shape.rotation), s = std::sin(shape.rotation);
        for (geom::Polyline& line : lines)
            for (Pt& p : line) {
                const float dx = p.x - cx, dy = p.y - cy;
                p = {cx + dx * c - dy * s, cy + dx * s + dy * c};
            }
    }
    return lines;
}

}  // namespace tsr::motion

namespace tsr {

Bounds Shape::bounds() const {
    const bool path = std::holds_alternative<geom::Path>(geom.kind) || std::holds_alternative<geom::Paths>(geom.kind);
    if (std::fabs(rotation) <= 1e-5f && !path) return geom.bounds();
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool any = false;
    for (const geom::Polyline& line : motion::flattened_outline(*this, 32))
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

}  // namespace tsr

namespace tsr::document {

std::optional<Gradient> fill_to_gradient(const Fill& fill) {
    if (const auto* g = std::get_if<Gradient>(&fill.v)) return *g;
    Gradient g;
    if (const auto* l = std::get_if<Fill::Linear>(&fill.v)) {
        g.kind = GradientKind::Linear;
        g.from = l->from;
        g.to = l->to;
        g.stops = {{0, l->c0}, {1, l->c1}};
        return g;
    }
    if (const auto* r = std::get_if<Fill::Radial>(&fill.v)) {
        g.kind = GradientKind::Radial;
        g.from = {0.5f, 0.5f};
        g.to = {1, 0.5f};
        g.stops = {{0, r->c0}, {1, r->c1}};
        return g;
    }
    return std::nullopt;
}

}  // namespace tsr::document
