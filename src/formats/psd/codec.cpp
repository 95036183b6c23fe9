#include "formats/psd/codec.h"

#include <bit>
#include <cstring>

namespace tsr::psd {

void put_u8(ByteList& out, std::uint8_t v) { out.push_back(v); }
void put_u16(ByteList& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void put_u32(ByteList& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_u64(ByteList& out, std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_i16(ByteList& out, std::int16_t v) { put_u16(out, static_cast<std::uint16_t>(v)); }
void put_i32(ByteList& out, std::int32_t v) { put_u32(out, static_cast<std::uint32_t>(v)); }
void put_f64(ByteList& out, double v) { put_u64(out, std::bit_cast<std::uint64_t>(v)); }
void put_f32(ByteList& out, float v) { put_u32(out, std::bit_cast<std::uint32_t>(v)); }
void put_bytes(ByteList& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void put_text(ByteList& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void write_image_resource(ByteList& out, std::uint16_t id, std::span<const std::uint8_t> data) {
    put_text(out, "8BIM");
    put_u16(out, id);
    put_u16(out, 0);  // empty name, padded to even length
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    put_bytes(out, data);
    if (data.size() % 2 != 0) put_u8(out, 0);
}

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (b0 < 0x80) {
            cp = b0;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            cp = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            cp = b0 & 0x07;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = i + static_cast<std::size_t>(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        if (ok && ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF))) {
            ok = false;
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::vector<std::uint16_t> utf16_units(std::string_view text) {
    std::vector<std::uint16_t> out;
    for (char32_t cp : code_points(text)) {
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(cp));
        }
    }
    return out;
}

}  // namespace tsr::psd
