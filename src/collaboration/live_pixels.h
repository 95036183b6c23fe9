#pragma once
// Sample planes of the live native pixel payload.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "document/shared.h"
#include "json/value.h"

namespace tsr::live {

// A sample text (base64 of a zstd stream) to exactly `count` finite floats, charged to the
// shared pixel budget for as long as the buffer is shared.
std::expected<Shared<std::vector<float>>, std::string> decode_samples(std::string_view text, std::uint64_t count);

// The `cmyk` plane of a payload object: five samples per pixel.
std::expected<Shared<std::vector<float>>, std::string> read_cmyk_plane(const json::Value& payload, std::uint32_t width,
                                                                     std::uint32_t height);

}  // namespace tsr::live
