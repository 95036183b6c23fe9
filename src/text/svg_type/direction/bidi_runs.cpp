#include "text/svg_type/direction/bidi_runs.h"

#include <unicode/ubidi.h>

#include <memory>

namespace tsr::svg_type {

namespace {

struct BidiCloser {
    void operator()(UBiDi* b) const { ubidi_close(b); }
};

// Text below the Hebrew block without explicit controls has nothing to reorder.
bool needs_bidi(std::u32string_view text) {
    for (const char32_t c : text)
        if (c >= 0x0590) return true;
    return false;
}

}  // namespace

bool is_explicit_formatting(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

std::vector<BidiRun> visual_runs(std::u32string_view text) {
    if (text.empty()) return {};
    const std::vector<BidiRun> plain{{0, text.size(), 0}};
    if (!needs_bidi(text)) return plain;
    // UTF-16 for ICU, with the character index of every code unit.
    std::u16string utf16;
    std::vector<std::size_t> char_of;
    utf16.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            utf16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            utf16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            char_of.push_back(i);
            char_of.push_back(i);
        } else {
            utf16.push_back(static_cast<char16_t>(c));
            char_of.push_back(i);
        }
    }
    char_of.push_back(text.size());
    if (utf16.size() > static_cast<std::size_t>(INT32_MAX)) return plain;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
    if (!bidi) return plain;
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()), 0, nullptr,
                  &status);
    const int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
    if (U_FAILURE(status)) return plain;
    std::vector<BidiRun> runs;
    for (int32_t r = 0; r < count; ++r) {
        int32_t start = 0, length = 0;
        ubidi_getVisualRun(bidi.get(), r, &start, &length);
        if (length <= 0) continue;
        // A run holds one level; its first unit tells which (L1 applied).
        const UBiDiLevel level = ubidi_getLevelAt(bidi.get(), start);
        runs.push_back({char_of[static_cast<std::size_t>(start)], char_of[static_cast<std::size_t>(start + length)],
                        static_cast<std::uint8_t>(level)});
    }
    return runs;
}

}  // namespace tsr::svg_type
