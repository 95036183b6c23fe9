#include "raster/filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tsr::raster {

namespace {

using Cancel = parallel::CancelCheck;

constexpr std::uint64_t kMaxPlanePixels = std::uint64_t{1} << 61;
constexpr std::size_t kValidateChunk = 16384;
constexpr std::uint32_t kBlockLines = 64;

std::expected<void, std::string> check(const Cancel& cancel) {
    if (cancel) return cancel();
    return {};
}

float smooth(float t) { return t * t * (3 - 2 * t); }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float luma709(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }
bool finite_params(const RasterFilterParams& p) {
    return std::isfinite(p.p0) && std::isfinite(p.p1) && std::isfinite(p.p2) && std::isfinite(p.p3) &&
           std::isfinite(p.p4);
}

RgbaF chroma_key(RgbaF px, const RasterFilterParams& p) {
    const float kr = p.key_color[0] / 255.0f, kg = p.key_color[1] / 255.0f, kb = p.key_color[2] / 255.0f;
    auto chroma = [](float r, float g, float b) {
        const float y601 = 0.299f * r + 0.587f * g + 0.114f * b;
        return std::array<float, 2>{0.565f * (b - y601), 0.713f * (r - y601)};
    };
    const auto c = chroma(px.r, px.g, px.b);
    const auto k = chroma(kr, kg, kb);
    const float ck = std::sqrt(k[0] * k[0] + k[1] * k[1]);
    const float s = smooth(clamp01((ck - 0.05f) / 0.15f));
    const float dy = luma709(px.r, px.g, px.b) - luma709(kr, kg, kb);
    const float d = std::sqrt(dy * dy * (1 - s) + (c[0] - k[0]) * (c[0] - k[0]) + (c[1] - k[1]) * (c[1] - k[1]));
    const float outer = p.p0 + std::max((1 - clamp01(p.p2)) * p.p1, 0.00001f);
    const float w = clamp01((d - p.p0) / std::max(outer - p.p0, 0.00001f));
    px.a *= smooth(w);
    float* ch[3] = {&px.r, &px.g, &px.b};
    int dominant = 0;
    if (kg >= kb && kg > kr) dominant = 1;
    else if (kb > kr) dominant = 2;
    const float other = std::max(*ch[(dominant + 1) % 3], *ch[(dominant + 2) % 3]);
    const float u = clamp01((d - outer) / std::max((outer + 0.25f) - outer, 0.00001f));
    *ch[dominant] -= (1 - smooth(u)) * clamp01(p.p3) * std::max(0.0f, *ch[dominant] - other);
    return px;
}

RgbaF hue_saturation(RgbaF px, const RasterFilterParams& p) {
    const float mx = std::max({px.r, px.g, px.b}), mn = std::min({px.r, px.g, px.b});
    const float c = mx - mn;
    const float v = mx;
    float h6 = 0;
    if (!(c < 0.00001f)) {
        if (mx == px.r) {
            h6 = std::fmod((px.g - px.b) / c, 6.0f);
            if (h6 < 0) h6 += 6;
        } else if (mx == px.g) {
            h6 = (px.b - px.r) / c + 2;
        } else {
            h6 = (px.r - px.g) / c + 4;
        }
    }
    const float s = v > 0 ? c / v : 0;
    float h = std::fmod(h6 / 6 + p.p0 / 360, 1.0f);
    if (h < 0) h += 1;
    const float s2 = clamp01((p.p1 + 1) * s);
    const float x = h * 6;
    const int i = static_cast<int>(std::fmod(std::floor(x), 6.0f) + 6) % 6;
    const float f = x - std::floor(x);
    const float P = v * (1 - s2), Q = v * (1 - s2 * f), T = v * (1 - s2 * (1 - f));
    const std::array<std::array<float, 3>, 6> table{{{v, T, P}, {Q, v, P}, {P, v, T}, {P, Q, v}, {T, P, v}, {v, P, Q}}};
    float rgb[3] = {table[i][0], table[i][1], table[i][2]};
    for (float& ch : rgb) ch = p.p2 < 0 ? ch * (1 + p.p2) : ch + p.p2 * (1 - ch);
    return {rgb[0], rgb[1], rgb[2], px.a};
}

template <class F>
RgbaF each(RgbaF px, F f) {
    return {f(px.r), f(px.g), f(px.b), px.a};
}

// Element arithmetic shared by the plane and RGBA blurs.
inline float add(float a, float b) { return a + b; }
inline float sub(float a, float b) { return a - b; }
inline float divide(float a, float d) { return a / d; }
inline RgbaF add(RgbaF a, RgbaF b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }
inline RgbaF sub(RgbaF a, RgbaF b) { return {a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a}; }
inline RgbaF divide(RgbaF a, float d) { return {a.r / d, a.g / d, a.b / d, a.a / d}; }

std::expected<void, std::string> check_blur_input(std::size_t count, std::uint32_t width, std::uint32_t height,
                                                  float radius) {
    if (width == 0 || height == 0) return std::unexpected(std::string("Pixel dimensions must be positive"));
    const std::uint64_t n = std::uint64_t{width} * height;
    if (n >= kMaxPlanePixels) return std::unexpected(std::string("Pixel dimensions overflow addressable memory"));
    if (count != n || !std::isfinite(radius)) return std::unexpected(std::string("Invalid blur dimensions or radius"));
    return {};
}

std::int32_t box_radius(float radius) {
    return static_cast<std::int32_t>(std::clamp(std::round(0.58f * radius), 1.0f, 128.0f));
}

// Three horizontal + vertical box passes over W in place. H and V are leased once and reused by
// the three iterations.
template <class T>
std::expected<void, std::string> box_blur(resources::LeasedBuffer<T>& work, std::uint32_t width, std::uint32_t height,
                                          std::int32_t r, const Cancel& cancel) {
    const std::size_t n = std::size_t{width} * height;
    const float div = static_cast<float>(2 * r + 1);
    const auto clampi = [](std::int64_t v, std::int64_t hi) { return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, hi)); };
    auto h_buf = resources::LeasedBuffer<T>::zeroed_samples(n);
    if (!h_buf) return std::unexpected(std::move(h_buf.error()));
    auto v_buf = resources::LeasedBuffer<T>::zeroed_samples(n);
    if (!v_buf) return std::unexpected(std::move(v_buf.error()));
    // Columns of a vertical block are swept together, row by row, so that H is read along its
    // rows; each column's sums take the same steps as a column swept alone.
    constexpr std::size_t kGroup = 16;
    for (int iteration = 0; iteration < 3; ++iteration) {
        {
            const std::span<const T> w = work.samples();
            std::span<T> h = h_buf->samples_mut();
            for (std::uint32_t first = 0; first < height; first += kBlockLines) {
                if (auto c = check(cancel); !c) return c;
                const std::uint32_t count = std::min(kBlockLines, height - first);
                auto row = [&](std::size_t i) {
                    const std::size_t y = first + i;
                    const T* in = w.data() + y * width;
                    T* out = h.data() + y * width;
                    T sum{};
                    for (std::int64_t k = -r; k <= r; ++k) sum = add(sum, in[clampi(k, width - 1)]);
                    for (std::int64_t x = 0; x < width; ++x) {
                        out[x] = divide(sum, div);
                        sum = add(sum, in[clampi(x + r + 1, width - 1)]);
                        sum = sub(sum, in[clampi(x - r, width - 1)]);
                    }
                };
                (void)parallel::for_each_index(count, row);
            }
        }
        {
            const std::span<const T> h = h_buf->samples();
            std::span<T> v = v_buf->samples_mut();
            for (std::uint32_t first = 0; first < width; first += kBlockLines) {
                if (auto c = check(cancel); !c) return c;
                const std::uint32_t count = std::min(kBlockLines, width - first);
                const std::size_t groups = (count + kGroup - 1) / kGroup;
                auto columns = [&](std::size_t g) {
                    const std::size_t x0 = first + g * kGroup;
                    const std::size_t cols = std::min(kGroup, first + count - x0);
                    T sum[kGroup]{};
                    for (std::int64_t k = -r; k <= r; ++k) {
                        const T* row = h.data() + clampi(k, height - 1) * width + x0;
                        for (std::size_t c = 0; c < cols; ++c) sum[c] = add(sum[c], row[c]);
                    }
                    for (std::int64_t y = 0; y < height; ++y) {
                        const T* in = h.data() + clampi(y + r + 1, height - 1) * width + x0;
                        const T* out = h.data() + clampi(y - r, height - 1) * width + x0;
                        for (std::size_t c = 0; c < cols; ++c) {
                            v[(x0 + c) * height + y] = divide(sum[c], div);
                            sum[c] = add(sum[c], in[c]);
                            sum[c] = sub(sum[c], out[c]);
                        }
                    }
                };
                (void)parallel::for_each_index(groups, columns);
            }
        }
        if (auto c = check(cancel); !c) return c;
        const std::span<const T> v = v_buf->samples();
        std::span<T> w = work.samples_mut();
        // Rows of W in groups, so that each column of V is read in runs.
        const std::size_t row_groups = (height + kGroup - 1) / kGroup;
        (void)parallel::for_each_index(row_groups, [&](std::size_t g) {
            const std::size_t y0 = g * kGroup, rows = std::min<std::size_t>(kGroup, height - y0);
            for (std::size_t x = 0; x < width; ++x)
                for (std::size_t j = 0; j < rows; ++j) w[(y0 + j) * width + x] = v[x * height + y0 + j];
        });
    }
    return {};
}

