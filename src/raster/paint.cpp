#include "raster/paint.h"

#include <algorithm>
#include <cmath>

namespace tsr::raster {
namespace {

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finite(const Color& c) {
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

// Clamps offsets to 0..1 and makes them non-decreasing; false for values that are not finite.
bool normalize(std::vector<GradientStop>& stops) {
    float previous = 0;
    for (auto& stop : stops) {
        if (!std::isfinite(stop.offset) || !finite(stop.color)) return false;
        stop.offset = std::max(previous, std::clamp(stop.offset, 0.0f, 1.0f));
        previous = stop.offset;
    }
    return true;
}

}  // namespace

std::optional<Shader> Shader::linear_gradient(Point start, Point end,
                                              std::vector<GradientStop> stops, SpreadMode spread,
                                              const Transform& transform) {
    if (stops.empty() || !normalize(stops) || !finite(start) || !finite(end) || start == end ||
        !transform.invert()) {
        return std::nullopt;
    }
    if (stops.size() == 1) return solid(stops[0].color);
    return Shader(LinearGradient{start, end, std::move(stops), spread, transform});
}

std::optional<Shader> Shader::radial_gradient(Point start, float start_radius, Point end,
                                              float end_radius, std::vector<GradientStop> stops,
                                              SpreadMode spread, const Transform& transform) {
    if (stops.empty() || !normalize(stops) || !finite(start) || !finite(end) ||
        !std::isfinite(start_radius) || !std::isfinite(end_radius) || start_radius < 0 ||
        !(end_radius > 0) || (start == end && start_radius == end_radius) || !transform.invert()) {
        return std::nullopt;
    }
    if (stops.size() == 1) return solid(stops[0].color);
    return Shader(
        RadialGradient{start, start_radius, end, end_radius, std::move(stops), spread, transform});
}

Shader Shader::pattern(const Pixmap& pixmap, SpreadMode spread, FilterQuality quality,
                       float opacity, const Transform& transform) {
    const float clamped = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 0.0f;
    return Shader(Pattern{&pixmap, spread, quality, clamped, transform});
}

}  // namespace tsr::raster
