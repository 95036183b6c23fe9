#include "paint/dabs.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace tsr::paint {

namespace {

struct Px {
    double c[4];
};

Px unpack(std::uint32_t v) {
    return {{double(v & 0xFF), double((v >> 8) & 0xFF), double((v >> 16) & 0xFF), double(v >> 24)}};
}

std::uint8_t round_byte(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

float falloff(float d, float hardness) {
    const float s = 1 - std::min(0.98f, std::max(0.0f, hardness));
    const float t = std::clamp((1 - d) / s, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

void put(raster::Pixmap& p, std::int64_t x, std::int64_t y, const std::uint8_t (&v)[4]) {
    std::uint8_t* q = p.data_mut().data() + (static_cast<std::size_t>(y) * p.width() + static_cast<std::size_t>(x)) * 4;
    q[0] = v[0], q[1] = v[1], q[2] = v[2], q[3] = v[3];
}

bool inside(const raster::Pixmap& p, std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < std::int64_t{p.width()} && y < std::int64_t{p.height()};
}

// Bilinear read between the four neighbours, transparent outside, rounded per channel.
std::array<double, 4> bilinear(const raster::Pixmap& p, float x, float y) {
    const float x0 = std::floor(x), y0 = std::floor(y);
    const float fx = std::clamp(x - x0, 0.0f, 1.0f), fy = std::clamp(y - y0, 0.0f, 1.0f);
    const auto at = [&](float px, float py) {
        if (!(px >= -2147483648.0f && px < 2147483647.0f && py >= -2147483648.0f && py < 2147483647.0f)) return Px{};
        return unpack(pixel_at(p, static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)));
    };
    const Px p00 = at(x0, y0), p10 = at(x0 + 1, y0), p01 = at(x0, y0 + 1), p11 = at(x0 + 1, y0 + 1);
    std::array<double, 4> out{};
    for (int k = 0; k < 4; ++k) {
        const double top = p00.c[k] + (p10.c[k] - p00.c[k]) * fx;
        const double bottom = p01.c[k] + (p11.c[k] - p01.c[k]) * fx;
        out[k] = round_byte(top + (bottom - top) * fy);
    }
    return out;
}

// The offsets -m..m whose destination round(centre + offset) can land in 0..extent: a
// superset of the written ones, so that huge brushes cost no more than the pixmap.
std::pair<std::int64_t, std::int64_t> visible_offsets(float centre, std::int64_t m, std::uint32_t extent) {
    const double lo = std::floor(-static_cast<double>(centre)) - 1;
    const double hi = std::ceil(static_cast<double>(extent) - centre) + 1;
    return {std::max<double>(-m, lo), std::min<double>(m, hi)};
}

bool finite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Dab positions i = 1..n along a segment whose dabs (reach `reach`) can touch the pixmap.
template <class Dab>
void along(const raster::Pixmap& p, const BrushSettings& brush, float fx, float fy, float tx, float ty, double reach,
           Dab&& dab) {
    const float dx = tx - fx, dy = ty - fy;
    const float len = std::sqrt(dx * dx + dy * dy);
    const float q = std::min(64.0f, std::max(0.5f, std::max(brush.spacing, 0.05f) * brush.size));
    if (!std::isfinite(len) || !std::isfinite(q)) return;
    const double n = std::max(1.0, std::ceil(static_cast<double>(len) / q));
    double t0 = 0, t1 = 1;
    const auto clip = [&](double start, double delta, double extent) {
        const double lo = -reach, hi = extent + reach;
        if (delta == 0) {
            if (start < lo || start > hi) t1 = -1;
            return;
        }
        double a = (lo - start) / delta, b = (hi - start) / delta;
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a), t1 = std::min(t1, b);
    };
    clip(fx, dx, p.width());
    clip(fy, dy, p.height());
    if (t1 < t0) return;
    const double first = std::max(1.0, std::floor(t0 * n) - 1), last = std::min(n, std::ceil(t1 * n) + 1);
    // Counted with an integer: past 2^53 a double index would stop advancing.
    const double count = last - first;
    if (!(count >= 0)) return;
    const auto steps = static_cast<std::uint64_t>(std::min(count, 4.0e9));
    for (std::uint64_t k = 0; k <= steps; ++k) {
        const double i = first + static_cast<double>(k);
        const float s = static_cast<float>(i / n);
        dab(fx + dx * s, fy + dy * s, static_cast<float>((i - 1) / n));
    }
}

}  // namespace

std::uint32_t pixel_at(const raster::Pixmap& pixmap, std::int32_t x, std::int32_t y) {
    if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= pixmap.width() || static_cast<std::uint32_t>(y) >= pixmap.height())
        return 0;
    const std::uint8_t* q = pixmap.data().data() + (static_cast<std::size_t>(y) * pixmap.width() + x) * 4;
    return std::uint32_t{q[0]} | std::uint32_t{q[1]} << 8 | std::uint32_t{q[2]} << 16 | std::uint32_t{q[3]} << 24;
}

