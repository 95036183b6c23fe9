#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "export/export.h"

namespace tsr::export_ {

std::uint16_t float_to_u16(float x) {
    if (std::isnan(x)) return 0;
    const float v = std::round(std::clamp(x, 0.0f, 1.0f) * 65535.0f);
    return static_cast<std::uint16_t>(std::clamp(v, 0.0f, 65535.0f));
}

std::expected<resources::LeasedBuffer<std::uint16_t>, std::string> zeroed_u16_samples(std::size_t n) {
    return resources::LeasedBuffer<std::uint16_t>::zeroed_samples(n);
}

std::expected<resources::LeasedBuffer<std::uint16_t>, std::string> collect_u16_from_f32(
    std::span<const float> samples) {
    // Sized from the input, so one admission and one allocation cover the whole list.
    auto out = zeroed_u16_samples(samples.size());
    if (!out) return out;
    auto dst = out->samples_mut();
    for (std::size_t i = 0; i < samples.size(); ++i) dst[i] = float_to_u16(samples[i]);
    return out;
}

std::expected<resources::LeasedBuffer<std::uint32_t>, std::string> unpremultiply_rgba8(
    std::span<const std::uint32_t> pixels) {
    return unpremultiply_rgba8_bytes(
        {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 4});
}

std::expected<resources::LeasedBuffer<std::uint32_t>, std::string> unpremultiply_rgba8_bytes(
    std::span<const std::uint8_t> bytes) {
    const std::size_t count = bytes.size() / 4;
    auto out = resources::LeasedBuffer<std::uint32_t>::zeroed_samples(count);
    if (!out) return out;
    auto dst = out->samples_mut();
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t px[4];
        std::memcpy(px, &bytes[i * 4], 4);
        const std::uint8_t a = px[3];
        if (a != 255) {
            const double f = a / 255.0;
            for (int c = 0; c < 3; ++c) {
                // 0 ÷ 0 would be NaN: a colourless channel stays 0.
                if (px[c] == 0) continue;
                px[c] = static_cast<std::uint8_t>(std::clamp(px[c] / f + 0.5, 0.0, 255.0));
            }
        }
        std::memcpy(&dst[i], px, 4);
    }
    return out;
}

}  // namespace tsr::export_