template <class T>
std::expected<resources::LeasedBuffer<T>, std::string> leased_copy(std::span<const T> samples) {
    return resources::LeasedBuffer<T>::copy_from_slice(PixelBudget::global(), samples);
}


}  // namespace

const char* raster_filter_label(RasterFilterKind kind) {
    static constexpr const char* kLabels[] = {
        "Chroma key", "Brightness / contrast", "Exposure / gamma", "Levels", "Hue / saturation", "Vibrance",
        "Color balance", "Temperature / tint", "Grayscale", "Sepia", "Invert", "Threshold", "Posterize",
        "Alpha threshold", "Feather alpha", "Grow alpha", "Shrink alpha", "Gaussian blur", "Motion blur",
        "Sharpen", "Unsharp mask", "Find edges", "Emboss", "Pixelate", "Film grain", "Vignette", "Halftone",
        "Solarize", "Swirl", "Ripple",
    };
    const auto code = static_cast<std::size_t>(kind);
    return code < std::size(kLabels) ? kLabels[code] : "";
}

RgbaF adjust_pixel(RgbaF px, std::uint32_t width, std::uint32_t height, const RasterFilterParams& p,
                   std::uint64_t index) {
    switch (p.kind) {
        case RasterFilterKind::ChromaKey: return chroma_key(px, p);
        case RasterFilterKind::BrightnessContrast: {
            const float k = std::exp2(2 * p.p1);
            return each(px, [&](float c) { return (c - 0.5f) * k + 0.5f + p.p0; });
        }
        case RasterFilterKind::ExposureGamma: {
            const float e = std::exp2(p.p0), g = 1 / std::max(p.p1, 0.05f);
            return each(px, [&](float c) { return std::pow(std::max(c * e, 0.0f), g); });
        }
        case RasterFilterKind::Levels: {
            const float range = std::max(p.p1 - p.p0, 0.001f), g = 1 / std::max(p.p2, 0.05f);
            return each(px, [&](float c) { return std::pow(clamp01((c - p.p0) / range), g); });
        }
        case RasterFilterKind::HueSaturation: return hue_saturation(px, p);
        case RasterFilterKind::Vibrance: {
            const float y = luma709(px.r, px.g, px.b);
            const float f = 1 + p.p0 * (1 - (std::max({px.r, px.g, px.b}) - std::min({px.r, px.g, px.b})));
            return each(px, [&](float c) { return y + f * (c - y); });
        }
        case RasterFilterKind::ColorBalance:
            return {px.r + 0.5f * p.p0, px.g + 0.5f * p.p1, px.b + 0.5f * p.p2, px.a};
        case RasterFilterKind::TemperatureTint:
            return {px.r + 0.2f * p.p0 + 0.05f * p.p1, px.g - 0.15f * p.p1, px.b - 0.2f * p.p0 + 0.05f * p.p1, px.a};
        case RasterFilterKind::Grayscale: {
            const float y = luma709(px.r, px.g, px.b);
            return {y, y, y, px.a};
        }
        case RasterFilterKind::Sepia:
            return {0.393f * px.r + 0.769f * px.g + 0.189f * px.b, 0.349f * px.r + 0.686f * px.g + 0.168f * px.b,
                    0.272f * px.r + 0.534f * px.g + 0.131f * px.b, px.a};
        case RasterFilterKind::Invert: return {1 - px.r, 1 - px.g, 1 - px.b, px.a};
        case RasterFilterKind::Threshold: {
            const float v = luma709(px.r, px.g, px.b) >= p.p0 ? 1.0f : 0.0f;
            return {v, v, v, px.a};
        }
        case RasterFilterKind::Posterize: {
            const float n = std::max(std::round(p.p0), 2.0f) - 1;
            return each(px, [&](float c) { return std::round(c * n) / n; });
        }
        case RasterFilterKind::AlphaThreshold:
            px.a = px.a > 0 && px.a >= p.p0 ? 1.0f : 0.0f;
            return px;
        case RasterFilterKind::FilmGrain: {
            std::uint32_t x = static_cast<std::uint32_t>(index) ^ 0x9E3779B9u;
            x ^= x >> 16;
            x *= 0x7FEB352Du;
            x ^= x >> 15;
            x *= 0x846CA68Bu;
            x ^= x >> 16;
            const float noise = (static_cast<float>(x) * 0x1p-32f - 0.5f) * p.p0;
            return each(px, [&](float c) { return c + noise; });
        }
        case RasterFilterKind::Vignette: {
            const float pxx = static_cast<float>(index % width), pyy = static_cast<float>(index / width);
            const float nx = 2 * (pxx + 0.5f) / static_cast<float>(width) - 1;
            const float ny = 2 * (pyy + 0.5f) / static_cast<float>(height) - 1;
            const float r = std::sqrt(nx * nx + ny * ny);
            const float t = clamp01((r - p.p1) / std::max(1.4143f - p.p1, 0.00001f));
            const float k = 1 - p.p0 * smooth(t);
            return each(px, [&](float c) { return c * k; });
        }
        case RasterFilterKind::Solarize: return each(px, [&](float c) { return c > p.p0 ? 1 - c : c; });
        default: return px;
    }
}

