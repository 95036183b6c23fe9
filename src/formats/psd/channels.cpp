#include "formats/psd/channels.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "document/channels.h"
#include "raster/geometry.h"

namespace tsr::channels {

std::expected<std::vector<resources::LeasedBuffer<std::uint8_t>>, std::string> encode_channel_planes(
    std::span<const Channel> channels, std::uint32_t width, std::uint32_t height, std::uint32_t depth_bits) {
    std::vector<resources::LeasedBuffer<std::uint8_t>> planes;
    const std::uint64_t per = depth_bits / 8;
    for (const Channel& channel : channels) {
        const std::uint64_t bytes = std::uint64_t{width} * height * per;
        // The canvas edges are at most 300,000 pixels, so the product cannot overflow.
        auto plane = resources::LeasedBuffer<std::uint8_t>::zeroed_samples(bytes);
        if (!plane) return std::unexpected(std::string("Photoshop channel is too large"));
        const Plane& p = channel.plane;
        const auto& t = p.transform;
        const auto inverse = raster::Transform{t[0], t[1], t[2], t[3], t[4], t[5]}.invert();
        const auto& samples = p.samples.get();
        const bool grid_ok = samples.size() >= std::uint64_t{p.width} * p.height;
        std::uint8_t* out = plane->samples_mut().data();
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                double value = 0;
                if (inverse && grid_ok) {
                    const auto uv = inverse->map({static_cast<float>(x + 0.5), static_cast<float>(y + 0.5)});
                    if (uv.x >= 0 && uv.y >= 0 && uv.x < static_cast<float>(p.width) &&
                        uv.y < static_cast<float>(p.height)) {
                        const auto col = static_cast<std::uint32_t>(std::floor(uv.x));
                        const auto row = static_cast<std::uint32_t>(std::floor(uv.y));
                        const float s = samples[std::size_t{row} * p.width + col];
                        value = std::isnan(s) ? 0.0 : std::clamp(double{s}, 0.0, 1.0);
                    }
                }
                if (channel.spot) value = 1 - value;
                const std::size_t i = std::size_t{y} * width + x;
                if (depth_bits == 32) {
                    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
                    for (int k = 0; k < 4; ++k) out[i * 4 + k] = static_cast<std::uint8_t>(bits >> (24 - 8 * k));
                } else if (depth_bits == 16) {
                    const auto word = static_cast<std::uint16_t>(std::round(value * 65535.0));
                    out[i * 2] = static_cast<std::uint8_t>(word >> 8);
                    out[i * 2 + 1] = static_cast<std::uint8_t>(word);
                } else {
                    out[i] = static_cast<std::uint8_t>(std::round(value * 255.0));
                }
            }
        }
        planes.push_back(std::move(*plane));
    }
    return planes;
}

}  // namespace tsr::channels

namespace tsr::psd {

ByteList channel_names_resource(std::span<const Channel> channels) {
    ByteList out;
    for (const Channel& channel : channels) {
        const auto units = utf16_units(channel.name);
        put_u32(out, static_cast<std::uint32_t>(units.size() + 1));
        for (std::uint16_t u : units) put_u16(out, u);
        put_u16(out, 0);
    }
    return out;
}

ByteList channel_display_resource(std::span<const Channel> channels) {
    const auto word = [](double v, double scale) {
        const double r = std::round(v * scale);
        return static_cast<std::uint16_t>(std::isnan(r) ? 0.0 : std::clamp(r, 0.0, 65535.0));
    };
    ByteList out;
    put_u32(out, 1);
    for (const Channel& channel : channels) {
        put_u16(out, 0);  // RGB
        if (channel.spot) {
            for (float c : channel.spot->ink) put_u16(out, word(c, 65535.0));
            put_u16(out, 0);
            put_u16(out, word(channel.spot->solidity, 100.0));
            put_u8(out, 2);
        } else {
            put_u16(out, 65535);
            put_u16(out, 0);
            put_u16(out, 0);
            put_u16(out, 0);
            put_u16(out, 50);
            put_u8(out, 0);
        }
    }
    return out;
}

}  // namespace tsr::psd
