#include "paint/tips.h"

#include <algorithm>
#include <cmath>

#include "brushes/dynamics.h"
#include "raster/draw.h"
#include "raster/paint.h"
#include "raster/path.h"

namespace tsr::paint {

namespace {

float unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

float pressure_factor(const BrushSettings& b) { return b.pressure_size ? std::clamp(b.pressure, 0.01f, 1.0f) : 1.0f; }

}  // namespace

void paint_tip_dab(raster::Pixmap& target, const BrushSettings& brush, bool erase, float x, float y) {
    const brushes::Dab dab = brushes::jitter_dab(brush, x, y);
    const float r = std::max(dab.size * 0.5f, 0.75f);
    raster::PathBuilder builder;
    builder.push_circle(dab.x, dab.y, std::max(r, 0.5f));
    auto path = std::move(builder).finish();
    if (!path) return;
    const float a_prime = std::clamp(brush.opacity * dab.flow, 0.0f, 1.0f);
    const float h = std::clamp(brush.hardness, 0.0f, 1.0f);
    raster::Color c{0, 0, 0, a_prime};
    if (!erase) {
        const float alpha = std::clamp(brush.color[3] / 255.0f * a_prime * 255.0f, 0.0f, 255.0f);
        c = {brush.color[0] / 255.0f, brush.color[1] / 255.0f, brush.color[2] / 255.0f,
             std::trunc(std::isnan(alpha) ? 0.0f : alpha) / 255.0f};
    }
    const float a = c.a;
    const float p = std::min(0.98f, std::max(0.05f, std::max(h * r, 0.1f) / r));
    const auto stop = [&](float position, float alpha) {
        return raster::GradientStop{unit(position), {unit(c.r), unit(c.g), unit(c.b), unit(alpha)}};
    };
    std::vector<raster::GradientStop> stops{stop(0, a), stop(p, 0.9f * a), stop(1, 0)};
    raster::Paint paint;
    if (auto shader = raster::Shader::radial_gradient({dab.x, dab.y}, 0, {dab.x, dab.y}, r, stops,
                                                      raster::SpreadMode::Pad, {})) {
        paint.shader = *shader;
    } else {
        paint.shader = raster::Shader::solid(stops[0].color);
    }
    paint.anti_alias = true;
    paint.blend_mode = erase ? raster::BlendMode::DestinationOut : raster::BlendMode::SourceOver;
    raster::fill_path(target, *path, paint, raster::FillRule::NonZero, {}, nullptr);
}

void tip_stroke_segment(raster::Pixmap& target, const BrushSettings& brush, bool erase, float& carry, float from_x,
                        float from_y, float to_x, float to_y) {
    const float dx = to_x - from_x, dy = to_y - from_y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length >= 0.001f)) return;
    if (!std::isfinite(length)) return;  // would never finish
    const float q = pressure_factor(brush) * brush.size * brush.spacing;
    BrushSettings local = brush;
    if (brush.follow_direction) local.angle += std::atan2(dy, dx);
    const float step = std::max(q, 0.5f);  // NaN spacing steps by 0.5
    float d = std::max(0.0f, carry);
    while (d <= length) {
        paint_tip_dab(target, local, erase, from_x + dx * d / length, from_y + dy * d / length);
        d += step;
    }
    carry = d - length;
}

void tip_line(raster::Pixmap& target, const BrushSettings& brush, bool erase, float from_x, float from_y, float to_x,
              float to_y) {
    const float dx = to_x - from_x, dy = to_y - from_y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!std::isfinite(length)) return;  // would never finish
    const float q = std::max(pressure_factor(brush) * brush.size * brush.spacing, 0.5f);
    const float steps = std::ceil(length / q);
    std::uint64_t n = 0;
    if (steps >= 18446744073709551615.0f) n = UINT64_MAX;
    else if (steps > 0) n = static_cast<std::uint64_t>(steps);
    if (n == 0) {
        paint_tip_dab(target, brush, erase, to_x, to_y);
        return;
    }
    for (std::uint64_t i = 0; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        paint_tip_dab(target, brush, erase, from_x + dx * t, from_y + dy * t);
        if (i == UINT64_MAX) break;
    }
}

std::optional<raster::Pixmap> pixmap_from_rgba8(std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> bytes) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels >= (std::uint64_t{1} << 62) || bytes.size() != pixels * 4) return std::nullopt;
    auto pixmap = raster::Pixmap::create(width, height);
    if (!pixmap) return std::nullopt;
    auto out = pixmap->data_mut();
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const unsigned alpha = bytes[i + 3];
        for (int c = 0; c < 3; ++c) {
            if (alpha == 255) {
                out[i + c] = bytes[i + c];
            } else {
                const unsigned v = bytes[i + c] * alpha;
                out[i + c] = static_cast<std::uint8_t>((v + 128 + ((v + 128) >> 8)) >> 8);
            }
        }
        out[i + 3] = static_cast<std::uint8_t>(alpha);
    }
    return std::move(*pixmap);
}

void composite_with_opacity(raster::Pixmap& target, const raster::Pixmap& source, float opacity) {
    raster::draw_pixmap(target, 0, 0, source,
                        {unit(opacity), raster::BlendMode::SourceOver, raster::FilterQuality::Nearest});
}

}  // namespace tsr::paint
