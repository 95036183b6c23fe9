#pragma once
// The size a live pixel cell decodes to, checked before any of it is decoded.
#include <cstdint>
#include <expected>
#include <string>

#include "json/value.h"

namespace tsr::deep_color {

// Bytes the payload of a w x h live pixel cell decodes to, given its `native` descriptor
// (none or null: 8-bit RGBA), or the reason it is refused.
std::expected<std::uint64_t, std::string> decode_live_pixel_payload(std::uint32_t w, std::uint32_t h,
                                                                    const json::Value* native);

}  // namespace tsr::deep_color