std::expected<RgbaBuffer, std::string> adjust_rgba_pixels(std::span<const RgbaF> pixels, std::uint32_t width,
                                                          std::uint32_t height, const RasterFilterParams& params) {
    auto out = RgbaBuffer::zeroed_samples(pixels.size());
    if (!out) return std::unexpected(std::move(out.error()));
    auto dst = out->samples_mut();
    (void)parallel::for_each_index(pixels.size(), [&](std::size_t i) {
        dst[i] = adjust_pixel(pixels[i], width, height, params, i);
    });
    return out;
}

std::expected<Plane, std::string> adjust_scalar_plane(std::span<const float> samples, std::uint32_t width,
                                                      std::uint32_t height, const RasterFilterParams& p,
                                                      const Cancel& cancel) {
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    auto out = cancel ? Plane::zeroed_samples_with_hook(samples.size(), cancel) : Plane::zeroed_samples(samples.size());
    if (!out) return std::unexpected(std::move(out.error()));
    auto dst = out->samples_mut();
    auto item = [&](std::size_t i) {
        const float v = samples[i];
        const RgbaF q = adjust_pixel({v, v, v, 1}, width, height, p, i);
        const bool grey = std::memcmp(&q.r, &q.g, 4) == 0 && std::memcmp(&q.g, &q.b, 4) == 0;
        const float reduced = grey ? q.r : luma709(q.r, q.g, q.b);
        switch (p.kind) {
            case RasterFilterKind::ChromaKey: dst[i] = reduced * q.a; break;
            case RasterFilterKind::HueSaturation: dst[i] = p.p2 == 0 ? v : reduced; break;
            case RasterFilterKind::Vibrance:
            case RasterFilterKind::Grayscale: dst[i] = v; break;
            case RasterFilterKind::AlphaThreshold: dst[i] = v > 0 && v >= p.p0 ? 1.0f : 0.0f; break;
            default: dst[i] = reduced;
        }
    };
    if (auto run = parallel::for_each_index(samples.size(), item, cancel); !run) return std::unexpected(run.error());
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    return out;
}

