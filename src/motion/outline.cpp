#include "motion/outline.h"

#include <algorithm>
#include <cmath>

#include "document/shape.h"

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
