#include "filter/effects.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "filter/appearance.h"
#include "filter/planes.h"
#include "glass/glass.h"
#include "raster/draw.h"
#include "parallel/pool.h"

namespace tsr::filter {

namespace {

std::int32_t saturate_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

std::uint8_t clamp_byte(float v) {
    if (std::isnan(v)) return 0;
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

std::uint8_t round_byte(float v) { return clamp_byte(std::round(v)); }

// One horizontal then vertical box pass over `channels` interleaved bytes per pixel; samples
// outside count as 0 and the window is never shortened.
void box_pass(std::span<std::uint8_t> data, std::uint32_t width, std::uint32_t height, int channels, std::int32_t k) {
    if (width == 0 || height == 0) return;
    k = std::max(k, 1);
    const std::int64_t n = 2 * std::int64_t{k} + 1;
    const std::int64_t w = width, h = height;
    std::vector<std::uint8_t> scratch(data.size(), 0);
    for (std::int64_t y = 0; y < h; ++y) {
        const std::uint8_t* in = data.data() + y * w * channels;
        std::uint8_t* out = scratch.data() + y * w * channels;
        for (int c = 0; c < channels; ++c) {
            std::int32_t s = 0;
            for (std::int64_t x = 0; x < std::min<std::int64_t>(w, std::int64_t{k} + 1); ++x) s += in[x * channels + c];
            for (std::int64_t x = 0; x < w; ++x) {
                out[x * channels + c] = static_cast<std::uint8_t>(s / n);
                if (x + k + 1 < w) s += in[(x + k + 1) * channels + c];
                if (x >= k) s -= in[(x - k) * channels + c];
            }
        }
    }
    const std::size_t row = static_cast<std::size_t>(w) * channels;
    std::vector<std::int32_t> sums(row, 0);
    for (std::int64_t y = 0; y < std::min<std::int64_t>(h, std::int64_t{k} + 1); ++y)
        for (std::size_t i = 0; i < row; ++i) sums[i] += scratch[y * row + i];
    for (std::int64_t y = 0; y < h; ++y) {
        std::uint8_t* out = data.data() + y * row;
        for (std::size_t i = 0; i < row; ++i) out[i] = static_cast<std::uint8_t>(sums[i] / n);
        if (y + k + 1 < h)
            for (std::size_t i = 0; i < row; ++i) sums[i] += scratch[(y + k + 1) * row + i];
        if (y >= k)
            for (std::size_t i = 0; i < row; ++i) sums[i] -= scratch[(y - k) * row + i];
    }
}

struct BlurRadii {
    std::int32_t r, r2;
};

BlurRadii blur_radii(float sigma) {
    const std::int32_t r = std::max(saturate_i32(std::round(1.35f * sigma)), 1);
    return {r, r - 1 >= 2 ? r - 1 : 1};
}

void two_passes(std::span<std::uint8_t> data, std::uint32_t w, std::uint32_t h, int channels, BlurRadii radii) {
    box_pass(data, w, h, channels, radii.r);
    box_pass(data, w, h, channels, radii.r2);
}

void colourise(std::span<std::uint8_t> px, const Rgba& color) {
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        const float k = (px[i + 3] / 255.0f) * (color.a / 255.0f);
        px[i] = round_byte(color.r / 255.0f * k * 255);
        px[i + 1] = round_byte(color.g / 255.0f * k * 255);
        px[i + 2] = round_byte(color.b / 255.0f * k * 255);
        px[i + 3] = round_byte(k * 255);
    }
}

void drop_shadow(raster::Pixmap& pixmap, const Fx::Shadow& s) {
    const std::vector<std::uint8_t> content(pixmap.data().begin(), pixmap.data().end());
    colourise(pixmap.data_mut(), s.color);
    blur_rgba(pixmap, s.blur);
    offset_pixels(pixmap, s.dx, s.dy);
    source_over_buffers(pixmap.data_mut(), content);
}

void inner_shadow(raster::Pixmap& pixmap, const Fx::InnerShadow& s) {
    const std::vector<std::uint8_t> content(pixmap.data().begin(), pixmap.data().end());
    auto px = pixmap.data_mut();
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        const std::uint32_t inverted = 255u - px[i + 3];
        for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>(px[i + c] * inverted / 255u);
        px[i + 3] = static_cast<std::uint8_t>(inverted);
    }
    offset_pixels(pixmap, s.dx, s.dy);
    blur_alpha(pixmap, s.blur);
    colourise(pixmap.data_mut(), s.color);
    px = pixmap.data_mut();
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        const float m = content[i + 3] / 255.0f;
        for (int c = 0; c < 4; ++c) px[i + c] = clamp_byte(std::trunc(px[i + c] * m));
    }
    std::vector<std::uint8_t> shadow(px.begin(), px.end());
    std::copy(content.begin(), content.end(), px.begin());
    source_over_buffers(px, shadow);
}

