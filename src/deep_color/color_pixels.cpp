#include "deep_color/color_pixels.h"

#include <algorithm>
#include <cmath>

namespace tsr::deep_color {
namespace {

std::string text(const char* s) { return std::string(s); }

bool all_finite(std::span<const float> v) {
    return std::all_of(v.begin(), v.end(), is_finite_sample);
}

std::vector<std::uint8_t> copy_bytes(const ByteStorage& s) {
    return {s.values().begin(), s.values().end()};
}

std::expected<ByteStorage, std::string> render_bytes(std::span<const float> samples) {
    auto bytes = ByteStorage::zeroed(samples.size());
    if (!bytes) return bytes;
    auto out = *bytes->make_mut();
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = float_to_byte(samples[i]);
    return bytes;
}

}  // namespace

std::uint8_t float_to_byte(float v) {
    const float scaled = std::clamp(v, 0.0f, 1.0f) * 255.0f;
    return static_cast<std::uint8_t>(std::clamp(std::round(scaled), 0.0f, 255.0f));
}

std::expected<Raster, std::string> raster_from_rgba(std::uint32_t w, std::uint32_t h,
                                                    std::vector<std::uint8_t> rgba) {
    auto len = checked_pixel_buffer_len(w, h, 4);
    if (!len) return std::unexpected(len.error());
    if (rgba.size() != *len) return std::unexpected(text("Pixel data length mismatch"));
    auto data = ByteStorage::from_vec(std::move(rgba));
    if (!data) return std::unexpected(data.error());
    return Raster{w, h, std::move(*data), std::nullopt, 1};
}

std::expected<Raster, std::string> from_float_rgba(std::uint32_t w, std::uint32_t h,
                                                   SampleDepth depth, FloatStorage samples) {
    if (w == 0 || h == 0) return std::unexpected(text("Pixel dimensions must be positive"));
    const std::uint64_t n = std::uint64_t{w} * h;
    if (n >= (std::uint64_t{1} << 59)) {
        return std::unexpected(text("Pixel dimensions overflow addressable memory"));
    }
    if (samples.size() != n * 4 || !all_finite(samples.values())) {
        return std::unexpected(text("Invalid native pixel samples"));
    }
    auto data = render_bytes(samples.values());
    if (!data) return std::unexpected(data.error());
    return Raster{w, h, std::move(*data),
                  NativePixels{std::nullopt, ByteStorage::empty(), 1, depth, std::move(samples)},
                  1};
}

std::expected<Raster, std::string> from_cmyka(std::uint32_t w, std::uint32_t h, SampleDepth depth,
                                              FloatStorage inks, std::vector<std::uint8_t> profile,
                                              std::uint32_t intent) {
    if (w == 0 || h == 0) return std::unexpected(text("Pixel dimensions must be positive"));
    const std::uint64_t n = std::uint64_t{w} * h;
    if (n >= 461'168'601'842'738'791ull) {
        return std::unexpected(text("Pixel dimensions overflow addressable memory"));
    }
    if (inks.size() != n * 5 || !all_finite(inks.values())) {
        return std::unexpected(text("Invalid native CMYKA samples"));
    }
    auto display = cms::transform_samples(inks.values(), true, profile, true, intent, true);
    if (!display) return std::unexpected(display.error());
    auto raster = from_float_rgba(w, h, depth, std::move(*display));
    if (!raster) return raster;
    auto stored = ByteStorage::from_vec(std::move(profile));
    if (!stored) return std::unexpected(stored.error());
    raster->native->cmyk = std::move(inks);
    raster->native->intent = intent;
    raster->native->icc_profile = std::move(*stored);
    return raster;
}

std::expected<FloatStorage, std::string> float_rgba(const Raster& raster) {
    if (raster.native) return raster.native->samples;
    auto out = FloatStorage::zeroed(std::size_t{raster.w} * raster.h * 4);
    if (!out) return out;
    auto dst = *out->make_mut();
    const auto src = raster.data.values();
    for (std::size_t i = 0; i < dst.size() && i < src.size(); ++i) dst[i] = src[i] / 255.0f;
    return out;
}

Pixel float_pixel(const Raster& raster, std::size_t index) {
    Pixel p{0, 0, 0, 0};
    if (raster.native) {
        const auto s = raster.native->samples.values();
        if (index >= s.size() / 4) return p;
        for (int c = 0; c < 4; ++c) p[c] = s[index * 4 + c];
        return p;
    }
    const auto s = raster.data.values();
    if (index >= s.size() / 4) return p;
    for (int c = 0; c < 4; ++c) p[c] = s[index * 4 + c] / 255.0f;
    return p;
}

std::expected<void, std::string> assign_rgb_profile(Raster& raster,
                                                    std::vector<std::uint8_t> profile,
                                                    std::uint32_t intent) {
    if (auto ok = cms::check_icc_profile(profile, false); !ok) return ok;
    auto floats = float_rgba(raster);
    if (!floats) return std::unexpected(floats.error());
    auto display = cms::transform_samples(floats->values(), false, profile, true, intent, true);
    if (!display) return std::unexpected(display.error());
    auto data = render_bytes(display->values());
    if (!data) return std::unexpected(data.error());
    auto stored = ByteStorage::from_vec(std::move(profile));
    if (!stored) return std::unexpected(stored.error());
    const SampleDepth depth = raster.native ? raster.native->depth : SampleDepth::U8;
    raster.data = std::move(*data);
    raster.native =
        NativePixels{std::nullopt, std::move(*stored), intent, depth, std::move(*floats)};
    ++raster.generation;
    return {};
}

std::expected<void, std::string> replace_float_rgba(Raster& raster, FloatStorage samples) {
    const SampleDepth depth = raster.native ? raster.native->depth : SampleDepth::F32;
    auto fresh = from_float_rgba(raster.w, raster.h, depth, std::move(samples));
    if (!fresh) return std::unexpected(fresh.error());
    if (raster.native) {
        const NativePixels& old = *raster.native;
        if (old.cmyk) {
            auto inks = cms::transform_samples(fresh->native->samples.values(), true,
                                               old.icc_profile.values(), false, old.intent, true);
            if (!inks) return std::unexpected(inks.error());
            const std::size_t pixels = inks->size() / 5;
            auto stored = FloatStorage::zeroed(pixels * 5);
            if (!stored) return std::unexpected(stored.error());
            auto out = *stored->make_mut();
            const auto now = fresh->native->samples.values();
            const auto before = old.samples.values();
            const auto old_inks = old.cmyk->values();
            const auto new_inks = inks->values();
            for (std::size_t p = 0; p < pixels; ++p) {
                // Untouched pixels keep their exact inks; a round trip would not reproduce them.
                const bool same = p * 4 + 3 <= before.size() && p * 5 + 4 <= old_inks.size() &&
                                  now[p * 4] == before[p * 4] &&
                                  now[p * 4 + 1] == before[p * 4 + 1] &&
                                  now[p * 4 + 2] == before[p * 4 + 2];
                const auto& src = same ? old_inks : new_inks;
                for (int c = 0; c < 4; ++c) out[p * 5 + c] = src[p * 5 + c];
                out[p * 5 + 4] = now[p * 4 + 3];
            }
            fresh->native->cmyk = std::move(*stored);
            fresh->native->icc_profile = old.icc_profile;
            fresh->native->intent = old.intent;
        } else if (!old.icc_profile.empty_storage()) {
            if (auto ok = assign_rgb_profile(*fresh, copy_bytes(old.icc_profile), old.intent); !ok) {
                return ok;
            }
        } else {
            fresh->native->intent = old.intent;
        }
    }
    fresh->generation = raster.generation + 1;
    raster = std::move(*fresh);
    return {};
}

std::expected<Raster, std::string> convert_color(const Raster& raster, const ColorSettings& t) {
    if (t.intent >= 4) return std::unexpected(text("Invalid document rendering intent"));
    const NativePixels* n = raster.native ? &*raster.native : nullptr;
    if (n != nullptr && n->cmyk.has_value() == t.cmyk &&
        std::ranges::equal(n->icc_profile.values(), t.icc_profile)) {
        Raster result = raster;
        if (!t.icc_profile.empty() && n->intent != t.intent) {
            if (t.cmyk) {
                auto r = from_cmyka(raster.w, raster.h, t.depth, *n->cmyk, t.icc_profile, t.intent);
                if (!r) return r;
                result = std::move(*r);
            } else if (auto ok = assign_rgb_profile(result, t.icc_profile, t.intent); !ok) {
                return std::unexpected(ok.error());
            }
        }
        result.native->intent = t.intent;
        result.native->depth = t.depth;
        return result;
    }
    auto s = float_rgba(raster);
    if (!s) return std::unexpected(s.error());
    if (n != nullptr && n->cmyk) {
        if (t.intent != n->intent) {
            s = cms::transform_samples(n->cmyk->values(), true, n->icc_profile.values(), true,
                                       t.intent, true);
        }
    } else if (n != nullptr && !n->icc_profile.empty_storage()) {
        s = cms::transform_samples(s->values(), false, n->icc_profile.values(), true, t.intent,
                                   true);
    }
    if (!s) return std::unexpected(s.error());
    std::expected<Raster, std::string> result;
    if (t.cmyk) {
        auto inks = cms::transform_samples(s->values(), true, t.icc_profile, false, t.intent, true);
        if (!inks) return std::unexpected(inks.error());
        result = from_cmyka(raster.w, raster.h, t.depth, std::move(*inks), t.icc_profile, t.intent);
    } else if (!t.icc_profile.empty()) {
        auto f = cms::transform_samples(s->values(), false, t.icc_profile, false, t.intent, true);
        if (!f) return std::unexpected(f.error());
        result = from_float_rgba(raster.w, raster.h, t.depth, std::move(*f));
        if (result) {
            if (auto ok = assign_rgb_profile(*result, t.icc_profile, t.intent); !ok) {
                return std::unexpected(ok.error());
            }
        }
    } else {
        result = from_float_rgba(raster.w, raster.h, t.depth, std::move(*s));
    }
    if (result) result->native->intent = t.intent;
    return result;
}

std::expected<Pixel, std::string> native_color(const Raster& raster, std::uint32_t rgba) {
    float rgb[3] = {(rgba & 0xFF) / 255.0f, ((rgba >> 8) & 0xFF) / 255.0f,
                    ((rgba >> 16) & 0xFF) / 255.0f};
    const float a = (rgba >> 24) / 255.0f;
    const NativePixels* n = raster.native ? &*raster.native : nullptr;
    if (n != nullptr && !n->cmyk && !n->icc_profile.empty_storage()) {
        auto t = cms::transform_samples(rgb, false, n->icc_profile.values(), false, n->intent,
                                        false);
        if (!t) return std::unexpected(t.error());
        std::copy_n(t->values().begin(), 3, rgb);
    }
    return Pixel{rgb[0], rgb[1], rgb[2], a};
}

std::expected<void, std::string> validate_native_raster(const Raster& raster) {
    if (!raster.native) return {};
    const NativePixels& n = *raster.native;
    std::optional<std::span<const float>> cmyk;
    if (n.cmyk) cmyk = n.cmyk->values();
    return validate_native_parts(raster.w, raster.h, cmyk, n.intent, n.icc_profile.values(), n.samples.values());
}

std::expected<void, std::string> validate_native_parts(std::uint32_t w, std::uint32_t h,
                                                       std::optional<std::span<const float>> cmyk,
                                                       std::uint32_t intent,
                                                       std::span<const std::uint8_t> profile,
                                                       std::span<const float> samples) {
    const std::uint64_t count = std::uint64_t{w} * h;
    if (count == 0) return std::unexpected(text("Invalid native dimensions"));
    if (count > (std::uint64_t{1} << 62) - 1) {
        return std::unexpected(text("Invalid native sample dimensions"));
    }
    if (cmyk) {
        const unsigned __int128 want = static_cast<unsigned __int128>(count) * 5;
        if (want != cmyk->size() || !all_finite(*cmyk)) {
            return std::unexpected(text("Invalid native CMYKA samples"));
        }
    }
    if (intent >= 4) return std::unexpected(text("Invalid native rendering intent"));
    if (auto ok = cms::check_icc_profile(profile, cmyk.has_value()); !ok) return ok;
    if (count * 4 != samples.size() || !all_finite(samples)) {
        return std::unexpected(text("Invalid native sample dimensions or values"));
    }
    return {};
}

}  // namespace tsr::deep_color
