#include "text/hyphenation.h"

#include <hyphen.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tsr::hyphenation {

namespace {

constexpr const char* kPatternFile = "/usr/share/hyphen/hyph_en_US.dic";

HyphenDict* dictionary() {
    // Loaded once and kept for the life of the process; read without locking afterwards.
    static HyphenDict* const dict = [] {
        HyphenDict* d = hnj_hyphen_load(kPatternFile);
        if (!d) throw std::runtime_error("bundled en-US dictionary");
        return d;
    }();
    return dict;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

constexpr char32_t kMalformed = 0xFFFD;

// Decodes the scalar value at `i`; a malformed byte is one unit of its own (U+FFFD).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto c = static_cast<unsigned char>(s[i]);
    len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (len == 1) return c < 0x80 ? c : kMalformed;
    if (i + len > s.size()) {
        len = 1;
        return kMalformed;
    }
    char32_t cp = c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if (!is_continuation(cc)) {
            len = 1;
            return kMalformed;
        }
        cp = cp << 6 | (cc & 0x3F);
    }
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_uppercase_start(std::string_view word) {
    std::size_t len = 0;
    const char32_t cp = decode_at(word, 0, len);
    if (cp >= U'A' && cp <= U'Z') return true;
    return cp >= 0xC0 && u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_UPPERCASE);
}

// The patterns are lower case; a lower-cased copy keeps one scalar value per character, so
// the pattern service's character positions hold for the word itself. Malformed bytes stay.
std::string lower_case(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    for (std::size_t i = 0; i < word.size();) {
        std::size_t len = 0;
        const char32_t cp = decode_at(word, i, len);
        if (len == 1 && static_cast<unsigned char>(word[i]) >= 0x80) {
            out += word[i];
        } else {
            const UChar32 lower = u_tolower(static_cast<UChar32>(cp));
            append_utf8(out, lower >= 0 && lower <= 0x10FFFF ? static_cast<char32_t>(lower) : cp);
        }
        i += len;
    }
    return out;
}

// Byte offsets after which the patterns allow a break.
std::vector<std::size_t> pattern_breaks(std::string_view word) {
    const std::string lower = lower_case(word);
    if (lower.empty() || lower.size() > static_cast<std::size_t>(INT32_MAX - 5)) return {};
    std::string hyphens(lower.size() + 5, '\0');
    char** rep = nullptr;
    int* pos = nullptr;
    int* cut = nullptr;
    hnj_hyphen_hyphenate2(dictionary(), lower.data(), static_cast<int>(lower.size()), hyphens.data(), nullptr, &rep,
                          &pos, &cut);
    if (rep) {
        for (std::size_t i = 0; i < lower.size(); ++i) std::free(rep[i]);
        std::free(rep);
    }
    std::free(pos);
    std::free(cut);

    // For UTF-8 patterns the service marks characters, not bytes: mark i (odd) allows a
    // break after the (i + 1)th character. Map those to byte offsets in the word.
    std::vector<std::size_t> char_end;  // byte offset after each character of `word`
    for (std::size_t i = 0; i < word.size(); ++i)
        if (i + 1 == word.size() || !is_continuation(static_cast<unsigned char>(word[i + 1]))) char_end.push_back(i + 1);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < char_end.size(); ++i)
        if (hyphens[i] & 1) out.push_back(char_end[i]);
    return out;
}

}  // namespace

void load_builtin_dictionary() { (void)dictionary(); }

std::vector<std::size_t> hyphenate_word(std::string_view word, const HyphenSettings& settings) {
    std::size_t n = 0;
    for (const char ch : word)
        if (!is_continuation(static_cast<unsigned char>(ch))) ++n;
    if (n < settings.min_word_len) return {};
    if (word.empty()) return {};
    if (!settings.capitalized && is_uppercase_start(word)) return {};
    load_builtin_dictionary();
    std::vector<std::size_t> points;
    for (const std::size_t byte : pattern_breaks(word)) {
        if (byte > word.size()) continue;
        if (byte < word.size() && is_continuation(static_cast<unsigned char>(word[byte]))) continue;
        std::size_t c = 0;
        for (std::size_t i = 0; i < byte; ++i)
            if (!is_continuation(static_cast<unsigned char>(word[i]))) ++c;
        const std::size_t after = c > n ? 0 : n - c;
        if (c >= settings.min_before && after >= settings.min_after) points.push_back(c);
    }
    return points;
}

}  // namespace tsr::hyphenation