std::expected<Plane, std::string> gaussian_blur_plane(std::span<const float> samples, std::uint32_t width,
                                                      std::uint32_t height, float radius, const Cancel& cancel) {
    if (auto ok = check_blur_input(samples.size(), width, height, radius); !ok) return std::unexpected(ok.error());
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    auto work = leased_copy(samples);
    if (!work) return work;
    if (radius < 0.1f) return work;
    if (auto done = box_blur(*work, width, height, box_radius(radius), cancel); !done)
        return std::unexpected(done.error());
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    return work;
}

std::expected<RgbaBuffer, std::string> gaussian_blur_rgba(std::span<const RgbaF> pixels, std::uint32_t width,
                                                          std::uint32_t height, float radius) {
    auto work = RgbaBuffer::zeroed_samples(pixels.size());
    if (!work) return work;
    {
        auto p = work->samples_mut();
        (void)parallel::for_each_index(pixels.size(), [&](std::size_t i) {
            const RgbaF s = pixels[i];
            p[i] = {s.r * s.a, s.g * s.a, s.b * s.a, s.a};
        });
    }
    if (auto ok = check_blur_input(pixels.size(), width, height, radius); !ok) return std::unexpected(ok.error());
    if (!(radius < 0.1f)) {
        if (auto done = box_blur(*work, width, height, box_radius(radius), {}); !done)
            return std::unexpected(done.error());
    }
    auto w = work->samples_mut();
    (void)parallel::for_each_index(w.size(), [&](std::size_t i) {
        RgbaF& q = w[i];
        if (q.a > 0.00001f) {
            q.r /= q.a, q.g /= q.a, q.b /= q.a;
        } else {
            q.r = q.g = q.b = 0;
        }
    });
    return work;
}