std::uint32_t noise_hash(std::uint32_t v) {
    v ^= v >> 13;
    v *= 0x4BF19F61u;
    v ^= v >> 16;
    return v;
}

float noise(std::uint32_t v) { return static_cast<float>(noise_hash(v)) * 0x1p-32f * 2 - 1; }

float lerp(float p, float q, float t) { return p + (q - p) * t; }

void turbulence(raster::Pixmap& pixmap, const Fx::Turbulence& t) {
    const float base = std::max(t.base, 0.001f);
    const std::uint32_t octaves = std::max<std::uint32_t>(t.octaves, 1);
    const std::uint32_t h0 = t.seed * 0x4BF19F61u;
    auto px = pixmap.data_mut();
    const std::uint32_t w = pixmap.width();
    for (std::uint32_t y = 0; y < pixmap.height(); ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            float sum = 0, norm = 0, amplitude = 1, frequency = base;
            std::uint32_t h = h0;
            for (std::uint32_t o = 0; o < octaves; ++o) {
                const float fxp = frequency * static_cast<float>(x), fyp = frequency * static_cast<float>(y);
                const std::int32_t ix = saturate_i32(std::floor(fxp)), iy = saturate_i32(std::floor(fyp));
                const float fx = fxp - static_cast<float>(ix), fy = fyp - static_cast<float>(iy);
                const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
                const std::uint32_t c = h + static_cast<std::uint32_t>(ix) * 0x165667B1u +
                                        static_cast<std::uint32_t>(iy) * 0x27D4EB2Fu;
                const float a = lerp(noise(c), noise(c + 0x165667B1u), sx);
                const float b = lerp(noise(c + 0x27D4EB2Fu), noise(c + 0x3E2B52E0u), sx);
                float value = lerp(a, b, sy);
                value = t.fractal ? value * 0.5f + 0.5f : std::fabs(value);
                sum += value * amplitude;
                norm += amplitude;
                amplitude *= 0.5f;
                frequency *= 2;
                h += 0xA2EED433u;
            }
            const std::uint8_t g = round_byte(sum / std::max(norm, 0.000001f) * 255);
            std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
            p[0] = p[1] = p[2] = g;
            p[3] = 255;
        }
    }
}

void displacement(raster::Pixmap& pixmap, const Fx::Displacement& d) {
    const std::uint32_t w = pixmap.width(), h = pixmap.height();
    if (w == 0 || h == 0) return;
    const std::vector<std::uint8_t> copy(pixmap.data().begin(), pixmap.data().end());
    std::vector<std::uint8_t> out(copy.size(), 0);
    const int xc = std::min<int>(d.x_ch, 3), yc = std::min<int>(d.y_ch, 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* m = copy.data() + (std::size_t{y} * w + x) * 4;
            const float dx = (m[xc] / 255.0f - 0.5f) * d.scale, dy = (m[yc] / 255.0f - 0.5f) * d.scale;
            const std::int32_t sx = saturate_i32(std::round(static_cast<float>(x) + dx));
            const std::int32_t sy = saturate_i32(std::round(static_cast<float>(y) + dy));
            if (sx < 0 || sy < 0 || static_cast<std::uint32_t>(sx) >= w || static_cast<std::uint32_t>(sy) >= h) continue;
            std::copy_n(copy.data() + (std::size_t(sy) * w + std::size_t(sx)) * 4, 4,
                        out.data() + (std::size_t{y} * w + x) * 4);
        }
    }
    std::copy(out.begin(), out.end(), pixmap.data_mut().begin());
}

}  // namespace

void box_blur_pass(raster::Pixmap& pixmap, std::int32_t radius) {
    box_pass(pixmap.data_mut(), pixmap.width(), pixmap.height(), 4, radius);
}

