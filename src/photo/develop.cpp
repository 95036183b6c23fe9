#include "photo/develop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>

#include "parallel/pool.h"
#include "photo/optics.h"

namespace tsr::photo {
namespace {

constexpr const char* kNoMemory = "Not enough memory to develop this photo";

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float clampf(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

float encode_srgb(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f; }

float luminance(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

bool optics_active(const OpticalSettings& o) { return optics::is_active(o); }

struct Context {
    const DevelopCancel* cancel;
    const DevelopParams* params;
    const DevelopSource* source;
    float exposure_gain;
    float wb[3];
    float highlights, shadows, whites, blacks;
    float contrast, saturation, vibrance;
    float dehaze;
    float split_balance;
    bool mixer_active;
    bool lens;
};

Context make_context(const DevelopSource& source, const DevelopParams& p, const DevelopCancel& cancel) {
    Context c{};
    c.cancel = &cancel;
    c.params = &p;
    c.source = &source;
    c.lens = optics_active(p.optics);
    c.exposure_gain = std::exp2(p.exposure);
    const float t = clampf(p.temperature, -100, 100) / 100.0f;
    const float n = clampf(p.tint, -100, 100) / 100.0f;
    c.wb[0] = 1 + 0.22f * t + 0.08f * n;
    c.wb[1] = 1 - 0.05f * t - 0.18f * n;
    c.wb[2] = 1 - 0.22f * t + 0.08f * n;
    c.highlights = clampf(p.highlights, -1, 1);
    c.shadows = clampf(p.shadows, -1, 1);
    c.whites = clampf(p.whites, -1, 1);
    c.blacks = clampf(p.blacks, -1, 1);
    c.contrast = std::max(clampf(p.contrast, 0, 2), 0.0001f);
    c.saturation = clampf(p.saturation, 0, 2);
    c.vibrance = clampf(p.vibrance, 0, 2);
    c.dehaze = clampf(p.dehaze, -1, 1);
    c.split_balance = clampf(p.split_balance, -1, 1);
    c.mixer_active = std::abs(p.hue) > 0.001f;
    for (const HslBand& band : p.hsl) {
        if (std::abs(band.hue) + std::abs(band.sat) + std::abs(band.luma) > 0.001f) c.mixer_active = true;
    }
    return c;
}

float wrap01(float v) {
    float r = std::fmod(v, 1.0f);
    if (r < 0) r += 1.0f;
    return r;
}

void colour_mixer(const Context& ctx, std::array<float, 3>& c) {
    const float mx = std::max({c[0], c[1], c[2]});
    const float mn = std::min({c[0], c[1], c[2]});
    const float l = (mx + mn) / 2;
    const float d = mx - mn;
    float h = 0;
    float s = 0;
    if (!(d < 0.000001f)) {
        s = clamp01(d / (1 - std::abs(2 * l - 1)));
        if (mx == c[0]) {
            h = std::fmod((c[1] - c[2]) / d, 6.0f);
            if (h < 0) h += 6;
        } else if (mx == c[1]) {
            h = (c[2] - c[0]) / d + 2;
        } else {
            h = (c[0] - c[1]) / d + 4;
        }
        h /= 6;
    }
    const float h1 = wrap01(h + ctx.params->hue / 360.0f);
    const int k = std::min(static_cast<int>(std::floor(h1 * 8)), 7);
    const HslBand& band = ctx.params->hsl[static_cast<std::size_t>(k)];
    const float h2 = wrap01(h1 + band.hue / 360.0f);
    const float s2 = std::min(1.0f, std::max(0.0f, s * (1 + band.sat)));
    const float l2 = std::min(1.0f, std::max(0.0f, l * (1 + band.luma)));
    const float a = s2 * std::min(l2, 1 - l2);
    const float offsets[3] = {0, 8, 4};
    for (int i = 0; i < 3; ++i) {
        const float kn = std::fmod(offsets[i] + 12 * h2, 12.0f);
        c[static_cast<std::size_t>(i)] = l2 - a * std::clamp(std::min(kn - 3, 9 - kn), -1.0f, 1.0f);
    }
}

struct Developed {
    float r, g, b, a;
};

std::expected<Developed, std::string> develop_pixel(const Context& ctx, std::size_t i) {
    if (i % 4096 == 0 && *ctx.cancel) {
        if (auto ok = (*ctx.cancel)(); !ok) return std::unexpected(std::move(ok.error()));
    }
    // The lens path samples in linear light, whatever the source's encoding.
    const DevelopSource::Pixel px =
        ctx.lens ? optics::sample_corrected(ctx.params->optics, *ctx.source, i) : ctx.source->pixel(i);
    if (!(px.a > 0)) return Developed{px.r, px.g, px.b, px.a};
    const DevelopParams& p = *ctx.params;
    std::array<float, 3> c{px.r, px.g, px.b};
    const bool linear = !ctx.source->rgb16.empty() || ctx.lens;
    for (std::size_t k = 0; k < 3; ++k) c[k] = clamp01(c[k] * ctx.exposure_gain * ctx.wb[k]);
    if (linear) {
        for (float& v : c) v = encode_srgb(v);
    }
    float y = luminance(c[0], c[1], c[2]);
    const float y2 = y * y;
    const float iy2 = (1 - y) * (1 - y);
    const float tone = 1 + 0.9f * ctx.highlights * y2 + 0.9f * ctx.shadows * iy2 +
                       0.7f * ctx.whites * y2 * y2 * y2 + 0.7f * ctx.blacks * iy2 * iy2 * iy2;
    for (float& v : c) v = clamp01(v * tone);
    for (float& v : c) v = clamp01((v - 0.5f) * ctx.contrast + 0.5f);
    y = luminance(c[0], c[1], c[2]);
    const float chroma = std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
    const float sat = ctx.saturation * (1 + (ctx.vibrance - 1) * (1 - chroma));
    for (float& v : c) v = clamp01(y + (v - y) * sat);
    if (std::abs(ctx.dehaze) > 0.001f) {
        y = luminance(c[0], c[1], c[2]);
        const float d = ctx.dehaze * std::max(0.0f, y - std::min({c[0], c[1], c[2]})) * 0.85f;
        for (float& v : c) v = clamp01(v - d);
    }
    if (ctx.mixer_active) colour_mixer(ctx, c);
    y = luminance(c[0], c[1], c[2]);
    const float w_high = clamp01(y * (1 + ctx.split_balance / 2));
    const float w_shadow = clamp01((1 - y) * (1 - ctx.split_balance / 2));
    for (std::size_t k = 0; k < 3; ++k) {
        c[k] = clamp01(c[k] + w_shadow * p.split_shadow[k] + w_high * p.split_highlight[k]);
    }
    for (float& v : c) {
        const float x = 4 * v;
        const int j = std::min(static_cast<int>(std::floor(x)), 4);
        const int j2 = std::min(j + 1, 4);
        const float value = p.curve[static_cast<std::size_t>(j)] +
                            (p.curve[static_cast<std::size_t>(j2)] - p.curve[static_cast<std::size_t>(j)]) *
                                (x - std::floor(x));
        v = clamp01(value);
    }
    return Developed{c[0], c[1], c[2], px.a};
}

std::expected<std::vector<float>, std::string> zeroed_plane(std::size_t n) {
    try {
        return std::vector<float>(n, 0.0f);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string(kNoMemory));
    } catch (const std::length_error&) {
        return std::unexpected(std::string(kNoMemory));
    }
}

// Running-sum box mean of radius r along rows, then along columns in bands of 64 rows.
std::expected<std::vector<float>, std::string> box_blur(const std::vector<float>& in, std::uint32_t w,
                                                        std::uint32_t h, int r, const parallel::CancelCheck& cancel) {
    auto tmp = zeroed_plane(in.size());
    if (!tmp) return tmp;
    auto out = zeroed_plane(in.size());
    if (!out) return out;
    const float div = static_cast<float>(2 * r + 1);
    auto rows = parallel::for_each_index(
        h,
        [&](std::size_t y) -> std::expected<void, std::string> {
            if (cancel) {
                if (auto ok = cancel(); !ok) return ok;
            }
            const float* row = in.data() + y * w;
            float* dst = tmp->data() + y * w;
            float sum = r * row[0];
            for (int x = 0; x <= r; ++x) sum += row[std::min<std::size_t>(x, w - 1)];
            for (std::uint32_t x = 0; x < w; ++x) {
                dst[x] = sum / div;
                sum -= row[std::max<std::int64_t>(std::int64_t{x} - r, 0)];
                sum += row[std::min<std::size_t>(x + r + 1, w - 1)];
            }
            return {};
        });
    if (!rows) return std::unexpected(std::move(rows.error()));
    const std::size_t bands = (h + 63) / 64;
    auto cols = parallel::for_each_index(bands, [&](std::size_t band) -> std::expected<void, std::string> {
        if (cancel) {
            if (auto ok = cancel(); !ok) return ok;
        }
        auto sums = zeroed_plane(w);
        if (!sums) return std::unexpected(std::move(sums.error()));
        const std::int64_t y0 = static_cast<std::int64_t>(band * 64);
        const auto row_at = [&](std::int64_t y) {
            return tmp->data() + static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, h - 1)) * w;
        };
        for (std::int64_t y = y0 - r; y <= y0 + r; ++y) {
            const float* row = row_at(y);
            for (std::uint32_t x = 0; x < w; ++x) (*sums)[x] += row[x];
        }
        const std::int64_t y1 = std::min<std::int64_t>(y0 + 64, h);
        for (std::int64_t y = y0; y < y1; ++y) {
            if (cancel) {
                if (auto ok = cancel(); !ok) return ok;
            }
            float* dst = out->data() + static_cast<std::size_t>(y) * w;
            const float* drop = row_at(std::max<std::int64_t>(y - r, 0));
            const float* add = row_at(std::min<std::int64_t>(y + r + 1, h - 1));
            for (std::uint32_t x = 0; x < w; ++x) {
                dst[x] = (*sums)[x] / div;
                (*sums)[x] += add[x] - drop[x];
            }
        }
        return {};
    });
    if (!cols) return std::unexpected(std::move(cols.error()));
    return out;
}

std::uint8_t store8(float v) {
    const float scaled = std::round(v * 255.0f);
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

template <class Sample>
struct Developed8Or16 {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Sample> samples;
};

std::uint32_t rounded_side(double v) {
    const double r = std::round(v);
    if (std::isnan(r) || r < 1) return 1;
    if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

std::uint16_t store16(float v) {
    const float scaled = std::round(v * 65535.0f);
    return static_cast<std::uint16_t>(std::clamp(scaled, 0.0f, 65535.0f));
}

// One develop; Sample is the stored output sample (8 or 16 bits).
template <class Sample>
std::expected<Developed8Or16<Sample>, std::string> develop_impl(const DevelopSource& source,
                                                                const DevelopParams& params,
                                                                const DevelopCancel& cancel) {
    if (cancel) {
        if (auto ok = cancel(); !ok) return std::unexpected(std::move(ok.error()));
    }
    const bool turned = params.rotate == 90 || params.rotate == 270;
    const std::uint32_t rot_w = turned ? source.height : source.width;
    const std::uint32_t rot_h = turned ? source.width : source.height;
    std::uint32_t out_w = rot_w;
    std::uint32_t out_h = rot_h;
    if (params.crop) {
        const auto& k = *params.crop;
        out_w = rounded_side(static_cast<double>(rot_w) * (k[2] - k[0]));
        out_h = rounded_side(static_cast<double>(rot_h) * (k[3] - k[1]));
    }
    const std::size_t n = std::size_t{source.width} * source.height;
    if (n == 0) return std::unexpected(std::string("Invalid photo dimensions"));
    if (std::any_of(params.local_adjustments.begin(), params.local_adjustments.end(),
                    [](const LocalAdjustment& a) { return a.enabled; })) {
        return std::unexpected(std::string("Local adjustments cannot be developed yet."));
    }
    const Context ctx = make_context(source, params, cancel);
    const parallel::CancelCheck check = cancel ? parallel::CancelCheck(cancel) : parallel::CancelCheck();

    // Clarity needs the developed colour of every source pixel before the output pass.
    std::vector<float> plane;
    std::vector<float> lens_alpha;  // corrected alpha per source pixel, with clarity and lenses
    if (std::abs(params.clarity) > 0.001f) {
        if (ctx.lens) {
            auto alphas = zeroed_plane(n);
            if (!alphas) return std::unexpected(std::move(alphas.error()));
            lens_alpha = std::move(*alphas);
        }
        if (n > std::numeric_limits<std::size_t>::max() / 3) return std::unexpected(std::string("Photo dimensions overflow"));
        auto colour = zeroed_plane(n * 3);
        if (!colour) return std::unexpected(std::move(colour.error()));
        plane = std::move(*colour);
        auto first = parallel::for_each_index(n, [&](std::size_t i) -> std::expected<void, std::string> {
            auto px = develop_pixel(ctx, i);
            if (!px) return std::unexpected(std::move(px.error()));
            plane[3 * i] = px->r;
            plane[3 * i + 1] = px->g;
            plane[3 * i + 2] = px->b;
            if (!lens_alpha.empty()) lens_alpha[i] = px->a;
            return {};
        });
        if (!first) return std::unexpected(std::move(first.error()));
        auto luma = zeroed_plane(n);
        if (!luma) return std::unexpected(std::move(luma.error()));
        auto filled = parallel::for_each_index(
            n, [&](std::size_t i) { (*luma)[i] = luminance(plane[3 * i], plane[3 * i + 1], plane[3 * i + 2]); },
            check);
        if (!filled) return std::unexpected(std::move(filled.error()));
        const int r = static_cast<int>(std::clamp(std::min(source.width, source.height) / 260.0f, 2.0f, 10.0f));
        auto blurred = box_blur(*luma, source.width, source.height, r, check);
        if (!blurred) return std::unexpected(std::move(blurred.error()));
        const float s = 3 * clampf(params.clarity, -1, 1) / (static_cast<float>(r) / 2 + 1);
        auto applied = parallel::for_each_index(
            n,
            [&](std::size_t i) {
                const float y = (*luma)[i];
                if (!(y > 0.0001f)) return;
                const float yc = clamp01(y + (y - (*blurred)[i]) * s);
                for (int c = 0; c < 3; ++c) plane[3 * i + c] = clamp01(plane[3 * i + c] * yc / y);
            },
            check);
        if (!applied) return std::unexpected(std::move(applied.error()));
    }

    const float grain = std::clamp(params.grain, -1.0f, 1.0f);
    const float vignette = std::clamp(params.vignette, -1.0f, 1.0f);
    const std::uint64_t out_pixels = std::uint64_t{out_w} * out_h;
    if (out_pixels > (std::uint64_t{1} << 62) - 1) return std::unexpected(std::string("Photo output dimensions overflow"));
    Developed8Or16<Sample> result;
    result.width = out_w;
    result.height = out_h;
    try {
        result.samples.assign(static_cast<std::size_t>(out_pixels) * 4, 0);
    } catch (const std::exception&) {
        return std::unexpected(std::string(kNoMemory));
    }
    const double W = source.width;
    const double H = source.height;
    auto rows = parallel::for_each_index(out_h, [&](std::size_t y) -> std::expected<void, std::string> {
        if (cancel) {
            if (auto ok = cancel(); !ok) return ok;
        }
        Sample* row = result.samples.data() + y * out_w * 4;
        for (std::uint32_t x = 0; x < out_w; ++x) {
            double gx = x + 0.5;
            double gy = y + 0.5;
            if (params.crop) {
                const auto& k = *params.crop;
                gx = ((x + 0.5) / out_w * (double{k[2]} - k[0]) + k[0]) * rot_w;
                gy = ((y + 0.5) / out_h * (double{k[3]} - k[1]) + k[1]) * rot_h;
            }
            double sx_f = gx;
            double sy_f = gy;
            switch (params.rotate) {
                case 90: sx_f = gy, sy_f = H - gx; break;
                case 180: sx_f = W - gx, sy_f = H - gy; break;
                case 270: sx_f = W - gy, sy_f = gx; break;
                default: break;
            }
            const double sx = std::round(sx_f - 0.5);
            const double sy = std::round(sy_f - 0.5);
            if (sx < 0 || sy < 0 || sx >= W || sy >= H) continue;
            const std::size_t i = static_cast<std::size_t>(sx) + static_cast<std::size_t>(sy) * source.width;
            Developed px{};
            if (plane.empty()) {
                auto d = develop_pixel(ctx, i);
                if (!d) return std::unexpected(std::move(d.error()));
                px = *d;
            } else {
                px = {plane[3 * i], plane[3 * i + 1], plane[3 * i + 2],
                      !lens_alpha.empty()     ? lens_alpha[i]
                      : source.rgb16.empty() ? source.rgba8[4 * i + 3] / 255.0f
                                             : 1.0f};
            }
            float c[3] = {px.r, px.g, px.b};
            if (std::abs(vignette) > 0.001f) {
                const float dx = 2 * (static_cast<float>(x) / out_w - 0.5f);
                const float dy = 2 * (static_cast<float>(y) / out_h - 0.5f);
                const float f = -0.595f * vignette * (dx * dx + dy * dy);
                for (float& v : c) v = vignette > 0 ? clamp01(v * (1 + f)) : clamp01(v + (1 - v) * f);
            }
            if (grain > 0.001f) {
                std::uint32_t h = static_cast<std::uint32_t>(x + y * out_w);
                h = h * 747796405u + 2891336453u;
                h ^= h >> 13;
                h = (h * 1274126177u) >> 24;
                const double noise = 2.0 * h / 255.0 - 1.0;
                const float delta = static_cast<float>((0.1 * grain * grain + 0.1 * grain) * noise);
                for (float& v : c) v = clamp01(v + delta);
            }
            const auto store = [](float v) {
                if constexpr (std::is_same_v<Sample, float>) {
                    return v;
                } else if constexpr (sizeof(Sample) == 1) {
                    return store8(v);
                } else {
                    return store16(v);
                }
            };
            row[x * 4] = store(c[0]);
            row[x * 4 + 1] = store(c[1]);
            row[x * 4 + 2] = store(c[2]);
            row[x * 4 + 3] = store(px.a);
        }
        return {};
    });
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (cancel) {
        if (auto ok = cancel(); !ok) return std::unexpected(std::move(ok.error()));
    }
    return result;
}

}  // namespace

std::expected<DevelopedPixels, std::string> develop_rgba8(const DevelopSource& source, const DevelopParams& params,
                                                         const DevelopCancel& cancel) {
    auto developed = develop_impl<std::uint8_t>(source, params, cancel);
    if (!developed) return std::unexpected(std::move(developed.error()));
    return DevelopedPixels{developed->width, developed->height, std::move(developed->samples)};
}

std::expected<DevelopedPixels16, std::string> develop_rgba16(const DevelopSource& source, const DevelopParams& params,
                                                            const DevelopCancel& cancel) {
    auto developed = develop_impl<std::uint16_t>(source, params, cancel);
    if (!developed) return std::unexpected(std::move(developed.error()));
    return DevelopedPixels16{developed->width, developed->height, std::move(developed->samples)};
}

std::expected<DevelopedPixelsF32, std::string> develop_rgba_f32(const DevelopSource& source, const DevelopParams& params,
                                                               const JobControl& job) {
    const DevelopCancel cancel = [job]() -> std::expected<void, std::string> {
        if (job.cancel_flag().load()) return std::unexpected(std::string("Cancelled"));
        return {};
    };
    auto developed = develop_impl<float>(source, params, cancel);
    if (!developed) return std::unexpected(std::move(developed.error()));
    return DevelopedPixelsF32{developed->width, developed->height, std::move(developed->samples)};
}

}  // namespace tsr::photo
