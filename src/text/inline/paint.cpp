#include "text/inline/paint.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "gradient/gradient.h"

namespace tsr::inline_ {
namespace {

raster::SpreadMode spread_of(Spread s) {
    switch (s) {
        case Spread::Repeat: return raster::SpreadMode::Repeat;
        case Spread::Reflect: return raster::SpreadMode::Reflect;
        default: return raster::SpreadMode::Pad;
    }
}

raster::Color color_of(const Rgba& c) { return raster::Color::from_rgba8(c.r, c.g, c.b, c.a); }

}  // namespace

raster::Shader gradient_shader(const Gradient& gradient, const GradientBox& box) {
    Gradient g = gradient;
    gradient::normalize_stops(g);
    std::vector<raster::GradientStop> stops;
    stops.reserve(g.stops.size());
    for (const GradientStop& s : g.stops) {
        const float offset = std::isfinite(s.offset) ? std::clamp(s.offset, 0.0f, 1.0f) : 0.0f;
        stops.push_back({offset, color_of(s.color)});
    }
    // Negative extents count as empty; an empty box still spans a sliver.
    const float w = std::max(std::max(box.x1 - box.x0, 0.0f), 0.001f);
    const float h = std::max(std::max(box.y1 - box.y0, 0.0f), 0.001f);
    const raster::Point f{box.x0 + g.from[0] * w, box.y0 + g.from[1] * h};
    const raster::Point e{box.x0 + g.to[0] * w, box.y0 + g.to[1] * h};
    const raster::SpreadMode spread = spread_of(g.spread);

    std::optional<raster::Shader> shader;
    if (g.kind == GradientKind::Linear) {
        shader = raster::Shader::linear_gradient(f, e, std::move(stops), spread, {});
    } else {
        // Gradient space: the end circle is the unit circle at the origin, mapped to the box by
        // the main axis (E - F), the second axis A and the translation F.
        const float mx = e.x - f.x, my = e.y - f.y;
        const float ax = g.radial_axis ? w * (*g.radial_axis)[0] : -my;
        const float ay = g.radial_axis ? h * (*g.radial_axis)[1] : mx;
        const raster::Transform to_box{mx, ax, my, ay, f.x, f.y};
        shader = raster::Shader::radial_gradient({g.focal[0], g.focal[1]}, std::max(g.inner_radius, 0.0f), {0, 0}, 1,
                                                 std::move(stops), spread, to_box);
    }
    if (shader) return std::move(*shader);
    const Rgba c = gradient::sample_color(g, 0);
    return raster::Shader::solid(color_of(c));
}

}  // namespace tsr::inline_