QuadraticFit solve_quadratic_fit(NormalEquations a) {
    QuadraticFit fit{};
    for (int c = 0; c < 3; ++c) fit[c] = a[0][6 + c] / a[0][0];
    for (int i = 0; i < 6; ++i) {
        int pivot = i;
        for (int r = i; r < 6; ++r)
            if (std::fabs(a[r][i]) >= std::fabs(a[pivot][i])) pivot = r;
        if (!(std::fabs(a[pivot][i]) >= 1e-6)) return fit;
        std::swap(a[pivot], a[i]);
        const double p = a[i][i];
        for (double& v : a[i]) v /= p;
        for (int r = 0; r < 6; ++r) {
            if (r == i) continue;
            const double f = a[r][i];
            for (int c = 0; c < 9; ++c) a[r][c] -= f * a[i][c];
        }
    }
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c) fit[i * 3 + c] = a[i][6 + c];
    return fit;
}

void apply_retouch_dab(raster::Pixmap& target, const raster::Pixmap& sample, const BrushSettings& brush, float dest_x,
                       float dest_y, float source_x, float source_y) {
    const float k = std::clamp(brush.opacity * brush.flow, 0.0f, 1.0f);
    if (!(k > 0) || !finite({dest_x, dest_y, source_x, source_y, brush.size})) return;
    const float R = std::clamp(brush.size * 0.5f, 1.0f, 512.0f);
    const std::int64_t m = static_cast<std::int64_t>(std::ceil(R));
    const auto rnd = [](float v) { return static_cast<std::int64_t>(std::round(static_cast<double>(v))); };
    const std::int64_t cx = rnd(dest_x), cy = rnd(dest_y), sx = rnd(source_x), sy = rnd(source_y);
    if (std::abs(cx) > (std::int64_t{1} << 40) || std::abs(sx) > (std::int64_t{1} << 40) ||
        std::abs(cy) > (std::int64_t{1} << 40) || std::abs(sy) > (std::int64_t{1} << 40))
        return;
    // Ring fit of straight colour, alpha-weighted.
    NormalEquations eq{};
    const std::int64_t g = m / 24 >= 2 ? m / 24 : 1;
    for (std::int64_t dy = -m; dy <= m; dy += g) {
        for (std::int64_t dx = -m; dx <= m; dx += g) {
            const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy)) / R;
            if (!(d >= 0.65f && d <= 1.0f) || !inside(sample, cx + dx, cy + dy)) continue;
            const Px s = unpack(pixel_at(sample, static_cast<std::int32_t>(cx + dx), static_cast<std::int32_t>(cy + dy)));
            const double x = static_cast<double>(dx) / R, y = static_cast<double>(dy) / R;
            const double phi[6] = {1, x, y, x * x, x * y, y * y};
            const double w = s.c[3] / 255;
            for (int i = 0; i < 6; ++i) {
                for (int j = 0; j < 6; ++j) eq[i][j] += w * phi[i] * phi[j];
                for (int c = 0; c < 3; ++c) eq[i][6 + c] += phi[i] * (s.c[c] / 255);
            }
        }
    }
    if (eq[0][0] < 1.0) return;
    const QuadraticFit fit = solve_quadratic_fit(eq);
    // Summed-area table of the sample window around the source centre.
    const std::int64_t b = std::max<std::int64_t>(2, static_cast<std::int64_t>(std::ceil(R * 0.25f)));
    const std::int64_t wx0 = std::max<std::int64_t>(0, sx - (m + b)), wx1 = std::min<std::int64_t>(sample.width(), sx + m + b + 1);
    const std::int64_t wy0 = std::max<std::int64_t>(0, sy - (m + b)), wy1 = std::min<std::int64_t>(sample.height(), sy + m + b + 1);
    if (wx1 <= wx0 || wy1 <= wy0) return;
    const std::size_t W = static_cast<std::size_t>(wx1 - wx0), H = static_cast<std::size_t>(wy1 - wy0);
    std::vector<std::array<double, 4>> sat;
    try {
        sat.resize((W + 1) * (H + 1));
    } catch (const std::bad_alloc&) {
        return;  // no memory for the window: the dab leaves the target as it was
    }
    const auto cell = [&](std::size_t i, std::size_t j) -> std::array<double, 4>& { return sat[j * (W + 1) + i]; };
    for (std::size_t j = 1; j <= H; ++j) {
        for (std::size_t i = 1; i <= W; ++i) {
            const Px s = unpack(pixel_at(sample, static_cast<std::int32_t>(wx0 + i - 1), static_cast<std::int32_t>(wy0 + j - 1)));
            for (int c = 0; c < 4; ++c) cell(i, j)[c] = s.c[c] + cell(i - 1, j)[c] + cell(i, j - 1)[c] - cell(i - 1, j - 1)[c];
        }
    }
    for (std::int64_t dy = -m; dy <= m; ++dy) {
        for (std::int64_t dx = -m; dx <= m; ++dx) {
            const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy)) / R;
            if (d >= 1) continue;
            if (!inside(target, cx + dx, cy + dy) || !inside(sample, sx + dx, sy + dy)) continue;
            const Px S = unpack(pixel_at(sample, static_cast<std::int32_t>(sx + dx), static_cast<std::int32_t>(sy + dy)));
            const Px D = unpack(pixel_at(target, static_cast<std::int32_t>(cx + dx), static_cast<std::int32_t>(cy + dy)));
            if (S.c[3] == 0 || D.c[3] == 0) continue;
            const std::int64_t bx0 = std::clamp(sx + dx - b, wx0, wx1) - wx0, bx1 = std::clamp(sx + dx + b + 1, wx0, wx1) - wx0;
            const std::int64_t by0 = std::clamp(sy + dy - b, wy0, wy1) - wy0, by1 = std::clamp(sy + dy + b + 1, wy0, wy1) - wy0;
            std::array<double, 4> sum{};
            for (int c = 0; c < 4; ++c)
                sum[c] = cell(bx1, by1)[c] + cell(bx0, by0)[c] - cell(bx1, by0)[c] - cell(bx0, by1)[c];
            const double omega = (S.c[3] / 255) * k * static_cast<double>(falloff(d, brush.hardness));
            const double x = static_cast<double>(dx) / R, y = static_cast<double>(dy) / R;
            const double phi[6] = {1, x, y, x * x, x * y, y * y};
            std::uint8_t out[4];
            for (int c = 0; c < 3; ++c) {
                const double mean = sum[c] / std::max(sum[3], 1.0);
                const double detail = S.c[c] / S.c[3] - mean;
                double f = 0;
                for (int i = 0; i < 6; ++i) f += fit[i * 3 + c] * phi[i];
                const double v = std::clamp(f + detail, 0.0, 1.0);
                const double r = std::round(v * D.c[3] * omega + D.c[c] * (1 - omega));
                out[c] = static_cast<std::uint8_t>(std::clamp(r, 0.0, std::min(D.c[3], 255.0)));
            }
            out[3] = static_cast<std::uint8_t>(D.c[3]);
            put(target, cx + dx, cy + dy, out);
        }
    }
}

