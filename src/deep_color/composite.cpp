#include "deep_color/composite.h"

#include "deep_color/composite/vector.h"
#include "parallel/pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace tsr::composite {
namespace {

using deep_color::FloatStorage;
using deep_color::Raster;

constexpr std::size_t kCheckEvery = 4096;
constexpr std::uint32_t kMaxDepth = 64;

std::string text(const char* s) { return std::string(s); }

float lum(const float* c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

void clip_color(float* c) {
    const float l = lum(c);
    const float n = std::min({c[0], c[1], c[2]});
    const float x = std::max({c[0], c[1], c[2]});
    if (n < 0) {
        for (int i = 0; i < 3; ++i) c[i] = l + (c[i] - l) * l / (l - n);
    }
    if (x > 1) {
        for (int i = 0; i < 3; ++i) c[i] = l + (c[i] - l) * (1 - l) / (x - l);
    }
}

void set_lum(const float* c, float l, float* out) {
    const float d = l - lum(c);
    for (int i = 0; i < 3; ++i) out[i] = c[i] + d;
    clip_color(out);
}

float sat(const float* c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

void set_sat(const float* c, float s, float* out) {
    const float mn = std::min({c[0], c[1], c[2]});
    const float range = std::max({c[0], c[1], c[2]}) - mn;
    for (int i = 0; i < 3; ++i) out[i] = range > 0 ? (c[i] - mn) * s / range : 0.0f;
}

// min/max that take the other operand when one is NaN.
float nan_min(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float nan_max(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

float soft_d(float x) { return x <= 0.25f ? ((16 * x - 12) * x + 4) * x : std::sqrt(x); }

float separable(BlendMode mode, float cb, float cs) {
    switch (mode) {
        case BlendMode::Normal: return cs;
        case BlendMode::Multiply: return cb * cs;
        case BlendMode::Screen: return cb + cs - cb * cs;
        case BlendMode::Overlay: return cb <= 0.5f ? 2 * cs * cb : 1 - 2 * (1 - cb) * (1 - cs);
        case BlendMode::Darken: return nan_min(cb, cs);
        case BlendMode::Lighten: return nan_max(cb, cs);
        case BlendMode::ColorDodge:
            return cb <= 0 ? 0.0f : cs >= 1 ? 1.0f : std::min(1.0f, cb / (1 - cs));
        case BlendMode::ColorBurn:
            return cb >= 1 ? 1.0f : cs <= 0 ? 0.0f : 1 - std::min(1.0f, (1 - cb) / cs);
        case BlendMode::HardLight: return cs <= 0.5f ? 2 * cb * cs : 1 - 2 * (1 - cs) * (1 - cb);
        case BlendMode::SoftLight:
            return cs <= 0.5f ? cb - (1 - 2 * cs) * cb * (1 - cb) : cb + (2 * cs - 1) * (soft_d(cb) - cb);
        case BlendMode::Difference: return std::fabs(cb - cs);
        case BlendMode::Exclusion: return cb + cs - 2 * cb * cs;
        default: return cs;
    }
}

struct Scratch {
    FloatStorage storage;
    std::span<float> samples;
};

std::expected<Scratch, std::string> zeroed_buffer(std::size_t n, const Progress& progress) {
    if (n >= (std::size_t{1} << 60)) return std::unexpected(text("Buffer allocation size overflow"));
    auto s = FloatStorage::zeroed_with_hook(n * 4, progress);
    if (!s) return std::unexpected(s.error());
    auto span = *s->make_mut();
    return Scratch{std::move(*s), span};
}

std::expected<Scratch, std::string> copied_buffer(std::span<const float> src) {
    auto s = FloatStorage::copy_of(src);
    if (!s) return std::unexpected(s.error());
    auto span = *s->make_mut();
    return Scratch{std::move(*s), span};
}

Pixel at(std::span<const float> b, std::size_t i) { return {b[i * 4], b[i * 4 + 1], b[i * 4 + 2], b[i * 4 + 3]}; }
void put(std::span<float> b, std::size_t i, const Pixel& p) { std::copy(p.begin(), p.end(), b.begin() + i * 4); }

std::expected<void, std::string> check(const Progress& progress) {
    if (progress) return progress();
    return {};
}

// f(i) for every pixel index in [0, n), in pieces of 4,096 pixels each begun with a cancel
// check. Every pixel is computed alone from its own inputs, so the result does not depend on
// how the pieces are run.
template <class F>
std::expected<void, std::string> for_pixels(std::size_t n, const Progress& progress, F&& f) {
    const std::size_t pieces = (n + kCheckEvery - 1) / kCheckEvery;
    return parallel::for_each_index(pieces, [&](std::size_t piece) -> std::expected<void, std::string> {
        if (auto ok = check(progress); !ok) return ok;
        const std::size_t end = std::min(n, (piece + 1) * kCheckEvery);
        for (std::size_t i = piece * kCheckEvery; i < end; ++i) f(i);
        return {};
    });
}

WorkBuffer with_samples(const WorkBuffer& b, std::span<float> samples) {
    WorkBuffer out = b;
    out.samples = samples;
    return out;
}

Pixel source_over(const Pixel& dst, Pixel src, float alpha_scale) {
    src[3] *= alpha_scale;
    return blend_pixel(dst, src, BlendMode::Normal, 1.0f);
}

std::expected<void, std::string> composite_clipping_run(const FloatDocument& doc,
                                                        const FloatLayer& base,
                                                        std::span<const FloatLayer* const> run,
                                                        const WorkBuffer& buffer,
                                                        std::uint32_t depth,
                                                        const Progress& progress) {
    if (!(base.opacity > 0)) return {};
    if (base.has_effects) {
        return std::unexpected(text("Native clipping base effects require the float effect renderer; save .tsr to retain the editable stack"));
    }
    const std::size_t n = buffer.n;
    auto base_buf = zeroed_buffer(n, progress);
    if (!base_buf) return std::unexpected(base_buf.error());
    FloatLayer plain_base = base;
    plain_base.opacity = 1;
    plain_base.fill_opacity = 1;
    plain_base.pass_through = false;
    plain_base.blend = BlendMode::Normal;
    if (auto ok = composite_layer(doc, plain_base, with_samples(buffer, base_buf->samples), depth, progress); !ok) return ok;
    const bool pass_group = base.is_group && base.pass_through;
    std::optional<Scratch> unclipped;
    if (pass_group) {
        auto copy = copied_buffer(base_buf->samples);
        if (!copy) return std::unexpected(copy.error());
        unclipped = std::move(*copy);
    }
    auto clip_buf = zeroed_buffer(n, progress);
    if (!clip_buf) return std::unexpected(clip_buf.error());
    for (const FloatLayer* clipped : run) {
        if (auto ok = check(progress); !ok) return ok;
        if (!clipped->visible) continue;
        std::fill(clip_buf->samples.begin(), clip_buf->samples.end(), 0.0f);
        FloatLayer layer = *clipped;
        layer.pass_through = false;
        layer.blend = BlendMode::Normal;
        if (auto ok = composite_layer(doc, layer, with_samples(buffer, clip_buf->samples), depth, progress); !ok) return ok;
        const BlendMode mode = clipped->blend;
        auto ok = for_pixels(n, progress, [&](std::size_t i) {
            Pixel b = at(base_buf->samples, i);
            if (b[3] > 0) {
                const float alpha = b[3];
                b[3] = 1;
                Pixel r = blend_pixel(b, at(clip_buf->samples, i), mode, 1.0f);
                r[3] = alpha;
                put(base_buf->samples, i, r);
            } else {
                put(base_buf->samples, i, Pixel{0, 0, 0, 0});
            }
        });
        if (!ok) return ok;
    }
    const float f = base.opacity * base.fill_opacity;
    if (!pass_group) {
        return for_pixels(n, progress, [&](std::size_t i) {
            put(buffer.samples, i, blend_pixel(at(buffer.samples, i), at(base_buf->samples, i), base.blend, f));
        });
    }
    auto backdrop = copied_buffer(buffer.samples);
    if (!backdrop) return std::unexpected(backdrop.error());
    if (auto ok = composite_layer(doc, base, buffer, depth, progress); !ok) return ok;
    return for_pixels(n, progress, [&](std::size_t i) {
        const Pixel d = at(backdrop->samples, i);
        const Pixel p = at(buffer.samples, i);
        const Pixel a = source_over(d, at(base_buf->samples, i), f);
        const Pixel b = source_over(d, at(unclipped->samples, i), f);
        const float alpha = std::clamp(p[3] + a[3] - b[3], 0.0f, 1.0f);
        Pixel r{0, 0, 0, 0};
        if (alpha > 0) {
            for (int c = 0; c < 3; ++c) r[c] = (p[3] * p[c] + a[3] * a[c] - b[3] * b[c]) / alpha;
            r[3] = alpha;
        }
        put(buffer.samples, i, r);
    });
}

std::expected<void, std::string> composite_group(const FloatDocument& doc, const FloatLayer& layer,
                                                 const WorkBuffer& buffer, std::uint32_t depth,
                                                 const Progress& progress) {
    if (layer.has_effects) return std::unexpected(text("High-depth group effects require explicit raster conversion"));
    auto group = layer.pass_through ? copied_buffer(buffer.samples) : zeroed_buffer(buffer.n, progress);
    if (!group) return std::unexpected(group.error());
    if (auto ok = composite_children(doc, layer.id, with_samples(buffer, group->samples), depth + 1, progress); !ok) return ok;
    const std::size_t n = std::min(buffer.samples.size(), group->samples.size()) / 4;
    return for_pixels(n, progress, [&](std::size_t i) {
        const float x = static_cast<float>(i % buffer.width) / buffer.scale;
        const float y = static_cast<float>(i / buffer.width) / buffer.scale;
        const float f = layer.opacity * layer.fill_opacity * layer_mask_coverage(layer, std::nullopt, x, y);
        const Pixel g = at(group->samples, i);
        const Pixel b = at(buffer.samples, i);
        if (layer.pass_through) {
            const float alpha = f * g[3] + (1 - f) * b[3];
            Pixel r{0, 0, 0, 0};
            if (alpha > 0) {
                for (int c = 0; c < 3; ++c) r[c] = (f * g[3] * g[c] + (1 - f) * b[3] * b[c]) / alpha;
                r[3] = alpha;
            }
            put(buffer.samples, i, r);
        } else {
            put(buffer.samples, i, blend_pixel(b, g, layer.blend, f));
        }
    });
}

std::expected<void, std::string> composite_raster(const FloatDocument& doc, const FloatLayer& layer,
                                                  const WorkBuffer& buffer, const Progress& progress) {
    if (!layer.pixels) return {};
    auto converted = deep_color::convert_color(*layer.pixels, doc.color);
    if (!converted) return std::unexpected(converted.error());
    if (layer.has_effects) {
        return std::unexpected(text("Apply pixel effects before high-depth export; native layer effect rendering is not yet supported"));
    }
    const auto inverse = layer.content_transform.inverted();
    if (!inverse) return {};
    const float opacity = layer.opacity * layer.fill_opacity;
    return for_pixels(buffer.n, progress, [&](std::size_t i) {
        const float dx = (static_cast<float>(i % buffer.width) + 0.5f) / buffer.scale;
        const float dy = (static_cast<float>(i / buffer.width) + 0.5f) / buffer.scale;
        const auto p = inverse->map(dx, dy);
        const Pixel s = deep_color::sample_bilinear(*converted, p[0], p[1]);
        const float m = layer.mask ? layer_mask_coverage(layer, p, dx, dy) : 1.0f;
        put(buffer.samples, i, blend_pixel(at(buffer.samples, i), s, layer.blend, opacity * m));
    });
}

std::uint32_t saturating_u32(double v) {
    if (!(v > 0)) return 0;
    const double r = std::round(v);
    if (r > 4294967040.0) return 4294967295u;
    return static_cast<std::uint32_t>(r);
}

bool has_non_separable(const FloatDocument& doc) {
    return std::any_of(doc.layers.begin(), doc.layers.end(), [](const FloatLayer& l) {
        return l.blend >= BlendMode::Hue;
    });
}

std::expected<Raster, std::string> composite_rgb(const FloatDocument& doc, NativeRenderSize size,
                                                 const Progress& progress) {
    if (size.width == 0 || size.height == 0) return std::unexpected(text("Pixel dimensions must be positive"));
    const std::uint64_t n = std::uint64_t{size.width} * size.height;
    if (n >= (std::uint64_t{1} << 59)) return std::unexpected(text("Pixel dimensions overflow addressable memory"));
    auto work = FloatStorage::zeroed_with_hook(n * 4, progress);
    if (!work) return std::unexpected(work.error());
    auto samples = *work->make_mut();
    if (!doc.transparent) {
        parallel::for_range(n, [&](std::size_t begin, std::size_t end) {
            std::fill(samples.begin() + begin * 4, samples.begin() + end * 4, 1.0f);
        });
    }
    const WorkBuffer buffer{samples, n, size.scale, size.width, size.height};
    if (auto ok = composite_children(doc, std::nullopt, buffer, 0, progress); !ok) return std::unexpected(ok.error());
    std::atomic<bool> finite{true};
    parallel::for_range(samples.size(), [&](std::size_t begin, std::size_t end) {
        if (!std::all_of(samples.begin() + begin, samples.begin() + end, deep_color::is_finite_sample)) finite = false;
    });
    if (samples.size() != n * 4 || !finite) {
        return std::unexpected(text("Invalid native pixel samples"));
    }
    auto bytes = deep_color::ByteStorage::zeroed_with_hook(n * 4, progress);
    if (!bytes) return std::unexpected(bytes.error());
    auto out = *bytes->make_mut();
    constexpr std::size_t kChunk = 65'536;
    auto converted = parallel::for_each_index((samples.size() + kChunk - 1) / kChunk,
                                              [&](std::size_t chunk) -> std::expected<void, std::string> {
        if (auto ok = check(progress); !ok) return ok;
        const std::size_t end = std::min(samples.size(), (chunk + 1) * kChunk);
        for (std::size_t i = chunk * kChunk; i < end; ++i) out[i] = deep_color::float_to_byte(samples[i]);
        return {};
    });
    if (!converted) return std::unexpected(converted.error());
    Raster result{size.width, size.height, std::move(*bytes),
                  deep_color::NativePixels{std::nullopt, deep_color::ByteStorage::empty(), 1,
                                           deep_color::SampleDepth::F32, std::move(*work)},
                  1};
    if (!doc.color.icc_profile.empty()) {
        if (auto ok = deep_color::assign_rgb_profile(result, doc.color.icc_profile, doc.color.intent); !ok) {
            return std::unexpected(ok.error());
        }
    }
    if (auto ok = check(progress); !ok) return std::unexpected(ok.error());
    return result;
}

// A vector layer alone at document resolution, as a raster layer covering the document.
std::expected<void, std::string> rasterize_vector_layer(const FloatDocument& doc, FloatLayer& layer,
                                                        const Progress& progress) {
    FloatDocument alone = doc;
    alone.color = deep_color::ColorSettings{{}, 0, false, deep_color::SampleDepth::U8};
    alone.transparent = true;
    FloatLayer copy = layer;
    copy.parent.reset();
    copy.blend = BlendMode::Normal;
    copy.opacity = 1;
    alone.layers = {std::move(copy)};
    auto rendered = deep_color::render_native_float(alone, 1, progress);
    if (!rendered) return std::unexpected(rendered.error());
    layer.is_vector = false;
    layer.shapes.clear();
    layer.pixels = std::move(*rendered);
    layer.content_transform = Affine{doc.width / static_cast<float>(layer.pixels->w), 0, 0,
                                     doc.height / static_cast<float>(layer.pixels->h), 0, 0};
    layer.mask.reset();
    layer.has_effects = false;
    return {};
}

std::expected<Raster, std::string> composite_cmyk(const FloatDocument& doc, NativeRenderSize size,
                                                  const Progress& progress) {
    for (const FloatLayer& layer : doc.layers) {
        if (!layer.is_vector) continue;
        for (const FloatShape& s : layer.shapes) {
            if (s.mask || s.frame || s.parent) {
                return std::unexpected(text("CMYK vector clips and shape masks require an ink-aware float coverage compositor; save .tsr to preserve their original samples."));
            }
        }
    }
    if (auto ok = check(progress); !ok) return std::unexpected(ok.error());
    const deep_color::ColorSettings reset{{}, 0, false, deep_color::SampleDepth::F32};
    if (has_non_separable(doc)) {
        FloatDocument copy = doc;
        copy.color = reset;
        for (FloatLayer& layer : copy.layers) {
            if (!layer.pixels) continue;
            auto converted = deep_color::convert_color(*layer.pixels, reset);
            if (!converted) return std::unexpected(converted.error());
            layer.pixels = std::move(*converted);
        }
        auto rgb = composite_document(copy, size, progress);
        if (!rgb) return rgb;
        return deep_color::convert_color(*rgb, doc.color);
    }
    std::optional<FloatStorage> inks;
    std::span<float> out;
    for (std::size_t k = 0; k < 4; ++k) {
        if (auto ok = check(progress); !ok) return std::unexpected(ok.error());
        FloatDocument copy = doc;
        copy.color = deep_color::ColorSettings{{}, 0, false, deep_color::SampleDepth::U8};
        for (FloatLayer& layer : copy.layers) {
            if (layer.is_group) continue;
            if (layer.is_vector) {
                if (auto ok = rasterize_vector_layer(doc, layer, progress); !ok) return std::unexpected(ok.error());
            }
            if (!layer.pixels) continue;
            auto converted = deep_color::convert_color(*layer.pixels, doc.color);
            if (!converted) return std::unexpected(converted.error());
            if (!converted->native) return std::unexpected(text("Missing CMYK samples"));
            if (!converted->native->cmyk) return std::unexpected(text("Missing CMYK inks"));
            const auto src = converted->native->cmyk->values();
            const std::size_t pixels = src.size() / 5;
            auto grey = FloatStorage::zeroed_with_hook(pixels * 4, progress);
            if (!grey) return std::unexpected(grey.error());
            auto g = *grey->make_mut();
            for (std::size_t p = 0; p < pixels; ++p) {
                const float v = 1 - src[p * 5 + k];
                g[p * 4] = g[p * 4 + 1] = g[p * 4 + 2] = v;
                g[p * 4 + 3] = src[p * 5 + 4];
            }
            auto image = deep_color::from_float_rgba(converted->w, converted->h, deep_color::SampleDepth::F32, std::move(*grey));
            if (!image) return std::unexpected(image.error());
            layer.pixels = std::move(*image);
        }
        auto pass = composite_document(copy, size, progress);
        if (!pass) return pass;
        if (k == 0) {
            auto len = deep_color::checked_pixel_buffer_len(size.width, size.height, 5);
            if (!len) return std::unexpected(len.error());
            auto buffer = FloatStorage::zeroed_with_hook(*len, progress);
            if (!buffer) return std::unexpected(buffer.error());
            out = *buffer->make_mut();
            inks = std::move(*buffer);
        }
        const std::size_t n = std::size_t{size.width} * size.height;
        for (std::size_t i = 0; i < n; ++i) {
            const Pixel p = deep_color::float_pixel(*pass, i);
            out[5 * i + k] = 1 - p[0];
            out[5 * i + 4] = p[3];
        }
    }
    return deep_color::from_cmyka(size.width, size.height, doc.color.depth, std::move(*inks),
                                  doc.color.icc_profile, doc.color.intent);
}

}  // namespace

std::optional<Affine> Affine::inverted() const {
    const float det = sx * sy - kx * ky;
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    const float a = sy / det, b = -kx / det, c = -ky / det, d = sx / det;
    return Affine{a, b, c, d, -(a * tx + b * ty), -(c * tx + d * ty)};
}

Pixel blend_pixel(const Pixel& backdrop, const Pixel& source, BlendMode mode, float opacity) {
    const float as = std::clamp(opacity * source[3], 0.0f, 1.0f);
    const float ab = std::clamp(backdrop[3], 0.0f, 1.0f);
    const float ao = as + (1 - as) * ab;
    if (!(ao > 0)) return {0, 0, 0, 0};
    float b[3];
    const float* cb = backdrop.data();
    const float* cs = source.data();
    switch (mode) {
        case BlendMode::Hue: {
            float t[3];
            set_sat(cs, sat(cb), t);
            set_lum(t, lum(cb), b);
            break;
        }
        case BlendMode::Saturation: {
            float t[3];
            set_sat(cb, sat(cs), t);
            set_lum(t, lum(cb), b);
            break;
        }
        case BlendMode::Color: set_lum(cs, lum(cb), b); break;
        case BlendMode::Luminosity: set_lum(cb, lum(cs), b); break;
        default:
            for (int c = 0; c < 3; ++c) b[c] = separable(mode, cb[c], cs[c]);
    }
    Pixel r;
    for (int c = 0; c < 3; ++c) {
        r[c] = ((1 - as) * ab * cb[c] + as * (1 - ab) * cs[c] + as * ab * b[c]) / ao;
    }
    r[3] = ao;
    return r;
}

float layer_mask_coverage(const FloatLayer& layer, std::optional<std::array<float, 2>> mask_point,
                          float x, float y) {
    if (!layer.mask) return 1.0f;
    std::array<float, 2> p{x, y};
    if (mask_point) {
        p = *mask_point;
    } else if (layer.mask_size[0] > 0 && layer.mask_size[1] > 0) {
        p = {(x - layer.mask_origin[0]) * static_cast<float>(layer.mask->w) / layer.mask_size[0],
             (y - layer.mask_origin[1]) * static_cast<float>(layer.mask->h) / layer.mask_size[1]};
    }
    const Pixel s = deep_color::sample_bilinear(*layer.mask, p[0], p[1]);
    return std::clamp((0.2126f * s[0] + 0.7152f * s[1] + 0.0722f * s[2]) * s[3], 0.0f, 1.0f);
}

std::expected<void, std::string> composite_children(const FloatDocument& doc,
                                                    std::optional<std::uint64_t> parent,
                                                    const WorkBuffer& buffer, std::uint32_t depth,
                                                    const Progress& progress) {
    if (auto ok = check(progress); !ok) return ok;
    if (depth >= kMaxDepth) return std::unexpected(text("Native composite group depth exceeds limit"));
    std::vector<const FloatLayer*> children;
    for (const FloatLayer& l : doc.layers) {
        if (l.parent == parent) children.push_back(&l);
    }
    std::size_t pos = 0;
    while (pos < children.size()) {
        const FloatLayer& base = *children[pos];
        std::size_t end = pos + 1;
        if (!base.clipped) {
            while (end < children.size() && children[end]->clipped) ++end;
        }
        const std::span<const FloatLayer* const> run(children.data() + pos + 1, end - pos - 1);
        if (base.visible) {
            auto ok = run.empty() ? composite_layer(doc, base, buffer, depth, progress)
                                  : composite_clipping_run(doc, base, run, buffer, depth, progress);
            if (!ok) return ok;
        }
        pos = end;
    }
    return {};
}

std::expected<void, std::string> composite_layer(const FloatDocument& doc, const FloatLayer& layer,
                                                 const WorkBuffer& buffer, std::uint32_t depth,
                                                 const Progress& progress) {
    if (auto ok = check(progress); !ok) return ok;
    if (layer.has_svg_filter) {
        return std::unexpected(text("Native SVG filter graphs require a float effect renderer; save .tsr to retain the authored document."));
    }
    if (!(layer.opacity > 0)) return {};
    if (layer.has_artwork_masks) {
        return std::unexpected(text("High-depth live artwork mask rendering requires explicit raster conversion"));
    }
    if (layer.is_group) return composite_group(doc, layer, buffer, depth, progress);
    if (layer.is_vector) return vector::render_vector_layer(doc, layer, buffer, progress);
    return composite_raster(doc, layer, buffer, progress);
}

std::expected<Raster, std::string> composite_document(const FloatDocument& doc,
                                                      NativeRenderSize size,
                                                      const Progress& progress) {
    // The float compositor runs wholly on the calling thread (export and merge jobs bring
    // their own worker thread), so its progress hook is never called from elsewhere.
    parallel::ThreadCap calling_thread_only(1);
    return doc.color.cmyk ? composite_cmyk(doc, size, progress) : composite_rgb(doc, size, progress);
}

}  // namespace tsr::composite

namespace tsr::deep_color {

Pixel sample_bilinear(const Raster& raster, float x, float y) {
    if (!(x >= 0) || !(y >= 0) || x >= static_cast<float>(raster.w) || y >= static_cast<float>(raster.h)) {
        return {0, 0, 0, 0};
    }
    const float fx = x - 0.5f, fy = y - 0.5f;
    const float flx = std::floor(fx), fly = std::floor(fy);
    auto sat32 = [](float v) {
        return static_cast<std::int64_t>(std::clamp(v, -2147483648.0f, 2147483520.0f));
    };
    const std::int64_t x0 = sat32(flx), y0 = sat32(fly);
    const float tx = fx - flx, ty = fy - fly;
    const std::int64_t maxx = std::int64_t{raster.w} - 1, maxy = std::int64_t{raster.h} - 1;
    const float weights[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
    const std::int64_t xs[4] = {x0, x0 + 1, x0, x0 + 1};
    const std::int64_t ys[4] = {y0, y0, y0 + 1, y0 + 1};
    // Taps are read in place; a tap beyond the stored samples reads as transparent.
    const std::span<const float> native =
        raster.native ? raster.native->samples.values() : std::span<const float>();
    const std::span<const std::uint8_t> bytes = raster.native ? std::span<const std::uint8_t>() : raster.data.values();
    const std::size_t stored = raster.native ? native.size() / 4 : bytes.size() / 4;
    float sum[4] = {0, 0, 0, 0};
    for (int t = 0; t < 4; ++t) {
        const std::size_t index = static_cast<std::size_t>(std::clamp(ys[t], std::int64_t{0}, maxy)) * raster.w +
                                  static_cast<std::size_t>(std::clamp(xs[t], std::int64_t{0}, maxx));
        Pixel p{0, 0, 0, 0};
        if (index < stored) {
            if (raster.native) {
                p = {native[index * 4], native[index * 4 + 1], native[index * 4 + 2], native[index * 4 + 3]};
            } else {
                p = {bytes[index * 4] / 255.0f, bytes[index * 4 + 1] / 255.0f, bytes[index * 4 + 2] / 255.0f,
                     bytes[index * 4 + 3] / 255.0f};
            }
        }
        const float a = std::clamp(p[3], 0.0f, 1.0f);
        for (int c = 0; c < 3; ++c) sum[c] += weights[t] * p[c] * a;
        sum[3] += weights[t] * a;
    }
    if (sum[3] > 0) return {sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3], sum[3]};
    return {sum[0], sum[1], sum[2], sum[3]};
}

namespace {

std::expected<void, std::string> entry_checks(const composite::FloatDocument& doc,
                                              const composite::Progress& progress) {
    if (progress) {
        if (auto ok = progress(); !ok) return ok;
    }
    if (doc.has_motion_or_3d) {
        return std::unexpected(std::string("MotionUnsupported: Native float compositor cannot preserve nested compositions or 3D artwork. Save .tsr or .tsrmotion, or export an explicit rendered animation."));
    }
    return {};
}

// The export size rule for a real-valued scale.
std::expected<composite::NativeRenderSize, std::string> scaled_size(float width, float height,
                                                                   double scale) {
    const float s = static_cast<float>(scale);
    if (!std::isfinite(scale) || !(scale > 0) || !std::isfinite(s) || !(s > 0)) {
        return std::unexpected(std::string("Export scale must be a positive finite number"));
    }
    auto side = [&](float v) -> std::optional<std::uint32_t> {
        if (!std::isfinite(v) || !(v > 0)) return std::nullopt;
        const double r = std::max(1.0, std::round(double{v} * scale));
        if (!std::isfinite(r) || r > 4294967295.0) return std::nullopt;
        return static_cast<std::uint32_t>(r);
    };
    const auto w = side(width), h = side(height);
    if (!w || !h) return std::unexpected(std::string("Export dimensions exceed the addressable pixel range"));
    return composite::NativeRenderSize{s, *w, *h};
}

}  // namespace

std::expected<Raster, std::string> render_native_float_scaled(const composite::FloatDocument& doc,
                                                              const composite::Progress& progress,
                                                              double export_scale) {
    if (auto ok = entry_checks(doc, progress); !ok) return std::unexpected(ok.error());
    auto size = scaled_size(doc.width, doc.height, export_scale);
    if (!size) return std::unexpected(size.error());
    return composite::composite_document(doc, *size, progress);
}

std::expected<Raster, std::string> render_native_float(const composite::FloatDocument& doc,
                                                       std::uint32_t scale,
                                                       const composite::Progress& progress) {
    if (auto ok = entry_checks(doc, progress); !ok) return std::unexpected(ok.error());
    const float s = static_cast<float>(std::clamp<std::uint32_t>(scale, 1, 8));
    const composite::NativeRenderSize size{s, composite::saturating_u32(doc.width * s),
                                           composite::saturating_u32(doc.height * s)};
    return composite::composite_document(doc, size, progress);
}

}  // namespace tsr::deep_color
