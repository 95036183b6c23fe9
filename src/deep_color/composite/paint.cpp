#include "deep_color/composite/paint.h"

#include <algorithm>
#include <cmath>

#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"

namespace tsr::composite::paint {
namespace {

std::string text(const char* s) { return std::string(s); }

std::expected<void, std::string> check(const Progress& cancel) {
    if (cancel) return cancel();
    return {};
}

Vec2 box_size(const Box& box) {
    return {std::max(box.max[0] - box.min[0], 0.001f), std::max(box.max[1] - box.min[1], 0.001f)};
}

struct Frame {
    Vec2 start, e;
};

Frame field_frame(const Gradient& g, const Box& box) {
    const Vec2 size = box_size(box);
    const Vec2 start{box.min[0] + g.from[0] * size[0], box.min[1] + g.from[1] * size[1]};
    const Vec2 end{box.min[0] + g.to[0] * size[0], box.min[1] + g.to[1] * size[1]};
    return {start, {end[0] - start[0], end[1] - start[1]}};
}

// Columns e and a, origin start.
raster::Transform radial_frame(const Gradient& g, const Box& box) {
    const Frame f = field_frame(g, box);
    const Vec2 size = box_size(box);
    const Vec2 a = g.radial_axis ? Vec2{(*g.radial_axis)[0] * size[0], (*g.radial_axis)[1] * size[1]}
                                 : Vec2{-f.e[1], f.e[0]};
    return raster::Transform{f.e[0], a[0], f.e[1], a[1], f.start[0], f.start[1]};
}

// Sorted by offset, offsets within 0..1, at least two stops.
std::vector<GradientStop> normalize_stops(std::vector<GradientStop> stops) {
    for (GradientStop& s : stops) s.offset = std::clamp(s.offset, 0.0f, 1.0f);
    std::stable_sort(stops.begin(), stops.end(),
                     [](const GradientStop& a, const GradientStop& b) { return a.offset < b.offset; });
    if (stops.empty()) stops = {GradientStop{0, {0, 0, 0, 255}}, GradientStop{1, {0, 0, 0, 255}}};  // opaque black
    if (stops.size() == 1) stops.push_back(GradientStop{1, stops[0].color});
    return stops;
}

Solid solid_of(Rgba8 c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

std::array<float, 4> stop_color(const std::vector<GradientStop>& stops, float t) {
    auto alone = [](const Rgba8& c) {
        return std::array<float, 4>{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
    };
    if (t < stops.front().offset) return alone(stops.front().color);
    for (std::size_t k = 1; k < stops.size(); ++k) {
        if (t < stops[k].offset) {
            const GradientStop& p = stops[k - 1];
            const GradientStop& q = stops[k];
            const double b = std::clamp((double{t} - p.offset) / (double{q.offset} - p.offset), 0.0, 1.0);
            const double alpha = ((1 - b) * p.color.a + b * q.color.a) / 255.0;
            if (alpha == 0) return {0, 0, 0, 0};
            auto channel = [&](std::uint8_t c0, std::uint8_t c1) {
                return static_cast<float>(((1 - b) * p.color.a * c0 + b * q.color.a * c1) / (alpha * 65025.0));
            };
            return {channel(p.color.r, q.color.r), channel(p.color.g, q.color.g),
                    channel(p.color.b, q.color.b), static_cast<float>(alpha)};
        }
    }
    return alone(stops.back().color);
}

float spread_t(Spread spread, float t) {
    switch (spread) {
        case Spread::Pad: return std::clamp(t, 0.0f, 1.0f);
        case Spread::Repeat: {
            float u = std::fmod(t, 1.0f);
            return u < 0 ? u + 1 : u;
        }
        case Spread::Reflect: {
            float u = std::fmod(t, 2.0f);
            if (u < 0) u += 2;
            return 1 - std::fabs(u - 1);
        }
    }
    return t;
}

std::expected<std::array<float, 4>, std::string> paint_at(const FloatPaint& paint, Vec2 p) {
    if (const Solid* s = std::get_if<Solid>(&paint)) return std::array<float, 4>{s->r, s->g, s->b, s->a};
    const PreparedGradient& g = std::get<PreparedGradient>(paint);
    const raster::Point q = g.field_transform.map({p[0], p[1]});
    float t;
    if (g.gradient.kind == GradientKind::Shape) {
        if (!g.field) return std::unexpected(text("Native shape-distance gradients on type spans require the whole-object field"));
        t = (*g.field)(q.x, q.y);
    } else {
        t = field_parameter(g.gradient, g.box, {q.x, q.y});
    }
    if (!std::isfinite(t)) return std::unexpected(text("Native gradient field is undefined at the sample point"));
    return stop_color(g.gradient.stops, spread_t(g.gradient.spread, t));
}

}  // namespace

float field_parameter(const Gradient& g, const Box& box, Vec2 p) {
    const Frame f = field_frame(g, box);
    const Vec2 m{p[0] - f.start[0], p[1] - f.start[1]};
    switch (g.kind) {
        case GradientKind::Linear:
            return (m[0] * f.e[0] + m[1] * f.e[1]) / std::max(f.e[0] * f.e[0] + f.e[1] * f.e[1], 1e-9f);
        case GradientKind::Radial: {
            const auto inverse = radial_frame(g, box).invert();
            if (!inverse) return 0;
            const raster::Point u = inverse->map({p[0], p[1]});
            const Vec2 a = g.focal;
            const float w = g.inner_radius;
            const Vec2 q{u.x - a[0], u.y - a[1]};
            const float c = a[0] * a[0] + a[1] * a[1] - (1 - w) * (1 - w);
            const float d = 2 * (a[0] * q[0] + a[1] * q[1] - w * (1 - w));
            const float e = q[0] * q[0] + q[1] * q[1] - w * w;
            if (std::fabs(c) < 1e-6f) return -e / d;
            const float delta = std::max(d * d - 4 * c * e, 0.0f);
            const float t0 = (-d - std::sqrt(delta)) / (2 * c);
            const float t1 = (-d + std::sqrt(delta)) / (2 * c);
            const float larger = std::max(t0, t1);
            return std::isnan(larger) ? t0 : larger;
        }
        case GradientKind::Shape:
            return std::sqrt(m[0] * m[0] + m[1] * m[1]) / std::max(std::sqrt(f.e[0] * f.e[0] + f.e[1] * f.e[1]), 1e-6f);
        case GradientKind::Conic: {
            float t = std::fmod((std::atan2(m[1], m[0]) - std::atan2(f.e[1], f.e[0])) / 6.2831855f, 1.0f);
            return t < 0 ? t + 1 : t;
        }
    }
    return 0;
}

std::expected<FloatPaint, std::string> prepare_gradient(const Gradient& gradient,
                                                        const Box& bounds,
                                                        std::size_t icc_profile_len,
                                                        float rotation, const Progress& cancel) {
    if (auto ok = check(cancel); !ok) return std::unexpected(ok.error());
    auto lease = MemoryLease::acquire(PixelBudget::global(),
                                      std::max<std::uint64_t>(gradient.stops.size(), 4) * 16);
    if (!lease) return std::unexpected(lease.error());
    Gradient g = gradient;
    try {
        g.stops.reserve(std::max<std::size_t>(g.stops.size(), 2));
    } catch (const std::bad_alloc&) {
        return std::unexpected(text("Not enough memory for native gradient stops"));
    }
    Box box = bounds;
    if (g.kind == GradientKind::Conic && g.silhouette) box = *g.silhouette;
    if (icc_profile_len > 0) {
        return std::unexpected(text("Profiled native vector gradients require a float paint renderer with batched ICC sampling"));
    }
    bool finite = std::isfinite(g.inner_radius);
    for (float v : {g.from[0], g.from[1], g.to[0], g.to[1], g.focal[0], g.focal[1]}) finite = finite && std::isfinite(v);
    for (const GradientStop& s : g.stops) finite = finite && std::isfinite(s.offset);
    if (!finite) return std::unexpected(text("Native gradient has nonfinite field or stop coordinates"));
    const Frame f = field_frame(g, box);
    const bool singular = (g.kind == GradientKind::Linear || g.kind == GradientKind::Conic)
                              ? (f.e[0] == 0 && f.e[1] == 0)
                              : g.kind == GradientKind::Radial && !radial_frame(g, box).invert();
    if (singular) return std::unexpected(text("Native gradient has a singular field transform"));
    g.stops = normalize_stops(std::move(g.stops));
    if (auto ok = PixelBudget::admit(*lease, std::uint64_t{g.stops.size()} * 8); !ok) {
        return std::unexpected(ok.error());
    }
    const float radians = rotation * 57.29578f * (3.14159265f / 180.0f);
    const auto field = raster::Transform::rotate_about(
                           radians, (box.min[0] + box.max[0]) * 0.5f, (box.min[1] + box.max[1]) * 0.5f)
                           .invert();
    if (!field) return std::unexpected(text("Native gradient rotation is singular"));
    return PreparedGradient{std::move(g), box, *field, nullptr};
}

std::expected<FloatPaint, std::string> prepare_fill_paint(const Fill& fill, const Box& bounds,
                                                          const deep_color::ColorSettings& color,
                                                          const Progress& cancel,
                                                          float rotation) {
    if (auto ok = check(cancel); !ok) return std::unexpected(ok.error());
    if (std::holds_alternative<NoFill>(fill)) return Solid{};
    if (const Rgba8* c = std::get_if<Rgba8>(&fill)) {
        Solid s = solid_of(*c);
        if (!color.icc_profile.empty()) {
            const float rgb[3] = {s.r, s.g, s.b};
            auto t = cms::transform_samples(rgb, false, color.icc_profile, false, color.intent, false);
            if (!t) return std::unexpected(t.error());
            s.r = t->values()[0], s.g = t->values()[1], s.b = t->values()[2];
        }
        return s;
    }
    if (std::holds_alternative<PatternFill>(fill)) {
        return std::unexpected(text("Native vector patterns require a float paint renderer"));
    }
    Gradient g;
    if (const LinearFill* l = std::get_if<LinearFill>(&fill)) {
        g.kind = GradientKind::Linear;
        g.from = l->from;
        g.to = l->to;
        g.stops = {{0, l->c0}, {1, l->c1}};
    } else if (const RadialFill* r = std::get_if<RadialFill>(&fill)) {
        g.kind = GradientKind::Radial;
        g.from = {0.5f, 0.5f};
        g.to = {1.0f, 0.5f};
        g.stops = {{0, r->c0}, {1, r->c1}};
    } else {
        g = std::get<Gradient>(fill);
    }
    return prepare_gradient(g, bounds, color.icc_profile.size(), rotation, cancel);
}

std::expected<FloatPaint, std::string> prepare_stroke_gradient(
    const std::optional<Gradient>& gradient, Rgba8 color, const Box& bounds,
    const deep_color::ColorSettings& settings, const Progress& cancel, float rotation) {
    if (!gradient) return prepare_fill_paint(color, bounds, settings, cancel, rotation);
    return prepare_gradient(*gradient, bounds, settings.icc_profile.size(), rotation, cancel);
}

FloatPaint attach_shape_field(FloatPaint paint, std::shared_ptr<const ShapeField> field) {
    if (auto* g = std::get_if<PreparedGradient>(&paint); g && g->gradient.kind == GradientKind::Shape) {
        g->field = std::move(field);
    }
    return paint;
}

std::expected<void, std::string> paint_row(const PaintRowTarget& target, std::uint32_t row,
                                           std::span<const double> coverage, std::uint32_t width) {
    for (std::uint32_t n = 0; n < width && n < coverage.size(); ++n) {
        if (n % 4096 == 0) {
            if (auto ok = check(target.cancel); !ok) return ok;
        }
        const double c = coverage[n];
        if (c <= 0) continue;
        const float dx = (static_cast<float>(target.x0 + n) + 0.5f) / target.scale;
        const float dy = (static_cast<float>(target.y0 + row) + 0.5f) / target.scale;
        const raster::Point p = target.to_shape.map({dx, dy});
        auto src = paint_at(*target.paint, {p.x, p.y});
        if (!src) return std::unexpected(src.error());
        float* d = target.region.data() + (std::size_t{row} * target.stride + n) * 4;
        const float sa = std::min(std::max(0.0f, (*src)[3] * static_cast<float>(std::min(c, 1.0))), 1.0f);
        const float da = std::min(std::max(0.0f, d[3]), 1.0f);
        const float w = (1 - sa) * da;
        const float out = sa + w;
        if (out <= 0) {
            d[0] = d[1] = d[2] = d[3] = 0;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            d[k] = ((*src)[k] * sa * da + (*src)[k] * sa * (1 - da) + d[k] * w) / out;
        }
        d[3] = out;
    }
    return {};
}

}  // namespace tsr::composite::paint