void clone_dab(raster::Pixmap& pixmap, const BrushSettings& brush, float dest_x, float dest_y, float source_x,
               float source_y) {
    if (!finite({dest_x, dest_y, source_x, source_y, brush.size})) return;
    const float k = std::clamp(brush.opacity * brush.flow, 0.05f, 1.0f);
    const std::int64_t m = static_cast<std::int64_t>(std::min(std::max(brush.size * 0.5f, 1.0f), 1e15f));
    const float r = static_cast<float>(std::max<std::int64_t>(m, 1));
    const float ox = source_x - dest_x, oy = source_y - dest_y;
    const auto [dy0, dy1] = visible_offsets(dest_y, m, pixmap.height());
    const auto [dx0, dx1] = visible_offsets(dest_x, m, pixmap.width());
    for (std::int64_t dy = dy0; dy <= dy1; ++dy) {
        for (std::int64_t dx = dx0; dx <= dx1; ++dx) {
            const float d = std::sqrt(static_cast<float>(dx) * dx + static_cast<float>(dy) * dy) / r;
            if (d >= 1) continue;
            const float px = dest_x + static_cast<float>(dx), py = dest_y + static_cast<float>(dy);
            const std::int64_t tx = static_cast<std::int64_t>(std::round(px)), ty = static_cast<std::int64_t>(std::round(py));
            if (!inside(pixmap, tx, ty)) continue;
            const auto v = bilinear(pixmap, px + ox, py + oy);
            const Px D = unpack(pixel_at(pixmap, static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)));
            const double a = k * falloff(d, brush.hardness);
            std::uint8_t out[4];
            for (int c = 0; c < 4; ++c) out[c] = round_byte(v[c] * a + D.c[c] * (1 - a));
            put(pixmap, tx, ty, out);
        }
    }
}

