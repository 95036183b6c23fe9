#include "scene3d/model/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "formats/codec.h"

namespace tsr::scene3d {

namespace {

constexpr std::uint64_t kMaxBytes = 67'108'864;
constexpr std::uint64_t kMaxPixels = 16'000'000;
constexpr std::uint32_t kMaxSide = 8192;
constexpr std::uint64_t kDecoderMemory = 134'217'728;

std::unexpected<ModelImportError> fail(std::string m) { return std::unexpected(ModelImportError::invalid(std::move(m))); }

float sample(const std::uint8_t* p, int bytes) {
    switch (bytes) {
        case 1: return static_cast<float>(p[0]) / 255.0f;
        case 2: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return static_cast<float>(v) / 65535.0f;
        }
        default: {
            float f;
            std::memcpy(&f, p, 4);
            return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
        }
    }
}

}  // namespace

std::expected<Texture, ModelImportError> decode_texture(std::span<const std::uint8_t> bytes) {
    using namespace formats;
    if (bytes.size() > kMaxBytes) return fail("model source exceeds 64 MiB import limit");
    const auto format = guess_format(bytes);
    if (!format) return fail("image dimensions: unsupported or unrecognised image format");
    auto decoder = codec::open_decoder(*format, bytes, kDecoderMemory);
    if (!decoder) return fail("image dimensions: " + decoder.error());
    const codec::Header& h = (*decoder)->header();
    if (std::uint64_t{h.width} * h.height > kMaxPixels) return fail("texture exceeds 16 million pixel limit");
    if (h.width > kMaxSide || h.height > kMaxSide)
        return fail("image: dimensions " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                    " exceed the 8192-pixel decoder limit");
    if (h.working_bytes > kDecoderMemory) return fail(std::string("image: ") + codec::kLimitExceeded);
    if (auto ok = (*decoder)->set_allocation_limit(kDecoderMemory); !ok) return fail("image: " + ok.error());
    const int channels = codec::channel_count(h.color);
    const int sample_bytes = codec::bytes_per_sample(h.color);
    const std::size_t pixels = std::size_t{h.width} * h.height;
    std::vector<std::uint8_t> raw;
    try {
        raw.assign(pixels * channels * sample_bytes, 0);
    } catch (const std::bad_alloc&) {
        return fail(std::string("image: ") + codec::kLimitExceeded);
    }
    if (auto ok = (*decoder)->decode(raw); !ok) return fail("image: " + ok.error());
    Texture t;
    t.width = h.width;
    t.height = h.height;
    t.data.resize(pixels);
    const std::size_t stride = static_cast<std::size_t>(channels) * sample_bytes;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = raw.data() + i * stride;
        float c[4] = {0, 0, 0, 1};
        for (int k = 0; k < channels; ++k) c[k] = sample(p + k * sample_bytes, sample_bytes);
        if (channels == 1) t.data[i] = {c[0], c[0], c[0], 1};
        else if (channels == 2) t.data[i] = {c[0], c[0], c[0], c[1]};
        else t.data[i] = {c[0], c[1], c[2], channels == 4 ? c[3] : 1.0f};
    }
    return t;
}

}  // namespace tsr::scene3d
