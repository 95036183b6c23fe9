#pragma once
// The bidirectional algorithm (UAX #9) over one run of text set as left-to-right
// paragraphs, each paragraph treated as one line. Shared by the SVG text layout, which places
// glyphs in this order, and by the character order of SVG type, which reports it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tsr::svg_type {

// A level run: the characters [start, end) at one resolved embedding level.
struct BidiRun {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint8_t level = 0;
    bool rtl() const { return (level & 1) != 0; }
    friend bool operator==(const BidiRun&, const BidiRun&) = default;
};

// U+202A to U+202E and U+2066 to U+2069.
bool is_explicit_formatting(char32_t c);

// The level runs of the text in visual order (rules X1 to I2, L1 and L2). Every paragraph
// gets level 0 whatever its first strong character. Empty text gives no runs.
std::vector<BidiRun> visual_runs(std::u32string_view text);

}  // namespace tsr::svg_type