void smudge_dab(raster::Pixmap& pixmap, const BrushSettings& brush, float from_x, float from_y, float to_x, float to_y) {
    if (!finite({from_x, from_y, to_x, to_y, brush.size})) return;
    const float mx = to_x - from_x, my = to_y - from_y;
    const float len = std::sqrt(mx * mx + my * my);
    if (!(len >= 0.01f)) return;
    const float R = std::max(brush.size * 0.5f, 1.0f);
    const std::int64_t m = static_cast<std::int64_t>(std::min(std::ceil(R), 1e15f));
    const float k = std::clamp(brush.flow, 0.05f, 1.0f);
    const float push = (0.55f * k + 0.25f) * R;
    const float pull_x = mx / len * push, pull_y = my / len * push;
    struct Entry {
        std::int64_t x, y;
        std::uint8_t v[4];
    };
    std::vector<Entry> buffer;
    try {
        const auto span = [](std::pair<std::int64_t, std::int64_t> r) { return std::max<std::int64_t>(0, r.second - r.first + 1); };
        buffer.reserve(static_cast<std::size_t>(span(visible_offsets(to_y, m, pixmap.height())) *
                                                span(visible_offsets(to_x, m, pixmap.width()))));
    } catch (const std::bad_alloc&) {
        return;  // no memory for the dab's buffer: the pixmap stays as it was
    }
    const auto [dy0, dy1] = visible_offsets(to_y, m, pixmap.height());
    const auto [dx0, dx1] = visible_offsets(to_x, m, pixmap.width());
    for (std::int64_t dy = dy0; dy <= dy1; ++dy) {
        for (std::int64_t dx = dx0; dx <= dx1; ++dx) {
            const float d = std::sqrt(static_cast<float>(dx) * dx + static_cast<float>(dy) * dy) / R;
            if (d >= 1) continue;
            const float w = falloff(d, brush.hardness) * k;
            if (w < 0.002f) continue;
            const float px = to_x + static_cast<float>(dx), py = to_y + static_cast<float>(dy);
            const std::int64_t tx = static_cast<std::int64_t>(std::round(px)), ty = static_cast<std::int64_t>(std::round(py));
            if (!inside(pixmap, tx, ty)) continue;  // never written
            const Px D = unpack(pixel_at(pixmap, static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)));
            const auto s = bilinear(pixmap, px - pull_x, py - pull_y);
            Entry e{tx, ty, {}};
            for (int c = 0; c < 3; ++c) e.v[c] = round_byte(s[c] * w + D.c[c] * (1 - w));
            e.v[3] = std::max(static_cast<std::uint8_t>(D.c[3]), round_byte(s[3] * w + D.c[3] * (1 - w)));
            buffer.push_back(e);
        }
    }
    for (const Entry& e : buffer) put(pixmap, e.x, e.y, e.v);
}

