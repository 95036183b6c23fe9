#include "gradient/gradient.h"

#include <algorithm>
#include <cmath>
#include <list>

#include "document/shape.h"
#include "raster/mask.h"
#include "raster/path.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"

namespace tsr::gradient {
namespace {

std::uint8_t round_byte(float v) {
    const float r = std::round(v);  // halves away from zero
    return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

// Negative extents count as 0; NaN stays NaN.
float extent(float lo, float hi) {
    const float e = hi - lo;
    return e < 0 ? 0.0f : e;
}

// The outline as the rasteriser fills it, in the geometry's own space (no rotation).
std::optional<raster::Path> outline_path(const Geom& geom) {
    raster::PathBuilder b;
    bool any = false;
    if (const auto* t = std::get_if<geom::Text>(&geom.kind)) {
        for (const auto& line : t->run->outline_cache) {
            if (line.size() < 2) continue;
            b.move_to(line.front().x, line.front().y);
            for (std::size_t i = 1; i < line.size(); ++i) b.line_to(line[i].x, line[i].y);
            b.close();
            any = true;
        }
    } else if (const auto* p = std::get_if<geom::Poly>(&geom.kind)) {
        for (const auto& line : p->contours) {
            if (line.size() < 2) continue;
            b.move_to(line.front().x, line.front().y);
            for (std::size_t i = 1; i < line.size(); ++i) b.line_to(line[i].x, line[i].y);
            b.close();
            any = true;
        }
    } else {
        const Geom path = geom.to_path();
        for (const auto& contour : path.subpaths()) {
            const auto segments = geom::apply_corner_radii(contour.anchors, contour.closed);
            if (segments.empty()) continue;
            b.move_to(segments.front().p0.x, segments.front().p0.y);
            for (const auto& s : segments) b.cubic_to(s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.p3.x, s.p3.y);
            if (contour.closed) b.close();
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return std::move(b).finish();
}

raster::FillRule fill_rule(const Geom& geom) {
    if (const auto* p = std::get_if<geom::Paths>(&geom.kind); p && p->winding) return raster::FillRule::NonZero;
    if (const auto* p = std::get_if<geom::Poly>(&geom.kind); p && p->winding) return raster::FillRule::NonZero;
    return raster::FillRule::EvenOdd;
}

// The grown rectangle and pixel grid of a texture or field.
struct Grid {
    float x0 = 0, y0 = 0, w = 0, h = 0;
    std::uint32_t tw = 0, th = 0;
};

// None when the bounds are not finite.
std::optional<Grid> grid_for(const Geom& geom, float margin, float scale) {
    const Bounds b = geom.bounds();
    const float grow = std::max(margin, 1.0f);
    Grid g;
    g.x0 = b.min.x - grow;
    g.y0 = b.min.y - grow;
    g.w = extent(g.x0, b.max.x + grow);
    g.h = extent(g.y0, b.max.y + grow);
    if (!std::isfinite(g.x0) || !std::isfinite(g.y0) || !std::isfinite(g.w) || !std::isfinite(g.h)) return std::nullopt;
    const float m = std::max({g.w, g.h, 1.0f});
    double n = std::ceil(std::max(scale, 0.1f) * m);  // single precision, as specified
    if (!(n >= 16)) n = 16;  // NaN included
    n = std::min(n, 4096.0);
    std::uint32_t side = 16;
    while (side < n && side < 4096) side *= 2;
    const float s = static_cast<float>(side) / m;
    // Products in single precision, as the sizes are specified.
    g.tw = static_cast<std::uint32_t>(std::max(std::ceil(s * g.w), 2.0f));
    g.th = static_cast<std::uint32_t>(std::max(std::ceil(s * g.h), 2.0f));
    return g;
}

// Chamfer distances inside the mask, normalised to 1 − d / max.
std::vector<float> chamfer(std::span<const std::uint8_t> mask, std::uint32_t w, std::uint32_t h) {
    std::vector<float> d(std::size_t{w} * h, 0.0f);
    auto at = [&](std::uint32_t x, std::uint32_t y) -> float& { return d[std::size_t{y} * w + x]; };
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool border = x == 0 || y == 0 || x + 1 == w || y + 1 == h;
            at(x, y) = !border && mask[std::size_t{y} * w + x] >= 128 ? 1'000'000.0f : 0.0f;
        }
    }
    constexpr float kDiagonal = 1.4142135f;
    if (h >= 2 && w >= 3) {
        for (std::uint32_t y = 1; y < h; ++y) {
            for (std::uint32_t x = 1; x + 1 < w; ++x) {
                at(x, y) = std::min({at(x, y), at(x - 1, y) + 1, at(x, y - 1) + 1, at(x - 1, y - 1) + kDiagonal,
                                     at(x + 1, y - 1) + kDiagonal});
            }
        }
        for (std::uint32_t y = h - 1; y-- > 0;) {
            for (std::uint32_t x = w - 2; x >= 1; --x) {
                at(x, y) = std::min({at(x, y), at(x + 1, y) + 1, at(x, y + 1) + 1, at(x - 1, y + 1) + kDiagonal,
                                     at(x + 1, y + 1) + kDiagonal});
            }
        }
    }
    float largest = 1;
    for (float v : d) largest = std::max(largest, v);
    for (float& v : d) v = 1 - v / largest;
    return d;
}

struct CacheEntry {
    Geom geometry;
    Gradient gradient;
    std::array<float, 4> corners;
    float x0, y0, w, h;
    std::uint32_t tw, th;
    GradientPixels pixels;
};

constexpr std::uint64_t kCacheBytes = 67'108'864;
constexpr std::size_t kCacheEntries = 24;

std::list<CacheEntry>& texture_cache() {
    thread_local std::list<CacheEntry> cache;
    return cache;
}

// Colour at the box-relative conic angle around `from`, with `to` giving angle 0.
float conic_parameter(const Gradient& g, const Bounds& box, float x, float y) {
    const float sw = std::max(extent(box.min.x, box.max.x), 0.001f);
    const float sh = std::max(extent(box.min.y, box.max.y), 0.001f);
    const float px = box.min.x + g.from[0] * sw, py = box.min.y + g.from[1] * sh;
    const float dx = box.min.x + g.to[0] * sw - px, dy = box.min.y + g.to[1] * sh - py;
    float t = std::fmod((std::atan2(y - py, x - px) - std::atan2(dy, dx)) / 6.2831855f, 1.0f);
    return t < 0 ? t + 1 : t;
}

}  // namespace

void normalize_stops(Gradient& g) {
    auto& s = g.stops;
    std::erase_if(s, [](const GradientStop& st) { return !std::isfinite(st.offset); });
    if (s.empty()) {
        s = {{0, Rgba{0, 0, 0, 255}}, {1, Rgba{0, 0, 0, 255}}};
        return;
    }
    for (auto& st : s) st.offset = std::clamp(st.offset, 0.0f, 1.0f);
    if (s.size() == 1) {
        s.push_back({1, s.front().color});
        return;
    }
    std::stable_sort(s.begin(), s.end(), [](const GradientStop& a, const GradientStop& b) { return a.offset < b.offset; });
}

Rgba sample_color(const Gradient& g, float t) {
    const auto& s = g.stops;
    if (s.empty()) return Rgba{};
    switch (g.spread) {
        case Spread::Pad: t = std::clamp(t, 0.0f, 1.0f); break;
        case Spread::Repeat:
            t = std::fmod(t, 1.0f);
            if (t < 0) t += 1;
            break;
        case Spread::Reflect: {
            float m = std::fmod(t, 2.0f);
            if (m < 0) m += 2;
            t = 1 - std::fabs(m - 1);
            break;
        }
    }
    if (t < s.front().offset) return s.front().color;
    std::size_t k = 1;
    while (k < s.size() && !(s[k].offset > t)) ++k;
    if (k >= s.size()) return s.back().color;
    const GradientStop& p = s[k - 1];
    const GradientStop& q = s[k];
    const float u = std::clamp((t - p.offset) / std::max(q.offset - p.offset, 1e-9f), 0.0f, 1.0f);
    const float a = (1 - u) * p.color.a + u * q.color.a;
    if (!(a > 0)) return Rgba{0, 0, 0, round_byte(a)};
    auto channel = [&](std::uint8_t c0, std::uint8_t c1) {
        return round_byte(((1 - u) * p.color.a * c0 + u * q.color.a * c1) / a);
    };
    return Rgba{channel(p.color.r, q.color.r), channel(p.color.g, q.color.g), channel(p.color.b, q.color.b),
                round_byte(a)};
}

Geom gradient_geometry(const Gradient& g, const Shape& shape) {
    if (!g.silhouette) return shape.geom;
    const auto& contours = g.silhouette->paths;
    if (contours.size() == 1 && !g.silhouette->winding) {
        return Geom{geom::Path{contours.front().anchors, contours.front().closed}};
    }
    return Geom{geom::Paths{contours, g.silhouette->winding}};
}

std::optional<std::vector<float>> shape_distance_field(const Shape& shape, const Geom& geometry, std::uint32_t w,
                                                       std::uint32_t h, const Bounds& box) {
    (void)shape;  // the outline comes from the given geometry alone
    auto mask = raster::Mask::create(w, h);
    if (!mask) return std::nullopt;
    const float bw = extent(box.min.x, box.max.x), bh = extent(box.min.y, box.max.y);
    const float sx = static_cast<float>(w) / bw, sy = static_cast<float>(h) / bh;
    if (auto path = outline_path(geometry)) {
        const raster::Transform t{sx, 0, 0, sy, -box.min.x * sx, -box.min.y * sy};
        if (t.is_finite()) mask->fill_path(*path, fill_rule(geometry), true, t);
    }
    return chamfer(mask->data(), w, h);
}

float ShapeField::sample(float x, float y) const {
    if (width == 0 || height == 0 || values.size() < std::size_t{width} * height) return 0;
    const float gx = (x - box.min.x) / extent(box.min.x, box.max.x) * static_cast<float>(width) - 0.5f;
    const float gy = (y - box.min.y) / extent(box.min.y, box.max.y) * static_cast<float>(height) - 0.5f;
    auto cell = [](float g, std::uint32_t n) {
        const float f = std::floor(g);
        if (!(f >= 0)) return std::uint32_t{0};  // NaN included
        return static_cast<std::uint32_t>(std::min(f, static_cast<float>(n - 1)));
    };
    const std::uint32_t x0 = cell(gx, width), y0 = cell(gy, height);
    const std::uint32_t x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    const float fx = std::clamp(gx - static_cast<float>(x0), 0.0f, 1.0f);
    const float fy = std::clamp(gy - static_cast<float>(y0), 0.0f, 1.0f);
    auto v = [&](std::uint32_t cx, std::uint32_t cy) { return values[std::size_t{cy} * width + cx]; };
    return (1 - fy) * ((1 - fx) * v(x0, y0) + fx * v(x1, y0)) + fy * ((1 - fx) * v(x0, y1) + fx * v(x1, y1));
}

std::optional<ShapeField> shape_field(const Gradient& gradient, const Shape& shape, float scale) {
    const Geom geometry = gradient_geometry(gradient, shape);
    const auto grid = grid_for(geometry, 1, scale);
    if (!grid) return std::nullopt;
    const Grid& g = *grid;
    const Bounds box{{g.x0, g.y0}, {g.x0 + g.w, g.y0 + g.h}};
    auto values = shape_distance_field(shape, geometry, g.tw, g.th, box);
    if (!values) return std::nullopt;
    return ShapeField{std::move(*values), box, g.tw, g.th};
}

std::optional<GradientPixels> render_gradient_pixels(const Gradient& gradient, const Shape& shape, float padding,
                                                     float scale) {
    if (gradient.kind != GradientKind::Shape && gradient.kind != GradientKind::Conic) return std::nullopt;
    const Geom geometry = gradient_geometry(gradient, shape);
    const auto grid = grid_for(geometry, padding, scale);
    if (!grid) return std::nullopt;
    const Grid& g = *grid;
    auto& cache = texture_cache();
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->gradient == gradient && it->geometry == geometry && it->corners == shape.corners && it->x0 == g.x0 &&
            it->y0 == g.y0 && it->w == g.w && it->h == g.h && it->tw == g.tw && it->th == g.th) {
            cache.splice(cache.begin(), cache, it);
            return cache.front().pixels;
        }
    }
    const Bounds rect{{g.x0, g.y0}, {g.x0 + g.w, g.y0 + g.h}};
    const std::uint64_t count = std::uint64_t{g.tw} * g.th;
    // The texture, and the distance field while it is computed, are charged to the pixel budget.
    auto lease = MemoryLease::acquire(PixelBudget::global(), count * 4);
    if (!lease) return std::nullopt;
    std::optional<MemoryLease> field_lease;
    if (gradient.kind == GradientKind::Shape) {
        auto l = MemoryLease::acquire(PixelBudget::global(), count * 4);
        if (!l) return std::nullopt;
        field_lease = std::move(*l);
    }
    std::vector<float> field;
    if (gradient.kind == GradientKind::Shape) {
        auto values = shape_distance_field(shape, geometry, g.tw, g.th, rect);
        if (!values) return std::nullopt;
        field = std::move(*values);
    }
    Gradient stops = gradient;
    normalize_stops(stops);
    const Bounds box = geometry.bounds();
    struct Owned {
        std::vector<std::uint8_t> bytes;
        MemoryLease lease;
    };
    auto owned = std::make_shared<Owned>(Owned{std::vector<std::uint8_t>(std::size_t{g.tw} * g.th * 4), std::move(*lease)});
    std::vector<std::uint8_t>* rgba = &owned->bytes;
    for (std::size_t k = 0; k < std::size_t{g.tw} * g.th; ++k) {
        float t;
        if (gradient.kind == GradientKind::Shape) {
            t = field[k];
        } else {
            const float x = (static_cast<float>(k % g.tw) + 0.5f) / static_cast<float>(g.tw) * g.w + g.x0;
            const float y = (static_cast<float>(k / g.tw) + 0.5f) / static_cast<float>(g.th) * g.h + g.y0;
            t = conic_parameter(stops, box, x, y);
        }
        const Rgba c = sample_color(stops, t);
        std::uint8_t* px = rgba->data() + k * 4;
        auto premultiply = [&](std::uint8_t v) -> std::uint8_t {
            if (c.a == 255) return v;
            const unsigned p = unsigned{v} * c.a + 128;
            return static_cast<std::uint8_t>((p + (p >> 8)) >> 8);
        };
        px[0] = premultiply(c.r);
        px[1] = premultiply(c.g);
        px[2] = premultiply(c.b);
        px[3] = c.a;
    }
    GradientPixels pixels{std::shared_ptr<const std::vector<std::uint8_t>>(owned, &owned->bytes), g.tw, g.th, rect};
    cache.push_front(CacheEntry{geometry, gradient, shape.corners, g.x0, g.y0, g.w, g.h, g.tw, g.th, pixels});
    std::uint64_t total = 0;
    std::size_t kept = 0;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        total += std::uint64_t{it->tw} * it->th * 4;
        if (total > kCacheBytes || kept == kCacheEntries) {
            cache.erase(it, cache.end());
            break;
        }
        ++kept;
    }
    return pixels;
}

}  // namespace tsr::gradient
