#pragma once
// Big-endian writing helpers of the Photoshop writer.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tsr::psd {

using ByteList = std::vector<std::uint8_t>;

void put_u8(ByteList& out, std::uint8_t v);
void put_u16(ByteList& out, std::uint16_t v);
void put_u32(ByteList& out, std::uint32_t v);
void put_u64(ByteList& out, std::uint64_t v);
void put_i16(ByteList& out, std::int16_t v);
void put_i32(ByteList& out, std::int32_t v);
void put_f64(ByteList& out, double v);
void put_f32(ByteList& out, float v);
void put_bytes(ByteList& out, std::span<const std::uint8_t> bytes);
// The characters as they are, without a length.
void put_text(ByteList& out, std::string_view text);

// One image resource block: "8BIM", the id, an empty name, the data length, the data and a pad
// byte after odd data.
void write_image_resource(ByteList& out, std::uint16_t id, std::span<const std::uint8_t> data);

// UTF-8 to UTF-16 code units; a byte that starts no valid sequence becomes U+FFFD.
std::vector<std::uint16_t> utf16_units(std::string_view text);
// The code points of the text, decoded the same way.
std::vector<char32_t> code_points(std::string_view text);

}  // namespace tsr::psd