void blur_rgba(raster::Pixmap& pixmap, float sigma) {
    if (sigma < 0.15f) return;
    const BlurRadii radii = blur_radii(sigma);
    const std::uint32_t w = pixmap.width(), h = pixmap.height();
    if (pixmap.data().size() >= 262'144) {
        const auto px = pixmap.data();
        std::int64_t min_x = w, min_y = h, max_x = -1, max_y = -1;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
                if ((p[0] | p[1] | p[2] | p[3]) == 0) continue;
                min_x = std::min<std::int64_t>(min_x, x), max_x = std::max<std::int64_t>(max_x, x);
                min_y = std::min<std::int64_t>(min_y, y), max_y = std::max<std::int64_t>(max_y, y);
            }
        if (max_x < 0) return;
        const std::int64_t m = std::int64_t{radii.r} + radii.r2;
        const std::int64_t x0 = std::max<std::int64_t>(min_x - m, 0), x1 = std::min<std::int64_t>(max_x + 1 + m, w);
        const std::int64_t y0 = std::max<std::int64_t>(min_y - m, 0), y1 = std::min<std::int64_t>(max_y + 1 + m, h);
        if ((x1 - x0) * (y1 - y0) < (std::int64_t{w} * h) / 2) {
            auto part = pixmap.copy_rect({static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                                          static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)});
            if (part) {
                two_passes(part->data_mut(), part->width(), part->height(), 4, radii);
                auto out = pixmap.data_mut();
                const std::size_t row = part->stride();
                for (std::uint32_t y = 0; y < part->height(); ++y)
                    std::copy_n(part->data().data() + y * row, row,
                                out.data() + (static_cast<std::size_t>(y0) + y) * pixmap.stride() +
                                    static_cast<std::size_t>(x0) * 4);
                return;
            }
        }
    }
    two_passes(pixmap.data_mut(), w, h, 4, radii);
}

void blur_alpha(raster::Pixmap& pixmap, float sigma) {
    if (sigma < 0.15f) return;
    const BlurRadii radii = blur_radii(sigma);
    auto px = pixmap.data_mut();
    std::vector<std::uint8_t> alpha(px.size() / 4);
    for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = px[i * 4 + 3];
    two_passes(alpha, pixmap.width(), pixmap.height(), 1, radii);
    for (std::size_t i = 0; i < alpha.size(); ++i) px[i * 4 + 3] = alpha[i];
}

void morphology(raster::Pixmap& pixmap, bool erode, float amount) {
    const std::int64_t radius = std::clamp<std::int64_t>(saturate_i32(std::round(amount)), 0, 64);
    if (radius == 0) return;
    const std::int64_t w = pixmap.width(), h = pixmap.height();
    const auto original = pixmap.data();
    std::int64_t min_x = w, min_y = h, max_x = -1, max_y = -1;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            if (original[(y * w + x) * 4 + 3] != 0) {
                min_x = std::min(min_x, x), max_x = std::max(max_x, x);
                min_y = std::min(min_y, y), max_y = std::max(max_y, y);
            }
    if (max_x < 0) return;
    const std::int64_t x0 = std::max<std::int64_t>(min_x - radius, 0), x1 = std::min(max_x + radius, w - 1);
    const std::int64_t y0 = std::max<std::int64_t>(min_y - radius, 0), y1 = std::min(max_y + radius, h - 1);
    const std::vector<std::uint8_t> before(original.begin(), original.end());
    // One sweep: reads `in`, writes the swept pixels of each line into `out` (a copy of `in`).
    auto sweep = [&](const std::vector<std::uint8_t>& in, bool horizontal, std::int64_t first, std::int64_t last,
                     std::int64_t from, std::int64_t to) {
        std::vector<std::uint8_t> out = in;
        const std::size_t lines = static_cast<std::size_t>(last - first + 1);
        (void)parallel::for_each_index(lines, [&](std::size_t item) {
            const std::int64_t line = first + static_cast<std::int64_t>(item);
            for (std::int64_t pos = from; pos <= to; ++pos) {
                auto at = [&](std::int64_t p) -> const std::uint8_t* {
                    static constexpr std::uint8_t kClear[4] = {0, 0, 0, 0};
                    const std::int64_t x = horizontal ? p : line, y = horizontal ? line : p;
                    if (x < 0 || y < 0 || x >= w || y >= h) return kClear;
                    return in.data() + (y * w + x) * 4;
                };
                const std::uint8_t* best = at(pos);
                for (std::int64_t j = 1; j <= radius; ++j) {
                    for (const std::uint8_t* n : {at(pos - j), at(pos + j)}) {
                        if (erode ? n[3] < best[3] : n[3] > best[3]) best = n;
                    }
                }
                const std::int64_t x = horizontal ? pos : line, y = horizontal ? line : pos;
                std::copy_n(best, 4, out.data() + (y * w + x) * 4);
            }
        });
        return out;
    };
    const auto across = sweep(before, true, std::max<std::int64_t>(y0 - radius, 0), std::min(y1 + radius, h - 1), x0, x1);
    const auto swept = sweep(across, false, x0, x1, y0, y1);
    auto px = pixmap.data_mut();
    for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t x = x0; x <= x1; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * w + x) * 4;
            if (!erode) {
                std::copy_n(swept.data() + i, 4, px.data() + i);
                continue;
            }
            const std::uint32_t k = swept[i + 3], m = before[i + 3];
            if (k >= m) continue;
            if (k == 0) {
                std::fill_n(px.data() + i, 4, 0);
                continue;
            }
            for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>(before[i + c] * k / m);
            px[i + 3] = static_cast<std::uint8_t>(k);
        }
    }
}