void heal_stroke(raster::Pixmap& target, const raster::Pixmap& sample, const BrushSettings& brush, float from_x,
                 float from_y, float to_x, float to_y, float offset_x, float offset_y) {
    if (!finite({from_x, from_y, to_x, to_y, offset_x, offset_y})) return;
    const double reach = std::ceil(std::clamp(brush.size * 0.5f, 1.0f, 512.0f)) + 1;
    along(target, brush, from_x, from_y, to_x, to_y, reach, [&](float x, float y, float) {
        apply_retouch_dab(target, sample, brush, x, y, x + offset_x, y + offset_y);
    });
}

void clone_stroke(raster::Pixmap& pixmap, const BrushSettings& brush, float from_x, float from_y, float to_x,
                  float to_y, float source_x, float source_y) {
    if (!finite({from_x, from_y, to_x, to_y, source_x, source_y, brush.size})) return;
    const double reach = std::max(brush.size * 0.5, 1.0) + 1;
    along(pixmap, brush, from_x, from_y, to_x, to_y, reach, [&](float x, float y, float) {
        clone_dab(pixmap, brush, x, y, source_x - from_x + x, source_y - from_y + y);
    });
}

void smudge_stroke(raster::Pixmap& pixmap, const BrushSettings& brush, float from_x, float from_y, float to_x,
                   float to_y) {
    if (!finite({from_x, from_y, to_x, to_y, brush.size})) return;
    const float dx = to_x - from_x, dy = to_y - from_y;
    if (!(std::sqrt(dx * dx + dy * dy) >= 0.01f)) return;
    const double reach = std::ceil(std::max(brush.size * 0.5, 1.0)) + 1;
    along(pixmap, brush, from_x, from_y, to_x, to_y, reach, [&](float x, float y, float previous) {
        smudge_dab(pixmap, brush, from_x + dx * previous, from_y + dy * previous, x, y);
    });
}

void scale_by_coverage(raster::Pixmap& output, const raster::Pixmap& input, std::span<const float> coverage,
                       const PixelRect& rect) {
    if (output.width() != input.width() || output.height() != input.height() ||
        coverage.size() != std::size_t{input.width()} * input.height())
        return;
    const auto in = input.data();
    auto out = output.data_mut();
    for (std::uint32_t y = rect.y0; y < std::min(rect.y1, input.height()); ++y) {
        for (std::uint32_t x = rect.x0; x < std::min(rect.x1, input.width()); ++x) {
            const std::size_t i = std::size_t{y} * input.width() + x;
            for (int c = 0; c < 4; ++c) out[i * 4 + c] = round_byte(in[i * 4 + c] * static_cast<double>(coverage[i]));
        }
    }
}

}  // namespace tsr::paint