std::expected<Plane, std::string> feather_finish_plane(std::span<const float> source, std::span<const float> blurred,
                                                       const Cancel& cancel) {
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    const std::size_t n = std::min(source.size(), blurred.size());
    auto out = Plane::zeroed_samples(n);
    if (!out) return out;
    auto dst = out->samples_mut();
    if (auto run = parallel::for_each_index(n, [&](std::size_t i) { dst[i] = blurred[i]; }, cancel); !run)
        return std::unexpected(run.error());
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    return out;
}

std::expected<RgbaBuffer, std::string> feather_finish_rgba(std::span<const RgbaF> source,
                                                           std::span<const RgbaF> blurred) {
    const std::size_t n = std::min(source.size(), blurred.size());
    auto out = RgbaBuffer::zeroed_samples(n);
    if (!out) return out;
    auto dst = out->samples_mut();
    (void)parallel::for_each_index(n, [&](std::size_t i) {
        const RgbaF& s = source[i];
        const RgbaF& b = blurred[i];
        dst[i] = s.a > 0.00001f ? RgbaF{s.r, s.g, s.b, b.a} : RgbaF{b.r, b.g, b.b, b.a};
    });
    return out;
}

void mix_with_source(std::span<RgbaF> filtered, std::span<const RgbaF> source, float mix,
                     std::optional<std::span<const float>> selection) {
    const float m = std::clamp(mix, 0.0f, 1.0f);
    const std::size_t n = std::min(filtered.size(), source.size());
    (void)parallel::for_each_index(n, [&](std::size_t i) {
        const float f = m * (selection ? (*selection)[i] : 1.0f);
        const RgbaF& o = source[i];
        RgbaF& F = filtered[i];
        if (f <= 0) {
            F = o;
            return;
        }
        if (f >= 1) return;
        const float a = f * F.a + (1 - f) * o.a;
        if (a > 0.00001f) {
            F.r = (f * F.a * F.r + (1 - f) * o.a * o.r) / a;
            F.g = (f * F.a * F.g + (1 - f) * o.a * o.g) / a;
            F.b = (f * F.a * F.b + (1 - f) * o.a * o.b) / a;
        } else {
            F.r = o.r, F.g = o.g, F.b = o.b;
        }
        F.a = a;
    });
}

