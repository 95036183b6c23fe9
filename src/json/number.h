#pragma once
// Number and string text forms shared by every JSON writer and by error messages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsr::json {

// Enough for any formatted number.
inline constexpr std::size_t kNumberBufferSize = 40;

// Shortest round-trip text of a float at its own width; positional within the width's
// exponent window (f32: -6..12, f64: -5..15), exponent form ("1e+13", "1.5e-7") outside it.
// Non-finite values give "null". Returns the length written into `buf`.
std::size_t format_f32(float v, char* buf);
std::size_t format_f64(double v, char* buf);
std::size_t format_u64(std::uint64_t v, char* buf);
std::size_t format_i64(std::int64_t v, char* buf);

// A float as error messages show it: shortest digits, always positional, ".0" when the
// text has no point ("1.5", "100.0", "inf", "NaN").
std::string describe_float(double v);

// Length of `s` once written as a JSON string, quotes included.
std::size_t escaped_length(std::string_view s);
// Appends `s` as a JSON string, quotes included.
void append_escaped(std::string& out, std::string_view s);

// The escape text for byte `c` when it needs one (0 when written as it is). `out` gets up
// to six bytes; returns their count.
inline std::size_t escape_of(unsigned char c, char* out) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
        case '"': out[0] = '\\'; out[1] = '"'; return 2;
        case '\\': out[0] = '\\'; out[1] = '\\'; return 2;
        case 0x08: out[0] = '\\'; out[1] = 'b'; return 2;
        case 0x09: out[0] = '\\'; out[1] = 't'; return 2;
        case 0x0A: out[0] = '\\'; out[1] = 'n'; return 2;
        case 0x0C: out[0] = '\\'; out[1] = 'f'; return 2;
        case 0x0D: out[0] = '\\'; out[1] = 'r'; return 2;
        default:
            if (c >= 0x20) return 0;
            out[0] = '\\'; out[1] = 'u'; out[2] = '0'; out[3] = '0';
            out[4] = hex[c >> 4]; out[5] = hex[c & 15];
            return 6;
    }
}

// True for the bytes that a JSON string writer must escape.
inline bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Rust-style debug quoting used by "string \"...\"" in error messages.
std::string quote_for_message(std::string_view s);

}  // namespace tsr::json
