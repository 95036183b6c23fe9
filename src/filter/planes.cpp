#include "filter/planes.h"

#include <algorithm>
#include <cmath>

#include "filter/effects.h"

namespace tsr::filter {

namespace {

std::uint8_t clamp_byte(float v) { return std::isnan(v) ? 0 : static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

void invert_alpha(std::span<std::uint8_t> px) {
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        const float inverted = 255.0f - px[i + 3];
        for (int c = 0; c < 3; ++c) px[i + c] = clamp_byte(std::trunc(px[i + c] * inverted / 255.0f));
        px[i + 3] = static_cast<std::uint8_t>(inverted);
    }
}

void colourise(std::span<std::uint8_t> px, const Rgba& color) {
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        const float k = (px[i + 3] / 255.0f) * (color.a / 255.0f);
        px[i] = clamp_byte(std::round(color.r / 255.0f * k * 255));
        px[i + 1] = clamp_byte(std::round(color.g / 255.0f * k * 255));
        px[i + 2] = clamp_byte(std::round(color.b / 255.0f * k * 255));
        px[i + 3] = clamp_byte(std::round(k * 255));
    }
}

// Scales the plane by the content's coverage (inside) or its complement (outside).
void confine(std::span<std::uint8_t> plane, std::span<const std::uint8_t> content, bool inside) {
    for (std::size_t i = 0; i + 3 < plane.size() && i + 3 < content.size(); i += 4) {
        const float a = content[i + 3];
        const float m = (inside ? a : 255.0f - a) / 255.0f;
        for (int c = 0; c < 4; ++c) plane[i + c] = clamp_byte(std::trunc(plane[i + c] * m));
    }
}

float nonnegative(float v) { return std::fmax(v, 0.0f); }

}  // namespace

raster::BlendMode raster_blend(BlendMode mode) {
    return static_cast<raster::BlendMode>(static_cast<std::uint8_t>(mode));
}

std::optional<raster::Pixmap> render_style_plane(const raster::Pixmap& content, const Fx& effect) {
    const bool style = std::holds_alternative<Fx::Shadow>(effect.v) || std::holds_alternative<Fx::InnerShadow>(effect.v) ||
                       std::holds_alternative<Fx::OuterGlow>(effect.v) ||
                       std::holds_alternative<Fx::InnerGlow>(effect.v) ||
                       std::holds_alternative<Fx::ColorOverlay>(effect.v);
    if (!style) return std::nullopt;
    auto copy = content.clone();
    if (!copy) return std::nullopt;
    raster::Pixmap plane = std::move(*copy);
    const auto original = content.data();
    if (const auto* s = std::get_if<Fx::Shadow>(&effect.v)) {
        morphology(plane, false, nonnegative(s->spread));
        colourise(plane.data_mut(), s->color);
        blur_rgba(plane, s->blur);
        offset_pixels(plane, s->dx, s->dy);
        if (s->knockout) confine(plane.data_mut(), original, false);
    } else if (const auto* s = std::get_if<Fx::InnerShadow>(&effect.v)) {
        invert_alpha(plane.data_mut());
        morphology(plane, false, nonnegative(s->choke));
        offset_pixels(plane, s->dx, s->dy);
        blur_alpha(plane, s->blur);
        colourise(plane.data_mut(), s->color);
        confine(plane.data_mut(), original, true);
    } else if (const auto* g = std::get_if<Fx::OuterGlow>(&effect.v)) {
        morphology(plane, false, nonnegative(g->spread));
        blur_alpha(plane, g->blur);
        colourise(plane.data_mut(), g->color);
        confine(plane.data_mut(), original, false);
    } else if (const auto* g = std::get_if<Fx::InnerGlow>(&effect.v)) {
        const bool edge = g->source == GlowSource::Edge;
        if (edge) invert_alpha(plane.data_mut());
        morphology(plane, !edge, nonnegative(g->choke));
        blur_alpha(plane, g->blur);
        colourise(plane.data_mut(), g->color);
        confine(plane.data_mut(), original, true);
    } else if (const auto* o = std::get_if<Fx::ColorOverlay>(&effect.v)) {
        colourise(plane.data_mut(), o->color);
    }
    return plane;
}

}  // namespace tsr::filter
