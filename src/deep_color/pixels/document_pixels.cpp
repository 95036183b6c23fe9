#include "deep_color/pixels/document_pixels.h"

#include "deep_color/cms.h"
#include "deep_color/color_pixels.h"
#include "deep_color/tiff_decode.h"

namespace tsr::deep_color {
namespace {

tsr::SampleDepth document_depth(SampleDepth d) {
    switch (d) {
        case SampleDepth::U8: return tsr::SampleDepth::U8;
        case SampleDepth::U16: return tsr::SampleDepth::U16;
        case SampleDepth::F32: return tsr::SampleDepth::F32;
    }
    return tsr::SampleDepth::U8;
}

template <class T>
Shared<std::vector<T>> share(const SampleStorage<T>& storage) {
    return Shared<std::vector<T>>::adopt(storage.shared_values());
}

// The display bytes of float samples, one byte per sample.
std::expected<PixelBuffer, std::string> render(std::span<const float> samples) {
    auto data = PixelBuffer::zeroed(samples.size());
    if (!data) return data;
    auto out = data->make_mut();
    if (!out) return std::unexpected(std::move(out.error()));
    for (std::size_t i = 0; i < samples.size(); ++i) (*out)[i] = float_to_byte(samples[i]);
    return data;
}

}  // namespace

std::expected<Pixels, std::string> pixels_from_raster(Raster raster) {
    auto data = PixelBuffer::copy_of(raster.data.values());
    if (!data) return std::unexpected(std::move(data.error()));
    auto out = Pixels::from_rgba_bytes(raster.w, raster.h, std::move(*data));
    if (!out) return out;
    if (raster.native) {
        const NativePixels& n = *raster.native;
        tsr::NativePixels native;
        if (n.cmyk) native.cmyk = share(*n.cmyk);
        native.icc_profile = share(n.icc_profile);
        native.intent = n.intent;
        native.depth = document_depth(n.depth);
        native.samples = share(n.samples);
        out->native = std::move(native);
    }
    return out;
}

std::expected<std::optional<Pixels>, std::string> decode_tagged_tiff(std::span<const std::uint8_t> bytes) {
    auto raster = tiff::decode_tagged_tiff(bytes);
    if (!raster) return std::unexpected(std::move(raster.error()));
    if (!*raster) return std::nullopt;
    auto pixels = pixels_from_raster(std::move(**raster));
    if (!pixels) return std::unexpected(std::move(pixels.error()));
    return std::optional(std::move(*pixels));
}

std::expected<Pixels, std::string> apply_embedded_icc(const Pixels& pixels, std::span<const std::uint8_t> profile) {
    // Decoded images are RGB; inks would need a CMYK profile and never come from a plain decoder.
    if (pixels.native && pixels.native->cmyk) return std::unexpected(std::string(kProfileInvalid));
    if (auto ok = cms::check_icc_profile(profile, false); !ok) return std::unexpected(std::move(ok.error()));
    Shared<std::vector<float>> samples;
    if (pixels.native) {
        samples = pixels.native->samples;
    } else {
        const auto bytes = pixels.rgba.bytes();
        auto floats = FloatStorage::zeroed(bytes.size());
        if (!floats) return std::unexpected(std::move(floats.error()));
        auto out = *floats->make_mut();
        for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<float>(bytes[i]) / 255.0f;
        samples = share(*floats);
    }
    auto display = cms::transform_samples(*samples, false, profile, true, 1, true);
    if (!display) return std::unexpected(std::move(display.error()));
    auto data = render(display->values());
    if (!data) return std::unexpected(std::move(data.error()));
    auto stored = ByteStorage::copy_of(profile);
    if (!stored) return std::unexpected(std::move(stored.error()));
    auto out = Pixels::from_rgba_bytes(pixels.width, pixels.height, std::move(*data));
    if (!out) return out;
    out->native = tsr::NativePixels{.cmyk = std::nullopt,
                                    .icc_profile = share(*stored),
                                    .intent = 1,
                                    .depth = pixels.native ? pixels.native->depth : tsr::SampleDepth::U8,
                                    .samples = std::move(samples)};
    return out;
}

std::expected<void, std::string> validate_native_raster(const Pixels& pixels) {
    if (!pixels.native) return {};
    const tsr::NativePixels& n = *pixels.native;
    std::optional<std::span<const float>> cmyk;
    if (n.cmyk) cmyk = std::span<const float>(n.cmyk->get());
    return validate_native_parts(pixels.width, pixels.height, cmyk, n.intent, n.icc_profile.get(), n.samples.get());
}

}  // namespace tsr::deep_color
