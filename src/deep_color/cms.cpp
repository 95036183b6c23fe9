#include "deep_color/cms.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

#ifndef TSR_LCMS_PINNED_VERSION
#error "TSR_LCMS_PINNED_VERSION must be set by the build"
#endif

namespace tsr::cms {
namespace {

constexpr std::size_t kChunkPixels = 1024;
constexpr std::uint64_t kWorkingLease = 67'108'864;

std::string version_mismatch(int version) {
    return "Built-in Little CMS version " + std::to_string(version) + " differs from pinned " +
           std::to_string(TSR_LCMS_PINNED_VERSION) +
           ". Reinstall the complete Tessarine package or rebuild from the pinned vendor "
           "sources.";
}

std::uint32_t be32(std::span<const std::uint8_t> p, std::size_t at) {
    return std::uint32_t{p[at]} << 24 | std::uint32_t{p[at + 1]} << 16 |
           std::uint32_t{p[at + 2]} << 8 | std::uint32_t{p[at + 3]};
}

void builtin_pixel(const float* in, float* out, bool is_cmyk, bool from_profile) {
    if (!is_cmyk) {
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
    } else if (from_profile) {
        const float k = 1.0f - in[3];
        out[0] = (1.0f - in[0]) * k;
        out[1] = (1.0f - in[1]) * k;
        out[2] = (1.0f - in[2]) * k;
    } else {
        const float m = std::clamp(std::max({in[0], in[1], in[2]}), 0.0f, 1.0f);
        const float k = 1.0f - m;
        if (1.0f - k < 1e-8f) {
            out[0] = 0, out[1] = 0, out[2] = 0, out[3] = 1;
        } else {
            out[0] = (1.0f - in[0] - k) / (1.0f - k);
            out[1] = (1.0f - in[1] - k) / (1.0f - k);
            out[2] = (1.0f - in[2] - k) / (1.0f - k);
            out[3] = k;
        }
    }
}

cmsUInt32Number float_format(bool cmyk, bool alpha) {
    // The CMYKA float layout, built from the same fields as the library's named float formats.
    if (cmyk) {
        return FLOAT_SH(1) | COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | EXTRA_SH(alpha ? 1 : 0) |
               BYTES_SH(4);
    }
    return alpha ? TYPE_RGBA_FLT : TYPE_RGB_FLT;
}

}  // namespace

struct PinnedLibrary {
    decltype(&cmsOpenProfileFromMem) open_profile_from_mem;
    decltype(&cmsCreate_sRGBProfile) create_srgb_profile;
    decltype(&cmsCloseProfile) close_profile;
    decltype(&cmsCreateTransform) create_transform;
    decltype(&cmsDoTransform) do_transform;
    decltype(&cmsDeleteTransform) delete_transform;
};

int pinned_version() { return TSR_LCMS_PINNED_VERSION; }

std::expected<const PinnedLibrary*, std::string> pinned_library() {
    static const PinnedLibrary library{cmsOpenProfileFromMem, cmsCreate_sRGBProfile,
                                       cmsCloseProfile,       cmsCreateTransform,
                                       cmsDoTransform,        cmsDeleteTransform};
    if (auto version = runtime_version(); !version) return std::unexpected(version.error());
    return &library;
}

int run_color_runtime_check(std::FILE* out, std::FILE* err) {
    auto version = runtime_version();
    if (!version) {
        std::fprintf(err, "%s\n", version.error().c_str());
        return 2;
    }
    std::fprintf(out, "Little CMS %d \u00b7 linked dynamically from the system package\n", *version);
    return 0;
}

std::expected<int, std::string> runtime_version() {
    const int version = cmsGetEncodedCMMversion();
    if (version != TSR_LCMS_PINNED_VERSION) return std::unexpected(version_mismatch(version));
    return version;
}

std::expected<void, std::string> check_icc_profile(std::span<const std::uint8_t> profile,
                                                   bool is_cmyk) {
    if (profile.empty()) return {};
    const bool ok = profile.size() >= 128 && profile.size() <= 16'777'216 &&
                    std::equal(profile.begin() + 36, profile.begin() + 40, "acsp") &&
                    be32(profile, 0) == profile.size() &&
                    std::equal(profile.begin() + 16, profile.begin() + 20,
                               is_cmyk ? "CMYK" : "RGB ");
    if (!ok) return std::unexpected(std::string(deep_color::kProfileInvalid));
    return {};
}

std::expected<deep_color::FloatStorage, std::string> transform_samples(
    std::span<const float> samples, bool is_cmyk, std::span<const std::uint8_t> profile,
    bool from_profile, std::uint32_t intent, bool with_alpha) {
    if (auto ok = check_icc_profile(profile, is_cmyk); !ok) return std::unexpected(ok.error());
    const std::size_t side = is_cmyk ? 4 : 3;
    const std::size_t src = (from_profile ? side : 3) + (with_alpha ? 1 : 0);
    const std::size_t dst = (from_profile ? 3 : side) + (with_alpha ? 1 : 0);
    if (samples.size() % src != 0 || intent >= 4 ||
        !std::all_of(samples.begin(), samples.end(), deep_color::is_finite_sample)) {
        return std::unexpected(std::string("Invalid ICC samples or rendering intent"));
    }
    const std::size_t pixels = samples.size() / src;
    auto output = deep_color::FloatStorage::zeroed(pixels * dst);
    if (!output) return std::unexpected(std::move(output.error()));
    std::span<float> out = *output->make_mut();
    const bool src_cmyk = is_cmyk && from_profile;
    const bool dst_cmyk = is_cmyk && !from_profile;

    if (profile.empty()) {
        for (std::size_t i = 0; i < pixels; ++i) {
            const float* in = samples.data() + i * src;
            float* o = out.data() + i * dst;
            builtin_pixel(in, o, is_cmyk, from_profile);
            if (with_alpha) o[dst - 1] = in[src - 1];
        }
        return std::move(*output);
    }

    auto lease = MemoryLease::acquire(PixelBudget::global(), kWorkingLease);
    if (!lease) return std::unexpected(std::move(lease.error()));
    auto pinned = pinned_library();
    if (!pinned) return std::unexpected(pinned.error());
    const PinnedLibrary& lib = **pinned;

    cmsHPROFILE embedded = lib.open_profile_from_mem(profile.data(),
                                                     static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE srgb = lib.create_srgb_profile();
    if (embedded == nullptr || srgb == nullptr) {
        if (embedded != nullptr) lib.close_profile(embedded);
        if (srgb != nullptr) lib.close_profile(srgb);
        return std::unexpected(std::string("Little CMS rejected the embedded ICC profile"));
    }
    cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE;
    if (with_alpha) flags |= cmsFLAGS_COPY_ALPHA;
    cmsHTRANSFORM transform = lib.create_transform(
        from_profile ? embedded : srgb, float_format(src_cmyk, with_alpha),
        from_profile ? srgb : embedded, float_format(dst_cmyk, with_alpha), intent, flags);
    if (transform == nullptr) {
        lib.close_profile(embedded);
        lib.close_profile(srgb);
        return std::unexpected(std::string("The ICC profile lacks the requested color transform"));
    }
    float scratch[kChunkPixels * 5];
    for (std::size_t first = 0; first < pixels; first += kChunkPixels) {
        const std::size_t count = std::min(kChunkPixels, pixels - first);
        const float* in = samples.data() + first * src;
        float* o = out.data() + first * dst;
        if (src_cmyk) {
            std::copy(in, in + count * src, scratch);
            for (std::size_t p = 0; p < count; ++p) {
                for (std::size_t c = 0; c < 4; ++c) scratch[p * src + c] *= 100.0f;
            }
            in = scratch;
        }
        lib.do_transform(transform, in, o, static_cast<cmsUInt32Number>(count));
        if (dst_cmyk) {
            for (std::size_t p = 0; p < count; ++p) {
                for (std::size_t c = 0; c < 4; ++c) o[p * dst + c] /= 100.0f;
            }
        }
    }
    lib.delete_transform(transform);
    lib.close_profile(embedded);
    lib.close_profile(srgb);
    if (!std::all_of(out.begin(), out.end(), deep_color::is_finite_sample)) {
        return std::unexpected(std::string("ICC transform produced nonfinite samples"));
    }
    return std::move(*output);
}

}  // namespace tsr::cms

namespace tsr::deep_color {
namespace {

float srgb_encode(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
}

float srgb_decode(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

std::array<float, 3> lab_to_rgb(float l, float a, float b) {
    const float fy = (l + 16.0f) / 116.0f;
    const float fx = fy + a / 500.0f;
    const float fz = fy - b / 200.0f;
    auto inv = [](float f) {
        const float f3 = f * f * f;
        return f3 > 0.008856452f ? f3 : (116.0f * f - 16.0f) * 27.0f / 24389.0f;
    };
    const float x = inv(fx) * 0.95047f;
    const float y = inv(fy);
    const float z = inv(fz) * 1.08883f;
    const float r = 3.2404542f * x - 1.5371385f * y - 0.4985314f * z;
    const float g = -0.969266f * x + 1.8760108f * y + 0.041556f * z;
    const float bl = 0.0556434f * x - 0.2040259f * y + 1.0572252f * z;
    return {srgb_encode(r), srgb_encode(g), srgb_encode(bl)};
}

std::array<float, 3> rgb_to_lab(float r, float g, float b) {
    const float lr = srgb_decode(r), lg = srgb_decode(g), lb = srgb_decode(b);
    const float x = (0.4124564f * lr + 0.3575761f * lg + 0.1804375f * lb) / 0.95047f;
    const float y = 0.2126729f * lr + 0.7151522f * lg + 0.072175f * lb;
    const float z = (0.0193339f * lr + 0.119192f * lg + 0.9503041f * lb) / 1.08883f;
    auto f = [](float t) { return t > 0.008856452f ? std::cbrt(t) : (903.2963f * t + 16.0f) / 116.0f; };
    return {116.0f * f(y) - 16.0f, 500.0f * (f(x) - f(y)), 200.0f * (f(y) - f(z))};
}

void apply_gray_model(std::span<std::uint8_t> image, ColorModel model) {
    if (model != ColorModel::Gray) return;
    for (std::size_t i = 0; i + 4 <= image.size(); i += 4) {
        std::uint8_t* px = image.data() + i;
        const std::uint32_t a = px[3];
        float straight[3];
        for (int c = 0; c < 3; ++c) {
            double v = px[c];
            if (a != 255) {
                v = a == 0 ? 0.0 : std::clamp(std::floor(v / (a / 255.0) + 0.5), 0.0, 255.0);
            }
            straight[c] = srgb_decode(static_cast<float>(v) / 255.0f);
        }
        const float y = std::clamp(
            0.2126729f * straight[0] + 0.7151522f * straight[1] + 0.072175f * straight[2], 0.0f,
            1.0f);
        const std::uint32_t v = static_cast<std::uint32_t>(
            std::clamp(std::round(srgb_encode(y) * 255.0f), 0.0f, 255.0f));
        if (a == 255) {
            px[0] = px[1] = px[2] = static_cast<std::uint8_t>(v);
        } else {
            const std::uint32_t p = a * v;
            px[0] = px[1] = px[2] = static_cast<std::uint8_t>((p + ((p + 128) >> 8) + 128) >> 8);
        }
    }
}

}  // namespace tsr::deep_color
