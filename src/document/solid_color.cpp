#include "document/solid_color.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tsr::document {
namespace {

std::uint8_t mix(std::uint8_t a, std::uint8_t b, float f) {
    const float v = static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * f;
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

}  // namespace

std::optional<Rgba> gradient_color_at(const Gradient& gradient, float t) {
    if (gradient.stops.empty()) return std::nullopt;
    std::vector<GradientStop> stops = gradient.stops;
    std::stable_sort(stops.begin(), stops.end(),
                     [](const GradientStop& a, const GradientStop& b) { return a.offset < b.offset; });
    if (!(t > stops.front().offset)) return stops.front().color;
    if (!(t < stops.back().offset)) return stops.back().color;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const GradientStop& lo = stops[i - 1];
        const GradientStop& hi = stops[i];
        if (t > hi.offset) continue;
        const float span = hi.offset - lo.offset;
        const float f = span > 0 ? (t - lo.offset) / span : 1.0f;
        return Rgba{mix(lo.color.r, hi.color.r, f), mix(lo.color.g, hi.color.g, f), mix(lo.color.b, hi.color.b, f),
                    mix(lo.color.a, hi.color.a, f)};
    }
    return stops.back().color;
}

Rgba fill_to_solid_color(const Fill& fill, Rgba fallback) {
    if (const auto* c = std::get_if<Rgba>(&fill.v)) return *c;
    if (const auto* l = std::get_if<Fill::Linear>(&fill.v)) return l->c0;
    if (const auto* r = std::get_if<Fill::Radial>(&fill.v)) return r->c0;
    if (const auto* g = std::get_if<Gradient>(&fill.v)) return gradient_color_at(*g, 0).value_or(fallback);
    return fallback;
}

}  // namespace tsr::document