std::expected<Plane, std::string> filter_scalar_plane(std::span<const float> samples, std::uint32_t width,
                                                      std::uint32_t height, const RasterFilterParams& p,
                                                      const Cancel& cancel) {
    if (width == 0 || height == 0) return std::unexpected(std::string("Pixel dimensions must be positive"));
    const std::uint64_t n = std::uint64_t{width} * height;
    if (n >= kMaxPlanePixels) return std::unexpected(std::string("Pixel dimensions overflow addressable memory"));
    if (samples.size() != n || !finite_params(p)) return std::unexpected(std::string("Invalid scalar filter input"));
    for (std::size_t first = 0; first < samples.size(); first += kValidateChunk) {
        if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
        const auto chunk = samples.subspan(first, std::min(kValidateChunk, samples.size() - first));
        for (float v : chunk) {
            if (!(std::isfinite(v) && v >= 0 && v <= 1))
                return std::unexpected(std::string("Scalar coverage must be finite and between zero and one"));
        }
    }
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    std::expected<Plane, std::string> out = std::unexpected(std::string());
    switch (p.kind) {
        case RasterFilterKind::FeatherAlpha: {
            auto blurred = gaussian_blur_plane(samples, width, height, p.p0, cancel);
            if (!blurred) return blurred;
            out = feather_finish_plane(samples, blurred->samples(), cancel);
            break;
        }
        case RasterFilterKind::GaussianBlur: out = gaussian_blur_plane(samples, width, height, p.p0, cancel); break;
        case RasterFilterKind::GrowAlpha:
        case RasterFilterKind::ShrinkAlpha:
            out = morphology_plane(samples, width, height, morphology_radius(p.p0),
                                   p.kind == RasterFilterKind::GrowAlpha, cancel);
            break;
        case RasterFilterKind::MotionBlur: out = motion_blur_plane(samples, width, height, p.p0, p.p1, cancel); break;
        case RasterFilterKind::Sharpen:
        case RasterFilterKind::UnsharpMask: out = sharpen_plane(samples, width, height, p, cancel); break;
        case RasterFilterKind::FindEdges:
        case RasterFilterKind::Emboss: out = convolve_plane(samples, width, height, p, cancel); break;
        case RasterFilterKind::Pixelate:
        case RasterFilterKind::Halftone:
            out = pixelate_plane(samples, width, height, cell_size(p.p0), p.kind == RasterFilterKind::Halftone, cancel);
            break;
        case RasterFilterKind::Swirl:
        case RasterFilterKind::Ripple: out = distort_plane(samples, width, height, p, cancel); break;
        default: out = adjust_scalar_plane(samples, width, height, p, cancel);
    }
    if (!out) return out;
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    return out;
}