void offset_pixels(raster::Pixmap& pixmap, float dx, float dy) {
    const std::int64_t sx = saturate_i32(std::round(dx)), sy = saturate_i32(std::round(dy));
    if (sx == 0 && sy == 0) return;
    const std::int64_t w = pixmap.width(), h = pixmap.height();
    std::vector<std::uint8_t> out(pixmap.data().size(), 0);
    const auto in = pixmap.data();
    const std::int64_t xa = std::max<std::int64_t>(sx, 0), xb = std::min(w, w + sx);
    const std::int64_t ya = std::max<std::int64_t>(sy, 0), yb = std::min(h, h + sy);
    if (xa < xb)
        for (std::int64_t y = ya; y < yb; ++y)
            std::copy_n(in.data() + ((y - sy) * w + (xa - sx)) * 4, (xb - xa) * 4, out.data() + (y * w + xa) * 4);
    std::copy(out.begin(), out.end(), pixmap.data_mut().begin());
}

void apply_color_matrix(std::span<std::uint8_t> bytes, const std::array<float, 20>& m) {
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        std::uint8_t* p = bytes.data() + i;
        const float a = p[3] / 255.0f;
        if (a < 0.000001f) continue;
        const float d = std::max(a, 0.000001f);
        const float r = (p[0] / 255.0f) / d, g = (p[1] / 255.0f) / d, b = (p[2] / 255.0f) / d;
        float out[4];
        for (int row = 0; row < 4; ++row) {
            const float* k = m.data() + row * 5;
            out[row] = std::clamp(k[0] * r + k[1] * g + k[2] * b + k[3] * a + k[4], 0.0f, 1.0f);
        }
        for (int c = 0; c < 3; ++c) p[c] = round_byte(out[c] * out[3] * 255);
        p[3] = round_byte(out[3] * 255);
    }
}

