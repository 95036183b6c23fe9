// Neighbourhood, resampling and cell kernels of the raster filters. Every output element is
// computed from the input alone, so results do not depend on how the pool splits the work.
#include "raster/filters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tsr::raster {

namespace {

using Cancel = parallel::CancelCheck;

constexpr float kDegrees = 0.017453292f;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kAlphaEpsilon = 0.00001f;

std::expected<void, std::string> check(const Cancel& cancel) {
    if (cancel) return cancel();
    return {};
}

std::expected<Plane, std::string> new_plane(std::size_t n, const Cancel& cancel) {
    return cancel ? Plane::zeroed_samples_with_hook(n, cancel) : Plane::zeroed_samples(n);
}

std::size_t clamp_index(std::int64_t v, std::uint32_t size) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, std::int64_t{size} - 1));
}

// Float to i32, saturating; NaN gives 0.
std::int32_t saturate_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (v >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

std::uint32_t saturate_u32(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// Runs item(i) over n pixels with the cancel check every 4096 items.
template <class Item>
std::expected<void, std::string> run(std::size_t n, Item&& item, const Cancel& cancel) {
    return parallel::for_each_index(n, std::forward<Item>(item), cancel);
}

RgbaF straight_average(float sum_r, float sum_g, float sum_b, float sum_a, float count) {
    const float a = sum_a / count;
    if (a > kAlphaEpsilon) return {sum_r / count / a, sum_g / count / a, sum_b / count / a, a};
    return {0, 0, 0, a};
}

std::uint32_t motion_taps(float p0) {
    return static_cast<std::uint32_t>(std::clamp(std::round(p0), 1.0f, 128.0f));
}

// The position pixel (x, y) reads from, or false when it keeps its own value.
bool distort_source(std::uint32_t width, std::uint32_t height, const RasterFilterParams& p, float x, float y,
                    float& sx, float& sy) {
    const float cx = static_cast<float>(width - 1) / 2, cy = static_cast<float>(height - 1) / 2;
    const float dx = x - cx, dy = y - cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (p.kind == RasterFilterKind::Swirl) {
        const float r = static_cast<float>(std::min(width, height)) * 0.5f * p.p1;
        if (d >= r || r < 0.01f) return false;
        const float fade = 1 - d / r;
        const float phi = fade * fade * p.p0 * kDegrees;
        const float c = std::cos(phi), s = std::sin(phi);
        sx = cx + dx * c - dy * s;
        sy = cy + dx * s + dy * c;
        return true;
    }
    float g = 1;
    if (d > 0.01f) g = (std::sin(kTwoPi * d / std::max(p.p1, 1.0f)) * p.p0 + d) / d;
    sx = cx + g * dx;
    sy = cy + g * dy;
    return true;
}

constexpr int kFindEdges[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
constexpr int kEmboss[9] = {-2, -1, 0, -1, 0, 1, 0, 1, 2};

template <class Read>
float convolve_at(const RasterFilterParams& p, Read read) {
    const int* weights = p.kind == RasterFilterKind::Emboss ? kEmboss : kFindEdges;
    float s = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) s += static_cast<float>(weights[(dy + 1) * 3 + dx + 1]) * read(dx, dy);
    return p.kind == RasterFilterKind::Emboss ? s * p.p0 + 0.5f : std::fabs(s) * p.p0;
}

}  // namespace

float sample_clamped(std::span<const float> plane, std::uint32_t width, std::uint32_t height, std::int32_t x,
                     std::int32_t y) {
    return plane[clamp_index(y, height) * width + clamp_index(x, width)];
}

RgbaF pixel_clamped(std::span<const RgbaF> pixels, std::uint32_t width, std::uint32_t height, std::int32_t x,
                    std::int32_t y) {
    return pixels[clamp_index(y, height) * width + clamp_index(x, width)];
}

float sample_plane_bilinear(std::span<const float> plane, std::uint32_t width, std::uint32_t height, float sx,
                            float sy) {
    const float fx0 = std::floor(sx), fy0 = std::floor(sy);
    const std::int32_t x0 = saturate_i32(fx0), y0 = saturate_i32(fy0);
    const float fx = sx - fx0, fy = sy - fy0;
    const std::int32_t x1 = x0 == std::numeric_limits<std::int32_t>::max() ? x0 : x0 + 1;
    const std::int32_t y1 = y0 == std::numeric_limits<std::int32_t>::max() ? y0 : y0 + 1;
    const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    return w00 * sample_clamped(plane, width, height, x0, y0) + w10 * sample_clamped(plane, width, height, x1, y0) +
           w01 * sample_clamped(plane, width, height, x0, y1) + w11 * sample_clamped(plane, width, height, x1, y1);
}

RgbaF sample_rgba_bilinear(std::span<const RgbaF> pixels, std::uint32_t width, std::uint32_t height, float sx,
                           float sy) {
    const float fx0 = std::floor(sx), fy0 = std::floor(sy);
    const std::int32_t x0 = saturate_i32(fx0), y0 = saturate_i32(fy0);
    const float fx = sx - fx0, fy = sy - fy0;
    const std::int32_t x1 = x0 == std::numeric_limits<std::int32_t>::max() ? x0 : x0 + 1;
    const std::int32_t y1 = y0 == std::numeric_limits<std::int32_t>::max() ? y0 : y0 + 1;
    const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    const RgbaF c[4] = {pixel_clamped(pixels, width, height, x0, y0), pixel_clamped(pixels, width, height, x1, y0),
                        pixel_clamped(pixels, width, height, x0, y1), pixel_clamped(pixels, width, height, x1, y1)};
    float a = 0, r = 0, g = 0, b = 0;
    for (int k = 0; k < 4; ++k) a += w[k] * c[k].a;
    if (!(a > kAlphaEpsilon)) return {0, 0, 0, a};
    for (int k = 0; k < 4; ++k) {
        r += w[k] * c[k].a * c[k].r;
        g += w[k] * c[k].a * c[k].g;
        b += w[k] * c[k].a * c[k].b;
    }
    return {r / a, g / a, b / a, a};
}

std::expected<Plane, std::string> blur_plane(std::span<const float> samples, std::uint32_t width,
                                             std::uint32_t height, float radius, const Cancel& cancel) {
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    return gaussian_blur_plane(samples, width, height, radius, cancel);
}

// Morphology.

std::expected<Plane, std::string> morphology_pass(std::span<const float> samples, std::uint32_t width,
                                                  std::uint32_t height, std::int32_t r, bool grow,
                                                  PassDirection direction, const Cancel& cancel) {
    auto out = new_plane(samples.size(), cancel);
    if (!out) return out;
    auto dst = out->samples_mut();
    const bool rows = direction == PassDirection::Rows;
    auto item = [&](std::size_t i) {
        const std::int64_t x = static_cast<std::int64_t>(i % width), y = static_cast<std::int64_t>(i / width);
        float v = samples[i];
        for (std::int64_t k = -r; k <= r; ++k) {
            const float c = rows ? samples[static_cast<std::size_t>(y) * width + clamp_index(x + k, width)]
                                 : samples[clamp_index(y + k, height) * width + static_cast<std::size_t>(x)];
            if (grow ? c > v : c < v) v = c;
        }
        dst[i] = v;
    };
    if (auto done = run(samples.size(), item, cancel); !done) return std::unexpected(done.error());
    return out;
}

std::expected<RgbaBuffer, std::string> morphology_pass(std::span<const RgbaF> pixels, std::uint32_t width,
                                                       std::uint32_t height, std::int32_t r, bool grow,
                                                       PassDirection direction) {
    auto out = RgbaBuffer::zeroed_samples(pixels.size());
    if (!out) return out;
    auto dst = out->samples_mut();
    const bool rows = direction == PassDirection::Rows;
    (void)run(pixels.size(), [&](std::size_t i) {
        const std::int64_t x = static_cast<std::int64_t>(i % width), y = static_cast<std::int64_t>(i / width);
        RgbaF running = pixels[i];
        for (std::int64_t k = -r; k <= r; ++k) {
            const RgbaF& c = rows ? pixels[static_cast<std::size_t>(y) * width + clamp_index(x + k, width)]
                                  : pixels[clamp_index(y + k, height) * width + static_cast<std::size_t>(x)];
            if (grow) {
                if (c.a > running.a) running = c;
            } else if (c.a < running.a) {
                running.a = c.a;
            }
        }
        dst[i] = running;
    }, {});
    return out;
}

std::expected<Plane, std::string> morphology_plane(std::span<const float> samples, std::uint32_t width,
                                                   std::uint32_t height, std::int32_t r, bool grow,
                                                   const Cancel& cancel) {
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    auto across = morphology_pass(samples, width, height, r, grow, PassDirection::Rows, cancel);
    if (!across) return across;
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    return morphology_pass(across->samples(), width, height, r, grow, PassDirection::Columns, cancel);
}

std::expected<RgbaBuffer, std::string> morphology_rgba(std::span<const RgbaF> pixels, std::uint32_t width,
                                                       std::uint32_t height, std::int32_t r, bool grow) {
    auto across = morphology_pass(pixels, width, height, r, grow, PassDirection::Rows);
    if (!across) return across;
    return morphology_pass(across->samples(), width, height, r, grow, PassDirection::Columns);
}

// 3 x 3 convolution.

std::expected<Plane, std::string> convolve3x3_pass(std::span<const float> samples, std::uint32_t width,
                                                   std::uint32_t height, const RasterFilterParams& p,
                                                   const Cancel& cancel) {
    auto out = new_plane(samples.size(), cancel);
    if (!out) return out;
    auto dst = out->samples_mut();
    auto item = [&](std::size_t i) {
        const std::int64_t x = static_cast<std::int64_t>(i % width), y = static_cast<std::int64_t>(i / width);
        dst[i] = convolve_at(p, [&](int dx, int dy) {
            return samples[clamp_index(y + dy, height) * width + clamp_index(x + dx, width)];
        });
    };
    if (auto done = run(samples.size(), item, cancel); !done) return std::unexpected(done.error());
    return out;
}

std::expected<RgbaBuffer, std::string> convolve3x3_pass(std::span<const RgbaF> pixels, std::uint32_t width,
                                                        std::uint32_t height, const RasterFilterParams& p) {
    auto out = RgbaBuffer::zeroed_samples(pixels.size());
    if (!out) return out;
    auto dst = out->samples_mut();
    (void)run(pixels.size(), [&](std::size_t i) {
        const std::int64_t x = static_cast<std::int64_t>(i % width), y = static_cast<std::int64_t>(i / width);
        auto at = [&](int dx, int dy) -> const RgbaF& {
            return pixels[clamp_index(y + dy, height) * width + clamp_index(x + dx, width)];
        };
        dst[i] = {convolve_at(p, [&](int dx, int dy) { return at(dx, dy).r; }),
                  convolve_at(p, [&](int dx, int dy) { return at(dx, dy).g; }),
                  convolve_at(p, [&](int dx, int dy) { return at(dx, dy).b; }), pixels[i].a};
    }, {});
    return out;
}

std::expected<Plane, std::string> convolve_plane(std::span<const float> samples, std::uint32_t width,
                                                 std::uint32_t height, const RasterFilterParams& params,
                                                 const Cancel& cancel) {
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    return convolve3x3_pass(samples, width, height, params, cancel);
}

std::expected<RgbaBuffer, std::string> convolve_rgba(std::span<const RgbaF> pixels, std::uint32_t width,
                                                     std::uint32_t height, const RasterFilterParams& params) {
    return convolve3x3_pass(pixels, width, height, params);
}

// Motion blur.

std::expected<Plane, std::string> motion_blur_pass(std::span<const float> samples, std::uint32_t width,
                                                   std::uint32_t height, std::uint32_t n, float theta,
                                                   const Cancel& cancel) {
    auto out = new_plane(samples.size(), cancel);
    if (!out) return out;
    auto dst = out->samples_mut();
    const float c = std::cos(theta), s = std::sin(theta);
    const float centre = static_cast<float>(n - 1) / 2;
    auto item = [&](std::size_t i) {
        const float x = static_cast<float>(i % width), y = static_cast<float>(i / width);
        float sum = 0;
        for (std::uint32_t j = 0; j < n; ++j) {
            const float k = static_cast<float>(j) - centre;
            sum += sample_plane_bilinear(samples, width, height, x + k * c, y + k * s);
        }
        dst[i] = sum / static_cast<float>(n);
    };
    if (auto done = run(samples.size(), item, cancel); !done) return std::unexpected(done.error());
    return out;
}

std::expected<RgbaBuffer, std::string> motion_blur_pass(std::span<const RgbaF> pixels, std::uint32_t width,
                                                        std::uint32_t height, std::uint32_t n, float theta) {
    auto out = RgbaBuffer::zeroed_samples(pixels.size());
    if (!out) return out;
    auto dst = out->samples_mut();
    const float c = std::cos(theta), s = std::sin(theta);
    const float centre = static_cast<float>(n - 1) / 2;
    const float count = static_cast<float>(n);
    (void)run(pixels.size(), [&](std::size_t i) {
        const float x = static_cast<float>(i % width), y = static_cast<float>(i / width);
        float sr = 0, sg = 0, sb = 0, sa = 0;
        for (std::uint32_t j = 0; j < n; ++j) {
            const float k = static_cast<float>(j) - centre;
            const RgbaF t = sample_rgba_bilinear(pixels, width, height, x + k * c, y + k * s);
            sr += t.a * t.r;
            sg += t.a * t.g;
            sb += t.a * t.b;
            sa += t.a;
        }
        dst[i] = straight_average(sr, sg, sb, sa, count);
    }, {});
    return out;
}

std::expected<Plane, std::string> motion_blur_plane(std::span<const float> samples, std::uint32_t width,
                                                    std::uint32_t height, float p0, float p1,
                                                    const Cancel& cancel) {
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    return motion_blur_pass(samples, width, height, motion_taps(p0), p1 * kDegrees, cancel);
}

std::expected<RgbaBuffer, std::string> motion_blur_rgba(std::span<const RgbaF> pixels, std::uint32_t width,
                                                        std::uint32_t height, float p0, float p1) {
    return motion_blur_pass(pixels, width, height, motion_taps(p0), p1 * kDegrees);
}

// Swirl and ripple.

std::expected<Plane, std::string> distort_pass(std::span<const float> samples, std::uint32_t width,
                                               std::uint32_t height, const RasterFilterParams& p,
                                               const Cancel& cancel) {
    auto out = new_plane(samples.size(), cancel);
    if (!out) return out;
    auto dst = out->samples_mut();
    auto item = [&](std::size_t i) {
        float sx = 0, sy = 0;
        if (!distort_source(width, height, p, static_cast<float>(i % width), static_cast<float>(i / width), sx, sy)) {
            dst[i] = samples[i];
            return;
        }
        dst[i] = sample_plane_bilinear(samples, width, height, sx, sy);
    };
    if (auto done = run(samples.size(), item, cancel); !done) return std::unexpected(done.error());
    return out;
}

std::expected<RgbaBuffer, std::string> distort_pass(std::span<const RgbaF> pixels, std::uint32_t width,
                                                    std::uint32_t height, const RasterFilterParams& p) {
    auto out = RgbaBuffer::zeroed_samples(pixels.size());
    if (!out) return out;
    auto dst = out->samples_mut();
    (void)run(pixels.size(), [&](std::size_t i) {
        float sx = 0, sy = 0;
        if (!distort_source(width, height, p, static_cast<float>(i % width), static_cast<float>(i / width), sx, sy)) {
            dst[i] = pixels[i];
            return;
        }
        dst[i] = sample_rgba_bilinear(pixels, width, height, sx, sy);
    }, {});
    return out;
}

std::expected<Plane, std::string> distort_plane(std::span<const float> samples, std::uint32_t width,
                                                std::uint32_t height, const RasterFilterParams& params,
                                                const Cancel& cancel) {
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    return distort_pass(samples, width, height, params, cancel);
}

std::expected<RgbaBuffer, std::string> distort_rgba(std::span<const RgbaF> pixels, std::uint32_t width,
                                                    std::uint32_t height, const RasterFilterParams& params) {
    return distort_pass(pixels, width, height, params);
}

// Sharpen and unsharp mask.

namespace {

struct SharpenSettings {
    float radius, k, t;
};

SharpenSettings sharpen_settings(const RasterFilterParams& p) {
    if (p.kind == RasterFilterKind::Sharpen) return {1.0f, 3 * p.p0, 0.0f};
    return {p.p0, p.p1, p.p2};
}

float sharpen_value(float v, float b, const SharpenSettings& s) {
    return std::fabs(v - b) >= s.t ? v + s.k * (v - b) : v;
}

}  // namespace

std::expected<Plane, std::string> sharpen_plane(std::span<const float> samples, std::uint32_t width,
                                                std::uint32_t height, const RasterFilterParams& params,
                                                const Cancel& cancel) {
    const SharpenSettings s = sharpen_settings(params);
    auto blurred = blur_plane(samples, width, height, s.radius, cancel);
    if (!blurred) return blurred;
    auto out = new_plane(samples.size(), cancel);
    if (!out) return out;
    auto dst = out->samples_mut();
    const auto b = blurred->samples();
    if (auto done = run(samples.size(), [&](std::size_t i) { dst[i] = sharpen_value(samples[i], b[i], s); }, cancel);
        !done) {
        return std::unexpected(done.error());
    }
    return out;
}

std::expected<RgbaBuffer, std::string> sharpen_rgba(std::span<const RgbaF> pixels, std::uint32_t width,
                                                    std::uint32_t height, const RasterFilterParams& params) {
    const SharpenSettings s = sharpen_settings(params);
    auto blurred = gaussian_blur_rgba(pixels, width, height, s.radius);
    if (!blurred) return blurred;
    auto w = blurred->samples_mut();
    (void)run(pixels.size(), [&](std::size_t i) {
        const RgbaF& v = pixels[i];
        const RgbaF b = w[i];
        w[i] = {sharpen_value(v.r, b.r, s), sharpen_value(v.g, b.g, s), sharpen_value(v.b, b.b, s), v.a};
    }, {});
    return blurred;
}

// Pixelate and halftone.

namespace {

constexpr const char* kCellImageTooLarge = "Image is too large for cell filters";

struct CellGrid {
    std::uint32_t d, cells_x, cells_y, count;
};

std::expected<CellGrid, std::string> cell_grid(std::size_t samples, std::uint32_t width, std::uint32_t height,
                                               std::uint32_t d) {
    if (std::uint64_t{width} * height >= (std::uint64_t{1} << 32) || samples != std::uint64_t{width} * height)
        return std::unexpected(std::string(kCellImageTooLarge));
    d = std::max<std::uint32_t>(d, 1);
    const std::uint32_t cx = width / d + (width % d != 0), cy = height / d + (height % d != 0);
    return CellGrid{d, cx, cy, cx * cy};
}

// Cell bounds as [x0, x1) x [y0, y1).
template <class F>
void for_cell_pixels(const CellGrid& g, std::uint32_t width, std::uint32_t height, std::uint32_t cell, F f) {
    const std::uint32_t cx = cell % g.cells_x, cy = cell / g.cells_x;
    const std::uint64_t x0 = std::uint64_t{cx} * g.d, y0 = std::uint64_t{cy} * g.d;
    const std::uint64_t x1 = std::min<std::uint64_t>(width, x0 + g.d), y1 = std::min<std::uint64_t>(height, y0 + g.d);
    for (std::uint64_t y = y0; y < y1; ++y)
        for (std::uint64_t x = x0; x < x1; ++x) f(static_cast<std::size_t>(y * width + x));
}

float halftone_value(float v, std::uint32_t d, std::uint32_t x, std::uint32_t y) {
    v = std::clamp(v, 0.0f, 1.0f);
    const float df = static_cast<float>(d);
    const float rho_d = std::sqrt(1 - v) * df * 0.7072f;
    const float ox = static_cast<float>(x % d) + 0.5f - df / 2;
    const float oy = static_cast<float>(y % d) + 0.5f - df / 2;
    const float rho = std::sqrt(ox * ox + oy * oy);
    const float inner = rho_d - 0.5f, outer = rho_d + 0.5f;
    const float t = std::clamp((rho - inner) / std::max(outer - inner, 0.00001f), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

}  // namespace

std::expected<Plane, std::string> pixelate_plane(std::span<const float> samples, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t d, bool halftone,
                                                 const Cancel& cancel) {
    auto grid = cell_grid(samples.size(), width, height, d);
    if (!grid) return std::unexpected(grid.error());
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    auto cells = new_plane(grid->count, cancel);
    if (!cells) return cells;
    {
        auto avg = cells->samples_mut();
        auto item = [&](std::size_t cell) {
            float sum = 0;
            std::uint32_t n = 0;
            for_cell_pixels(*grid, width, height, static_cast<std::uint32_t>(cell), [&](std::size_t i) {
                sum += samples[i];
                ++n;
            });
            avg[cell] = sum / static_cast<float>(n);
        };
        if (auto done = run(grid->count, item, cancel); !done) return std::unexpected(done.error());
    }
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    auto out = new_plane(samples.size(), cancel);
    if (!out) return out;
    auto dst = out->samples_mut();
    const auto avg = cells->samples();
    auto item = [&](std::size_t i) {
        const auto x = static_cast<std::uint32_t>(i % width), y = static_cast<std::uint32_t>(i / width);
        const float v = avg[(y / grid->d) * grid->cells_x + x / grid->d];
        dst[i] = halftone ? halftone_value(v, grid->d, x, y) : v;
    };
    if (auto done = run(samples.size(), item, cancel); !done) return std::unexpected(done.error());
    if (auto c = check(cancel); !c) return std::unexpected(std::move(c.error()));
    return out;
}

std::expected<RgbaBuffer, std::string> pixelate_rgba(std::span<const RgbaF> pixels, std::uint32_t width,
                                                     std::uint32_t height, std::uint32_t d, bool halftone) {
    auto grid = cell_grid(pixels.size(), width, height, d);
    if (!grid) return std::unexpected(grid.error());
    auto cells = RgbaBuffer::zeroed_samples(grid->count);
    if (!cells) return cells;
    {
        auto avg = cells->samples_mut();
        (void)run(grid->count, [&](std::size_t cell) {
            float sr = 0, sg = 0, sb = 0, sa = 0;
            std::uint32_t n = 0;
            for_cell_pixels(*grid, width, height, static_cast<std::uint32_t>(cell), [&](std::size_t i) {
                const RgbaF& q = pixels[i];
                sr += q.a * q.r;
                sg += q.a * q.g;
                sb += q.a * q.b;
                sa += q.a;
                ++n;
            });
            avg[cell] = straight_average(sr, sg, sb, sa, static_cast<float>(n));
        }, {});
    }
    auto out = RgbaBuffer::zeroed_samples(pixels.size());
    if (!out) return out;
    auto dst = out->samples_mut();
    const auto avg = cells->samples();
    (void)run(pixels.size(), [&](std::size_t i) {
        const auto x = static_cast<std::uint32_t>(i % width), y = static_cast<std::uint32_t>(i / width);
        const RgbaF& c = avg[(y / grid->d) * grid->cells_x + x / grid->d];
        if (!halftone) {
            dst[i] = c;
            return;
        }
        const float h = halftone_value(0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b, grid->d, x, y);
        dst[i] = {h, h, h, pixels[i].a};
    }, {});
    return out;
}

// Radius for grow and shrink: clamp(round(p0), 1, 32).
std::int32_t morphology_radius(float p0) { return static_cast<std::int32_t>(std::clamp(std::round(p0), 1.0f, 32.0f)); }

std::uint32_t cell_size(float p0) { return std::max<std::uint32_t>(saturate_u32(std::round(p0)), 1); }

}  // namespace tsr::raster
