#include "json/number.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tsr::json {
namespace {

// Shortest digits and decimal exponent of a finite non-zero value (value = d.ddd x 10^exp).
struct Digits {
    char digits[24];
    int count = 0;
    int exp = 0;
};

template <class F>
Digits shortest_digits(F v) {
    char tmp[48];
    auto res = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::scientific);
    Digits d;
    const char* p = tmp;
    const char* end = res.ptr;
    if (*p == '-') ++p;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') d.digits[d.count++] = *p;
    }
    // Trim trailing zeros that scientific shortest form never has, but be safe.
    while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
    ++p;  // 'e'
    bool neg = *p == '-';
    ++p;
    int e = 0;
    for (; p < end; ++p) e = e * 10 + (*p - '0');
    d.exp = neg ? -e : e;
    return d;
}

template <class F>
std::size_t format_float(F v, char* buf, int lo, int hi) {
    if (!std::isfinite(v)) {
        std::memcpy(buf, "null", 4);
        return 4;
    }
    char* out = buf;
    if (std::signbit(v)) *out++ = '-';
    if (v == 0) {
        std::memcpy(out, "0.0", 3);
        return static_cast<std::size_t>(out - buf) + 3;
    }
    Digits d = shortest_digits(std::fabs(v));
    const int n = d.count, e = d.exp;
    if (e >= lo && e <= hi) {
        if (e < 0) {
            *out++ = '0';
            *out++ = '.';
            for (int i = 0; i < -e - 1; ++i) *out++ = '0';
            std::memcpy(out, d.digits, n);
            out += n;
        } else if (n <= e + 1) {
            std::memcpy(out, d.digits, n);
            out += n;
            for (int i = 0; i < e + 1 - n; ++i) *out++ = '0';
            *out++ = '.';
            *out++ = '0';
        } else {
            std::memcpy(out, d.digits, e + 1);
            out += e + 1;
            *out++ = '.';
            std::memcpy(out, d.digits + e + 1, n - e - 1);
            out += n - e - 1;
        }
    } else {
        *out++ = d.digits[0];
        if (n > 1) {
            *out++ = '.';
            std::memcpy(out, d.digits + 1, n - 1);
            out += n - 1;
        }
        *out++ = 'e';
        *out++ = e < 0 ? '-' : '+';
        auto r = std::to_chars(out, out + 8, e < 0 ? -e : e);
        out = r.ptr;
    }
    return static_cast<std::size_t>(out - buf);
}

}  // namespace

std::size_t format_f32(float v, char* buf) { return format_float(v, buf, -6, 12); }
std::size_t format_f64(double v, char* buf) { return format_float(v, buf, -5, 15); }

std::size_t format_u64(std::uint64_t v, char* buf) {
    return static_cast<std::size_t>(std::to_chars(buf, buf + kNumberBufferSize, v).ptr - buf);
}

std::size_t format_i64(std::int64_t v, char* buf) {
    return static_cast<std::size_t>(std::to_chars(buf, buf + kNumberBufferSize, v).ptr - buf);
}

std::string describe_float(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string out;
    if (std::signbit(v)) out += '-';
    if (v == 0) return out + "0.0";
    Digits d = shortest_digits(std::fabs(v));
    const int n = d.count, e = d.exp;
    if (e < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-e - 1), '0');
        out.append(d.digits, static_cast<std::size_t>(n));
    } else if (n <= e + 1) {
        out.append(d.digits, static_cast<std::size_t>(n));
        out.append(static_cast<std::size_t>(e + 1 - n), '0');
        out += ".0";
    } else {
        out.append(d.digits, static_cast<std::size_t>(e + 1));
        out += '.';
        out.append(d.digits + e + 1, static_cast<std::size_t>(n - e - 1));
    }
    return out;
}

std::size_t escaped_length(std::string_view s) {
    std::size_t n = 2;
    for (unsigned char c : s) {
        if (!needs_escape(c)) {
            ++n;
        } else {
            char tmp[6];
            n += escape_of(c, tmp);
        }
    }
    return n;
}

void append_escaped(std::string& out, std::string_view s) {
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!needs_escape(c)) continue;
        out.append(s.data() + run, i - run);
        char tmp[6];
        out.append(tmp, escape_of(c, tmp));
        run = i + 1;
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

std::string quote_for_message(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u{";
                    if (c >= 16) out += hex[c >> 4];
                    out += hex[c & 15];
                    out += '}';
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace tsr::json