std::optional<std::array<float, 20>> color_matrix_of(const Fx& effect) {
    auto diagonal = [](float k, float o) {
        return std::array<float, 20>{k, 0, 0, 0, o, 0, k, 0, 0, o, 0, 0, k, 0, o, 0, 0, 0, 1, 0};
    };
    if (const auto* s = std::get_if<Fx::Saturate>(&effect.v)) {
        const float v = std::max(s->amount, 0.0f);
        return std::array<float, 20>{0.213f + 0.787f * v, 0.715f - 0.715f * v, 0.072f - 0.072f * v, 0, 0,
                                     0.213f - 0.213f * v, 0.715f + 0.285f * v, 0.072f - 0.072f * v, 0, 0,
                                     0.213f - 0.213f * v, 0.715f - 0.715f * v, 0.072f + 0.928f * v, 0, 0,
                                     0, 0, 0, 1, 0};
    }
    if (const auto* h = std::get_if<Fx::HueRotate>(&effect.v)) {
        const float t = h->degrees * 0.017453292f, c = std::cos(t), s = std::sin(t);
        return std::array<float, 20>{
            0.213f + 0.787f * c - 0.213f * s, 0.715f - 0.715f * c - 0.715f * s, 0.072f - 0.072f * c + 0.928f * s, 0, 0,
            0.213f - 0.213f * c + 0.143f * s, 0.715f + 0.285f * c + 0.140f * s, 0.072f - 0.072f * c - 0.283f * s, 0, 0,
            0.213f - 0.213f * c - 0.787f * s, 0.715f - 0.715f * c + 0.715f * s, 0.072f + 0.928f * c + 0.072f * s, 0, 0,
            0, 0, 0, 1, 0};
    }
    if (const auto* b = std::get_if<Fx::Brightness>(&effect.v)) return diagonal(b->amount, 0);
    if (const auto* c = std::get_if<Fx::Contrast>(&effect.v)) return diagonal(c->amount, (1 - c->amount) * 0.5f);
    if (const auto* i = std::get_if<Fx::Invert>(&effect.v)) {
        const float v = std::isnan(i->amount) ? 0.0f : std::clamp(i->amount, 0.0f, 1.0f);
        return diagonal(1 - 2 * v, v);
    }
    if (const auto* m = std::get_if<Fx::ColorMatrix>(&effect.v)) return m->values;
    return std::nullopt;
}

std::expected<void, std::string> apply_effect(raster::Pixmap& pixmap, const Fx& effect) {
    if (auto matrix = color_matrix_of(effect)) {
        apply_color_matrix(pixmap.data_mut(), *matrix);
        return {};
    }
    return std::visit(
        [&](const auto& e) -> std::expected<void, std::string> {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Fx::Blur>) {
                blur_rgba(pixmap, std::fmax(e.std, 0.0f));
            } else if constexpr (std::is_same_v<T, Fx::Shadow>) {
                drop_shadow(pixmap, e);
            } else if constexpr (std::is_same_v<T, Fx::InnerShadow>) {
                inner_shadow(pixmap, e);
            } else if constexpr (std::is_same_v<T, Fx::Offset>) {
                offset_pixels(pixmap, e.dx, e.dy);
            } else if constexpr (std::is_same_v<T, Fx::Morphology>) {
                morphology(pixmap, e.erode, std::fmax(e.radius, 0.0f));
            } else if constexpr (std::is_same_v<T, Fx::Turbulence>) {
                turbulence(pixmap, e);
            } else if constexpr (std::is_same_v<T, Fx::Displacement>) {
                displacement(pixmap, e);
            } else if constexpr (std::is_same_v<T, Fx::OuterGlow> || std::is_same_v<T, Fx::InnerGlow> ||
                                 std::is_same_v<T, Fx::ColorOverlay>) {
                // In place the plane lands over the content, whatever its family.
                if (auto plane = render_style_plane(pixmap, effect)) {
                    const float o = std::isnan(e.opacity) ? 0.0f : std::clamp(e.opacity, 0.0f, 1.0f);
                    raster::draw_pixmap(pixmap, 0, 0, *plane, {o, raster_blend(e.blend), raster::FilterQuality::Nearest});
                }
            } else if constexpr (std::is_same_v<T, DarivUzodu>) {
                return glass::apply(pixmap, e);
            }
            return {};
        },
        effect.v);
}

std::expected<void, std::string> apply_filter_stack(raster::Pixmap& pixmap, const FilterStack& stack) {
    if (!stack.enabled) return {};
    const bool layered = !stack.items.empty() && !stack.legacy_composite &&
                         std::any_of(stack.items.begin(), stack.items.end(), is_layer_style);
    if (layered) {
        auto copy = pixmap.clone();
        if (!copy) return std::unexpected(std::move(copy.error()));
        raster::Pixmap content = std::move(*copy);
        std::fill(pixmap.data_mut().begin(), pixmap.data_mut().end(), std::uint8_t{0});
        for (const Fx& fx : stack.items) {
            if (is_layer_style(fx)) continue;
            if (auto done = apply_effect(content, fx); !done) return done;
        }
        return appearance::composite_with_effects(pixmap, std::move(content), stack, {}, raster::BlendMode::SourceOver,
                                                  false, 1, 1, nullptr);
    }
    for (const Fx& fx : stack.items)
        if (auto done = apply_effect(pixmap, fx); !done) return done;
    return {};
}

}  // namespace tsr::filter
