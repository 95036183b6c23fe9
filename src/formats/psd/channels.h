#pragma once
// Saved alpha and spot channels on the way out: their canvas-sized planes and the two image
// resources that name and colour them.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "formats/psd/codec.h"
#include "resources/leased_buffer.h"

namespace tsr {
struct Channel;
}

namespace tsr::channels {

// One plane per channel in list order, big-endian samples of the file depth (8, 16 or 32);
// spot channels as 1 − coverage.
std::expected<std::vector<resources::LeasedBuffer<std::uint8_t>>, std::string> encode_channel_planes(
    std::span<const Channel> channels, std::uint32_t width, std::uint32_t height, std::uint32_t depth_bits);

}  // namespace tsr::channels

namespace tsr::psd {

// Resource 1045: each name as a unit count and UTF-16BE units ending in a zero unit.
ByteList channel_names_resource(std::span<const Channel> channels);
// Resource 1077: version 1 and 13 bytes of display settings per channel.
ByteList channel_display_resource(std::span<const Channel> channels);

}  // namespace tsr::psd
