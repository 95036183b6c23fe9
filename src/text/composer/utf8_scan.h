#pragma once
// Scalar values of UTF-8 text with their byte offsets (private to the text layout sources).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tsr::composer::detail {

// The scalar value at `at` and its byte length; a byte that starts no valid sequence is
// taken as U+FFFD of one byte, so every scan advances.
inline char32_t decode_utf8(std::string_view s, std::size_t at, std::size_t& len) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(at);
    len = 1;
    if (c < 0x80) return c;
    int extra = 0;
    char32_t v = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        v = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        v = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        v = c & 0x07;
    } else {
        return U'\uFFFD';
    }
    if (at + extra >= s.size()) return U'\uFFFD';
    for (int i = 1; i <= extra; ++i) {
        const unsigned char n = b(at + i);
        if ((n & 0xC0) != 0x80) return U'\uFFFD';
        v = (v << 6) | (n & 0x3F);
    }
    if ((extra == 2 && v < 0x800) || (extra == 3 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF))
        return U'\uFFFD';
    len = static_cast<std::size_t>(extra) + 1;
    return v;
}

inline std::uint64_t count_chars(std::string_view s) {
    std::uint64_t n = 0;
    for (std::size_t at = 0, len = 0; at < s.size(); at += len) {
        decode_utf8(s, at, len);
        ++n;
    }
    return n;
}

// The byte offset after the first `chars` characters (the length when there are fewer).
inline std::size_t byte_of_char(std::string_view s, std::uint64_t chars) {
    std::size_t at = 0, len = 0;
    for (std::uint64_t i = 0; i < chars && at < s.size(); ++i, at += len) decode_utf8(s, at, len);
    return at;
}

}  // namespace tsr::composer::detail