std::expected<RgbaBuffer, std::string> filter_rgba_pixels(std::span<const RgbaF> pixels, std::uint32_t width,
                                                          std::uint32_t height, const RasterFilterParams& p,
                                                          std::optional<std::span<const float>> selection) {
    if (!finite_params(p) || !std::isfinite(p.mix)) return std::unexpected(std::string("Filter settings must be finite"));
    const std::uint64_t n = std::uint64_t{width} * height;
    bool valid = n != 0 && n == pixels.size();
    if (valid && selection) {
        valid = selection->size() == n && std::all_of(selection->begin(), selection->end(), [](float v) {
                    return std::isfinite(v) && v >= 0 && v <= 1;
                });
    }
    if (valid) {
        valid = std::all_of(pixels.begin(), pixels.end(), [](const RgbaF& q) {
            return std::isfinite(q.r) && std::isfinite(q.g) && std::isfinite(q.b) && std::isfinite(q.a);
        });
    }
    if (!valid) return std::unexpected(std::string("Invalid native image or selection"));
    std::expected<RgbaBuffer, std::string> out = std::unexpected(std::string());
    switch (p.kind) {
        case RasterFilterKind::FeatherAlpha: {
            auto blurred = gaussian_blur_rgba(pixels, width, height, p.p0);
            if (!blurred) return blurred;
            out = feather_finish_rgba(pixels, blurred->samples());
            break;
        }
        case RasterFilterKind::GaussianBlur: out = gaussian_blur_rgba(pixels, width, height, p.p0); break;
        case RasterFilterKind::GrowAlpha:
        case RasterFilterKind::ShrinkAlpha:
            out = morphology_rgba(pixels, width, height, morphology_radius(p.p0), p.kind == RasterFilterKind::GrowAlpha);
            break;
        case RasterFilterKind::MotionBlur: out = motion_blur_rgba(pixels, width, height, p.p0, p.p1); break;
        case RasterFilterKind::Sharpen:
        case RasterFilterKind::UnsharpMask: out = sharpen_rgba(pixels, width, height, p); break;
        case RasterFilterKind::FindEdges:
        case RasterFilterKind::Emboss: out = convolve_rgba(pixels, width, height, p); break;
        case RasterFilterKind::Pixelate:
        case RasterFilterKind::Halftone:
            out = pixelate_rgba(pixels, width, height, cell_size(p.p0), p.kind == RasterFilterKind::Halftone);
            break;
        case RasterFilterKind::Swirl:
        case RasterFilterKind::Ripple: out = distort_rgba(pixels, width, height, p); break;
        default: out = adjust_rgba_pixels(pixels, width, height, p);
    }
    if (!out) return out;
    mix_with_source(out->samples_mut(), pixels, p.mix, selection);
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> filter_rgba8(std::span<const std::uint8_t> bytes,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   const RasterFilterParams& params,
                                                                   std::optional<std::span<const float>> selection) {
    const std::uint64_t n = std::uint64_t{width} * height;
    if (n == 0 || n >= (std::uint64_t{1} << 62) || bytes.size() != 4 * n)
        return std::unexpected(std::string("Invalid image dimensions"));
    if (selection && (selection->size() != n || !std::all_of(selection->begin(), selection->end(), [](float v) {
                          return std::isfinite(v) && v >= 0 && v <= 1;
                      }))) {
        return std::unexpected(std::string("Selection dimensions no longer match this layer"));
    }
    auto pixels = RgbaBuffer::zeroed_samples(n);
    if (!pixels) return std::unexpected(std::move(pixels.error()));
    {
        auto px = pixels->samples_mut();
        (void)parallel::for_each_index(n, [&](std::size_t i) {
            const std::uint8_t* b = bytes.data() + i * 4;
            px[i] = {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f};
        });
    }
    auto filtered = filter_rgba_pixels(pixels->samples(), width, height, params, selection);
    if (!filtered) return std::unexpected(std::move(filtered.error()));
    std::vector<std::uint8_t> out;
    try {
        out.resize(4 * n);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Not enough memory to allocate pixel samples"));
    }
    const auto px = filtered->samples();
    auto to_byte = [](float c) -> std::uint8_t {
        if (std::isnan(c)) return 0;
        return static_cast<std::uint8_t>(std::round(clamp01(c) * 255.0f));
    };
    (void)parallel::for_each_index(n, [&](std::size_t i) {
        out[i * 4] = to_byte(px[i].r);
        out[i * 4 + 1] = to_byte(px[i].g);
        out[i * 4 + 2] = to_byte(px[i].b);
        out[i * 4 + 3] = to_byte(px[i].a);
    });
    return out;
}

}  // namespace tsr::raster
