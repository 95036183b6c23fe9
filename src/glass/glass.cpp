#include "glass/glass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "parallel/pool.h"
#include "resources/leased_buffer.h"
#include "resources/pixel_budget.h"

namespace tsr::glass {

namespace {

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// One line of the lower envelope of parabolas; f and d may not alias.
void transform_line(const double* f, double* d, std::size_t n, std::size_t* v, double* z) {
    if (n == 0) return;
    std::size_t k = 0;
    v[0] = 0;
    z[0] = -std::numeric_limits<double>::infinity();
    z[1] = std::numeric_limits<double>::infinity();
    for (std::size_t q = 1; q < n; ++q) {
        const double qd = static_cast<double>(q);
        double s;
        for (;;) {
            const double vk = static_cast<double>(v[k]);
            s = ((f[q] + qd * qd) - (f[v[k]] + vk * vk)) / (2.0 * qd - 2.0 * vk);
            if (s <= z[k] && k > 0) {
                --k;
                continue;
            }
            break;
        }
        // z[0] is -inf, so k = 0 always stops the loop above.
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = std::numeric_limits<double>::infinity();
    }
    k = 0;
    for (std::size_t q = 0; q < n; ++q) {
        while (z[k + 1] < static_cast<double>(q)) ++k;
        const double diff = static_cast<double>(q) - static_cast<double>(v[k]);
        d[q] = diff * diff + f[v[k]];
    }
}

struct Sample {
    float r = 0, g = 0, b = 0, a = 0;
};

struct Bilinear {
    std::size_t x0, y0, x1, y1;
    float fx, fy;
};

Bilinear bilinear(float x, float y, std::uint32_t w, std::uint32_t h) {
    float gx = x - 0.5f, gy = y - 0.5f;
    if (!std::isfinite(gx)) gx = 0;
    if (!std::isfinite(gy)) gy = 0;
    const float x0 = clampf(std::floor(gx), 0.0f, static_cast<float>(w - 1));
    const float y0 = clampf(std::floor(gy), 0.0f, static_cast<float>(h - 1));
    Bilinear b;
    b.x0 = static_cast<std::size_t>(x0);
    b.y0 = static_cast<std::size_t>(y0);
    b.x1 = std::min<std::size_t>(b.x0 + 1, w - 1);
    b.y1 = std::min<std::size_t>(b.y0 + 1, h - 1);
    b.fx = clampf(gx - x0, 0.0f, 1.0f);
    b.fy = clampf(gy - y0, 0.0f, 1.0f);
    return b;
}

float lerp2(float v00, float v10, float v01, float v11, float fx, float fy) {
    const float top = v00 + (v10 - v00) * fx;
    const float bottom = v01 + (v11 - v01) * fx;
    return top + (bottom - top) * fy;
}

FieldCell sample_field(const ShadeParams& p, float x, float y) {
    if (p.field_width == 0 || p.field_height == 0 || p.field.empty()) return {};
    const auto b = bilinear(x, y, p.field_width, p.field_height);
    const auto& c00 = p.field[b.y0 * p.field_width + b.x0];
    const auto& c10 = p.field[b.y0 * p.field_width + b.x1];
    const auto& c01 = p.field[b.y1 * p.field_width + b.x0];
    const auto& c11 = p.field[b.y1 * p.field_width + b.x1];
    return {lerp2(c00.dist, c10.dist, c01.dist, c11.dist, b.fx, b.fy),
            lerp2(c00.nx, c10.nx, c01.nx, c11.nx, b.fx, b.fy),
            lerp2(c00.ny, c10.ny, c01.ny, c11.ny, b.fx, b.fy)};
}

std::array<float, 3> sample_backdrop(const ShadeParams& p, float x, float y) {
    if (p.width == 0 || p.height == 0) return {0, 0, 0};
    const auto b = bilinear(x, y, p.width, p.height);
    const auto at = [&](std::size_t px, std::size_t py, int c) {
        return p.source[(py * p.width + px) * 4 + c] / 255.0f;
    };
    std::array<float, 3> out{};
    for (int c = 0; c < 3; ++c) {
        out[c] = lerp2(at(b.x0, b.y0, c), at(b.x1, b.y0, c), at(b.x0, b.y1, c), at(b.x1, b.y1, c), b.fx, b.fy);
    }
    return out;
}

float bevel(float u) {
    const float one_minus = 1.0f - clampf(u, 0.0f, 1.0f);
    const float q = one_minus * one_minus * one_minus * one_minus;
    return std::pow(std::max(0.0f, 1.0f - q), 0.25f);
}

float refraction_offset(float eta, float slope, float edge) {
    if (std::fabs(eta) < 1e-4f) eta = 0.001f;
    const float sin1 = slope / std::sqrt(slope * slope + 1.0f);
    const float sin2 = clampf(sin1 / eta, -0.9999f, 0.9999f);
    const float tan2 = sin2 / std::sqrt(1.0f - sin2 * sin2);
    return (tan2 - slope) * edge;
}

Sample refract(const ShadeParams& p, float x, float y) {
    const auto& q = p.params;
    const float edge = std::max(q.edge_width, 1.0f);
    const FieldCell f = sample_field(p, x, y);
    const float t = clampf((f.dist - p.inset) / edge, 0.0f, 1.0f);

    const float mx = f.nx + 1e-6f, my = f.ny + 1e-6f;
    const float mlen = std::max(std::sqrt(mx * mx + my * my), 1e-8f);
    const float nx = -mx / mlen, ny = -my / mlen;

    const float slope = (bevel(t + 0.001f) - bevel(t - 0.001f)) * 499.99997f;

    Sample s;
    if (q.chromatic == 0.0f) {
        const float k = refraction_offset(q.ior, slope, edge);
        const auto c = sample_backdrop(p, x + nx * k, y + ny * k);
        s.r = c[0];
        s.g = c[1];
        s.b = c[2];
    } else {
        const float kr = refraction_offset(q.ior - q.chromatic, slope, edge);
        const float kg = refraction_offset(q.ior, slope, edge);
        const float kb = refraction_offset(q.ior + q.chromatic, slope, edge);
        s.r = sample_backdrop(p, x + nx * kr, y + ny * kr)[0];
        s.g = sample_backdrop(p, x + nx * kg, y + ny * kg)[1];
        s.b = sample_backdrop(p, x + nx * kb, y + ny * kb)[2];
    }

    const float c = clampf((f.dist - p.inset + 1.0f) * 0.5f, 0.0f, 1.0f);
    const float cover = c * c * (3.0f - 2.0f * c);

    float sx = -slope * f.nx, sy = -slope * f.ny, sz = 1.0f;
    const float slen = std::sqrt(sx * sx + sy * sy + sz * sz);
    if (slen <= 1e-8f) {
        sx = 0;
        sy = 0;
        sz = 1;
    } else {
        sx /= slen;
        sy /= slen;
        sz /= slen;
    }
    const auto& L = p.light;
    const float ldotn = L[0] * sx + L[1] * sy + L[2] * sz;
    const float spec = std::pow(std::max(2.0f * ldotn * sz - L[2], 0.0f), std::max(q.spec_power, 0.0f));
    const float rim = std::max(1.0f - std::min(sz, 1.0f), 0.0f);
    const float fresnel = rim * rim * rim;
    const float e = spec * q.spec_intensity + fresnel * q.fresnel_intensity;

    s.r = (s.r + e) * cover;
    s.g = (s.g + e) * cover;
    s.b = (s.b + e) * cover;
    s.a = cover;
    return s;
}

Sample blurred(const ShadeParams& p, float x, float y, float radius) {
    if (!(p.params.blur > 0.0f && radius > 0.0f)) return refract(p, x, y);
    // The sunflower disc's unit radii and directions, the same for every sample.
    struct Disc {
        float radius[16], cos_phi[16], sin_phi[16];
    };
    static const Disc disc = [] {
        Disc d{};
        for (int i = 0; i < 16; ++i) {
            d.radius[i] = std::sqrt((static_cast<float>(i) + 0.5f) * 0.0625f);
            const float phi = (static_cast<float>(i) + 0.5f) * 2.3999631f;
            d.cos_phi[i] = std::cos(phi);
            d.sin_phi[i] = std::sin(phi);
        }
        return d;
    }();
    Sample sum = refract(p, x, y);
    for (int i = 0; i < 16; ++i) {
        const float r = disc.radius[i] * radius;
        const Sample s = refract(p, x + r * disc.cos_phi[i], y + r * disc.sin_phi[i]);
        sum.r += s.r;
        sum.g += s.g;
        sum.b += s.b;
        sum.a += s.a;
    }
    const float k = 1.0f / 17.0f;
    return {sum.r * k, sum.g * k, sum.b * k, sum.a * k};
}

std::uint8_t output_byte(float c, float f, std::uint8_t a) {
    const float v = c * f;
    if (!std::isfinite(v)) return 0;
    const float rounded = std::round(clampf(v, 0.0f, 1.0f) * 255.0f);
    return static_cast<std::uint8_t>(std::min(static_cast<float>(a), rounded));
}

void shade_row(const ShadeParams& p, std::size_t y, std::span<std::uint8_t> row) {
    const auto& q = p.params;
    const float cos_a = std::cos(q.split_angle * 0.017453292f);
    const float sin_a = std::sin(q.split_angle * 0.017453292f);
    const std::size_t pixels = row.size() / 4;
    for (std::size_t x = 0; x < pixels; ++x) {
        const std::uint8_t a = p.source[(y * p.width + x) * 4 + 3];
        if (a == 0) continue;
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        const float dist = sample_field(p, px, py).dist;
        const float fade = 1.0f - clampf((dist - p.inset) / std::max(q.falloff, 0.001f), 0.0f, 1.0f);
        const float radius = std::max(q.blur, 0.0f) * fade;

        float r, g, b, h;
        if (p.split_distance > 0.0f) {
            const float ox = p.split_distance * fade * cos_a, oy = p.split_distance * fade * sin_a;
            const Sample sr = blurred(p, px + ox, py + oy, radius);
            const Sample sg = blurred(p, px, py, radius);
            const Sample sb = blurred(p, px - ox, py - oy, radius);
            r = sr.r;
            g = sg.g;
            b = sb.b;
            h = std::max({sr.a, sg.a, sb.a});
        } else {
            const Sample s = blurred(p, px, py, radius);
            r = s.r;
            g = s.g;
            b = s.b;
            h = s.a;
        }
        if (!(h > 0.001f)) continue;
        const float f = (static_cast<float>(a) / 255.0f) / h;
        std::uint8_t* out = row.data() + x * 4;
        out[0] = output_byte(r, f, a);
        out[1] = output_byte(g, f, a);
        out[2] = output_byte(b, f, a);
        out[3] = a;
    }
}

}  // namespace

DarivUzodu sanitise(const DarivUzodu& e) {
    DarivUzodu s;
    s.ior = finite_or(e.ior, 2.0f);
    s.chromatic = finite_or(e.chromatic, 0.13f);
    s.edge_width = finite_or(e.edge_width, 200.0f);
    s.spec_power = finite_or(e.spec_power, 55.61f);
    s.spec_intensity = finite_or(e.spec_intensity, 0.96f);
    s.fresnel_intensity = finite_or(e.fresnel_intensity, 1.2f);
    s.blur = finite_or(e.blur, 1.2f);
    s.split = finite_or(e.split, 0.45f);
    s.split_angle = finite_or(e.split_angle, 130.0f);
    s.falloff = finite_or(e.falloff, 168.0f);
    return s;
}

void squared_distance_transform(std::span<double> grid, std::size_t width, std::size_t height) {
    if (width == 0 || height == 0 || grid.size() < width * height) return;
    const std::size_t n = std::max(width, height);
    std::vector<double> f(n), d(n), z(n + 1);
    std::vector<std::size_t> v(n);
    for (std::size_t x = 0; x < width; ++x) {
        for (std::size_t y = 0; y < height; ++y) f[y] = grid[y * width + x];
        transform_line(f.data(), d.data(), height, v.data(), z.data());
        for (std::size_t y = 0; y < height; ++y) grid[y * width + x] = d[y];
    }
    for (std::size_t y = 0; y < height; ++y) {
        double* line = grid.data() + y * width;
        std::copy(line, line + width, f.begin());
        transform_line(f.data(), line, width, v.data(), z.data());
    }
}

std::array<float, 3> light_direction(std::uint32_t width, std::uint32_t height) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float a = w * 0.5f - w * 0.3f;
    const float b = h * 0.5f - h * 0.3f + (-0.1f);
    const float len = std::sqrt(a * a + b * b);
    const float s = std::max(len, 1.0f) / std::max(len, 0.000001f);
    const float u = s * a, v = s * b;
    const float up = std::sqrt(u * u + v * v);
    const float n = std::sqrt(up * up + u * u + v * v);
    if (n > 1e-8f) return {u / n, v / n, up / n};
    return {0, 0, 1};
}

