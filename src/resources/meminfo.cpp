#include "resources/meminfo.h"

#include <cstdio>
#include <vector>

namespace tsr::resources {
namespace {

constexpr std::uint64_t kValueLimit = std::uint64_t{1} << 54;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence starting at text[i]; 0 length means malformed.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};

Decoded decode(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) -> unsigned char {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
    };
    const unsigned char b0 = at(0);
    if (b0 < 0x80) return {b0, 1};
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (!is_continuation(at(1))) return {0, 0};
        return {char32_t((b0 & 0x1F) << 6 | (at(1) & 0x3F)), 2};
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
        if (at(1) < lo || at(1) > hi || !is_continuation(at(2))) return {0, 0};
        return {char32_t((b0 & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F)), 3};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
        if (at(1) < lo || at(1) > hi || !is_continuation(at(2)) || !is_continuation(at(3))) {
            return {0, 0};
        }
        return {char32_t((b0 & 0x07) << 18 | (at(1) & 0x3F) << 12 | (at(2) & 0x3F) << 6 |
                         (at(3) & 0x3F)),
                4};
    }
    return {0, 0};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        if (d.length == 0) return false;
        i += d.length;
    }
    return true;
}

// Unicode White_Space, the same set the report's fields are split at.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < line.size();) {
        const Decoded d = decode(line, i);
        if (is_white_space(d.code_point)) {
            if (start != std::string_view::npos) fields.push_back(line.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += d.length;
    }
    if (start != std::string_view::npos) fields.push_back(line.substr(start));
    return fields;
}

// An optional "+" then decimal digits only, fitting 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<std::string> read_proc_meminfo() {
    std::FILE* file = std::fopen("/proc/meminfo", "rb");
    if (file == nullptr) return std::nullopt;
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return std::nullopt;
    return text;
}

std::optional<std::uint64_t> read_meminfo(std::string_view key) {
    return read_meminfo(key, read_proc_meminfo);
}

std::optional<std::uint64_t> read_meminfo(std::string_view key, const MeminfoSource& source) {
    const std::optional<std::string> text = source ? source() : read_proc_meminfo();
    if (!text || !is_valid_utf8(*text)) return std::nullopt;

    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        const auto fields = split_fields(line);
        if (fields.empty() || fields[0] != key) continue;
        if (fields.size() < 2) continue;
        const auto kib = parse_unsigned(fields[1]);
        if (!kib || *kib >= kValueLimit) continue;
        return *kib * 1024;
    }
    return std::nullopt;
}

}  // namespace tsr::resources
