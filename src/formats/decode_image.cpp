#include "formats/decode_image.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "deep_color/pixels/document_pixels.h"
#include "deep_color/storage.h"
#include "formats/codec.h"
#include "resources/leased_buffer.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"

namespace tsr::formats {
namespace {

using codec::ColorType;

// Held while decoding: the decoders' headroom beyond their output.
constexpr std::uint64_t kWorkingReserve = 16 * codec::kMiB;
// What a decoder may allocate while it reads headers.
constexpr std::uint64_t kHeaderLimit = 16 * codec::kMiB;

constexpr const char* kUnknownFormat = "Image format not recognized";
constexpr const char* kInvalidNative = "Invalid native pixel samples";
constexpr const char* kAllocateFailed = "Not enough memory to allocate pixel samples";

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

std::uint16_t load_u16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

float load_f32(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void expand_to_rgba8(ColorType type, std::span<const std::uint8_t> src,
                     std::span<std::uint8_t> dst) {
    const std::size_t pixels = dst.size() / 4;
    const std::uint8_t* s = src.data();
    std::uint8_t* d = dst.data();
    switch (type) {
        case ColorType::L8:
            for (std::size_t i = 0; i < pixels; ++i, s += 1, d += 4) {
                d[0] = d[1] = d[2] = s[0];
                d[3] = 255;
            }
            return;
        case ColorType::La8:
            for (std::size_t i = 0; i < pixels; ++i, s += 2, d += 4) {
                d[0] = d[1] = d[2] = s[0];
                d[3] = s[1];
            }
            return;
        case ColorType::Rgb8:
            for (std::size_t i = 0; i < pixels; ++i, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;
            }
            return;
        default:
            throw std::logic_error("not an 8-bit expansion");
    }
}

// 16-bit values scale by the float nearest to 1/65535; floats are copied as they are.
void expand_to_float_rgba(ColorType type, std::span<const std::uint8_t> src, std::span<float> dst) {
    constexpr float kU16Scale = 1.0f / 65535.0f;
    const int channels = codec::channel_count(type);
    const int sample_bytes = codec::bytes_per_sample(type);
    const std::size_t pixels = dst.size() / 4;
    const std::uint8_t* s = src.data();
    float* d = dst.data();
    float v[4];
    for (std::size_t i = 0; i < pixels; ++i, d += 4) {
        for (int c = 0; c < channels; ++c, s += sample_bytes) {
            v[c] = sample_bytes == 2 ? static_cast<float>(load_u16(s)) * kU16Scale : load_f32(s);
        }
        const bool grey = channels <= 2;
        d[0] = v[0];
        d[1] = grey ? v[0] : v[1];
        d[2] = grey ? v[0] : v[2];
        d[3] = channels == 2 ? v[1] : channels == 4 ? v[3] : 1.0f;
    }
}

bool is_finite(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7fffffffu) < 0x7f800000u;
}

// Clamp to 0..1, scale to 255, round half away from zero.
std::uint8_t render_u8(float v) {
    const float clamped = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return static_cast<std::uint8_t>(std::round(clamped * 255.0f));
}

// Native pixels of the samples as given, untagged, with their 8-bit rendering as the display
// pixels.
std::expected<Pixels, std::string> color_pixels(std::uint32_t width, std::uint32_t height,
                                                SampleDepth depth,
                                                resources::LeasedBuffer<float> samples) {
    if (auto checked = pixels::check_dimensions(width, height); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    const std::span<const float> values = samples.samples();
    if (values.size() != std::uint64_t{width} * height * 4) {
        return std::unexpected(std::string(kInvalidNative));
    }
    for (const float v : values) {
        if (!is_finite(v)) return std::unexpected(std::string(kInvalidNative));
    }
    auto view = resources::alloc_pixel_samples(values.size());
    if (!view) return std::unexpected(std::move(view.error()));
    std::uint8_t* out = view->samples_mut().data();
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = render_u8(values[i]);
    auto image =
        Pixels::from_rgba_bytes(width, height, PixelBuffer(SampleStorage(std::move(*view))));
    if (!image) return image;
    // Native samples are shared lists of the document model; their lease ends here.
    image->native = NativePixels{.cmyk = std::nullopt,
                                 .icc_profile = {},
                                 .intent = 1,
                                 .depth = depth,
                                 .samples = std::move(samples).into_shared().first};
    return image;
}

std::expected<Pixels, std::string> build_pixels(const codec::Header& header,
                                                std::vector<std::uint8_t>&& decoded,
                                                MemoryLease&& output_lease,
                                                std::uint64_t rgba_len) {
    const std::uint32_t w = header.width;
    const std::uint32_t h = header.height;
    if (header.color == ColorType::Rgba8) {
        // The decoder's buffer becomes the pixel storage under the output lease.
        if (auto admitted = PixelBudget::admit(output_lease, decoded.capacity()); !admitted) {
            return std::unexpected(std::move(admitted.error()));
        }
        auto storage = resources::LeasedBuffer<std::uint8_t>::from_vec_with_lease(
            std::move(decoded), std::move(output_lease));
        if (!storage) return std::unexpected(std::move(storage.error()));
        return Pixels::from_rgba_bytes(w, h, PixelBuffer(std::move(*storage)));
    }
    if (!codec::is_deep(header.color)) {
        auto storage = resources::alloc_pixel_samples(rgba_len);
        if (!storage) return std::unexpected(std::move(storage.error()));
        expand_to_rgba8(header.color, decoded, storage->samples_mut());
        return Pixels::from_rgba_bytes(w, h, PixelBuffer(SampleStorage(std::move(*storage))));
    }
    auto samples = resources::LeasedBuffer<float>::zeroed_samples(rgba_len);
    if (!samples) return std::unexpected(std::move(samples.error()));
    expand_to_float_rgba(header.color, decoded, samples->samples_mut());
    const SampleDepth depth =
        codec::bytes_per_sample(header.color) == 2 ? SampleDepth::U16 : SampleDepth::F32;
    return color_pixels(w, h, depth, std::move(*samples));
}

}  // namespace

std::string decode_error_text(std::string_view decoder_text) {
    std::string text = "Could not decode image: ";
    text += decoder_text;
    return text;
}

std::expected<DecodedImage, std::string> decode_image(std::span<const std::uint8_t> bytes) {
    const std::shared_ptr<PixelBudget> budget = PixelBudget::global();
    auto input_lease = MemoryLease::acquire(budget, bytes.size());
    if (!input_lease) return std::unexpected(std::move(input_lease.error()));
    // Tagged TIFF keeps inks, deep samples and its profile; its refusals are final.
    auto tagged = deep_color::decode_tagged_tiff(bytes);
    if (!tagged) return std::unexpected(std::move(tagged.error()));
    if (*tagged) {
        DecodedImage out{std::move(**tagged), {}};
        if (out.pixels.native) out.icc_profile = *out.pixels.native->icc_profile;
        return out;
    }
    auto working_lease = MemoryLease::acquire(budget, kWorkingReserve);
    if (!working_lease) return std::unexpected(std::move(working_lease.error()));

    const std::optional<ImageFormat> format = guess_format(bytes);
    if (!format) return std::unexpected(std::string(kUnknownFormat));
    auto decoder = codec::open_decoder(*format, bytes, kHeaderLimit);
    if (!decoder) return std::unexpected(std::move(decoder.error()));
    const codec::Header header = (*decoder)->header();

    const auto rgba_len = deep_color::checked_pixel_buffer_len(header.width, header.height, 4);
    if (!rgba_len) return std::unexpected(std::move(rgba_len.error()));
    // Below 2^59 pixels of at most 16 bytes: no overflow.
    const std::uint64_t pixel_bytes =
        std::uint64_t{header.width} * header.height *
        static_cast<std::uint64_t>(codec::channel_count(header.color) *
                                   codec::bytes_per_sample(header.color));
    const std::uint64_t declared = saturating_add(pixel_bytes, header.working_bytes);
    auto output_lease = MemoryLease::acquire(budget, declared);
    if (!output_lease) return std::unexpected(std::move(output_lease.error()));
    if (auto raised = (*decoder)->set_allocation_limit(saturating_add(declared, kWorkingReserve));
        !raised) {
        return std::unexpected(std::move(raised.error()));
    }
    auto profile = (*decoder)->icc_profile();
    if (!profile) return std::unexpected(std::move(profile.error()));

    // Covered by the output lease, so declared after it and freed before it.
    std::vector<std::uint8_t> decoded;
    try {
        decoded.reserve(pixel_bytes);
        decoded.resize(pixel_bytes);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string(kAllocateFailed));
    } catch (const std::length_error&) {
        return std::unexpected(std::string(kAllocateFailed));
    }
    if (auto done = (*decoder)->decode(decoded); !done) {
        return std::unexpected(decode_error_text(done.error()));
    }
    decoder->reset();

    auto image = build_pixels(header, std::move(decoded), std::move(*output_lease), *rgba_len);
    if (!image) return std::unexpected(std::move(image.error()));
    if (!profile->empty()) {
        auto tagged_image = deep_color::apply_embedded_icc(*image, *profile);
        if (!tagged_image) return std::unexpected(std::move(tagged_image.error()));
        image = std::move(*tagged_image);
    }
    return DecodedImage{std::move(*image), std::move(*profile)};
}

}  // namespace tsr::formats