void shade_rows(std::span<std::uint8_t> rows, const ShadeParams& params) {
    const std::size_t stride = std::size_t{params.width} * 4;
    if (stride == 0) return;
    // Rows never fail and nothing cancels a shading run.
    (void)parallel::for_each_chunk(rows, stride,
                                   [&](std::size_t y, std::span<std::uint8_t> row) { shade_row(params, y, row); });
}

std::expected<void, std::string> apply(raster::Pixmap& pixmap, const DarivUzodu& effect) {
    const std::uint32_t w = pixmap.width(), h = pixmap.height();
    const auto bytes = pixmap.data();
    if (w == 0 || h == 0) return {};
    bool any = false;
    for (std::size_t i = 3; i < bytes.size(); i += 4) {
        if (bytes[i] != 0) {
            any = true;
            break;
        }
    }
    if (!any) return {};

    const DarivUzodu p = sanitise(effect);
    const float reach = std::fabs(p.falloff) + std::max(std::fabs(p.edge_width), 1.0f) +
                        std::fabs(p.blur) * (std::fabs(p.split) + 1.0f) + 2.0f;
    const float bound = std::isfinite(reach) ? std::max(reach, 1.0f) : 1.0f;

    // Every working buffer is full-size, so each is charged to the pixel budget.
    auto source = resources::LeasedBuffer<std::uint8_t>::copy_from_slice(PixelBudget::global(), bytes);
    if (!source) return std::unexpected(std::move(source.error()));

    const std::size_t gw = std::size_t{w} + 2, gh = std::size_t{h} + 2, cells = gw * gh;
    auto field = resources::LeasedBuffer<FieldCell>::zeroed_samples(std::size_t{w} * h);
    if (!field) return std::unexpected(std::move(field.error()));
    {
        auto signed_grid = resources::LeasedBuffer<float>::zeroed_samples(cells);
        if (!signed_grid) return std::unexpected(std::move(signed_grid.error()));
        {
            auto grid_a = resources::LeasedBuffer<double>::zeroed_samples(cells);
            if (!grid_a) return std::unexpected(std::move(grid_a.error()));
            auto grid_b = resources::LeasedBuffer<double>::zeroed_samples(cells);
            if (!grid_b) return std::unexpected(std::move(grid_b.error()));
            auto A = grid_a->samples_mut();
            auto B = grid_b->samples_mut();
            std::fill(A.begin(), A.end(), 1e12);
            for (std::size_t y = 0; y < h; ++y) {
                for (std::size_t x = 0; x < w; ++x) {
                    if (bytes[(y * w + x) * 4 + 3] >= 128) {
                        const std::size_t c = (y + 1) * gw + x + 1;
                        A[c] = 0;
                        B[c] = 1e12;
                    }
                }
            }
            squared_distance_transform(A, gw, gh);
            squared_distance_transform(B, gw, gh);
            auto S = signed_grid->samples_mut();
            for (std::size_t c = 0; c < cells; ++c) {
                const double d = std::sqrt(B[c]) - std::sqrt(A[c]);
                S[c] = std::isfinite(d) ? clampf(static_cast<float>(d), -bound, bound) : 0.0f;
            }
        }
        const auto S = signed_grid->samples();
        auto F = field->samples_mut();
        const auto d = [&](std::size_t cx, std::size_t cy) { return S[cy * gw + cx]; };
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                const float gx = d(x + 2, y + 1) - d(x, y + 1);
                const float gy = d(x + 1, y + 2) - d(x + 1, y);
                const float len = std::sqrt(gx * gx + gy * gy);
                FieldCell cell{d(x + 1, y + 1), 0, 0};
                if (len > 0.000001f) {
                    cell.nx = gx / len;
                    cell.ny = gy / len;
                }
                F[y * w + x] = cell;
            }
        }
    }

    ShadeParams params;
    params.source = source->samples();
    params.field = field->samples();
    params.field_width = w;
    params.field_height = h;
    params.width = w;
    params.height = h;
    params.params = p;
    params.light = light_direction(w, h);
    params.inset = p.blur * (1.0f + p.split);
    params.split_distance = p.blur * p.split;
    shade_rows(pixmap.data_mut(), params);
    return {};
}

}  // namespace tsr::glass
