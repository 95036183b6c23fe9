#pragma once
// The character offset pass of an SVG type source: manual kerning, optical kerning and line
// spacing, which plain SVG cannot say, written as per-character dx/dy lists on the source's
// text element, with a record of what was generated ("data-tsr-character-offsets").
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/type_run.h"

namespace tsr::svg_type {

// Characters [start, end) of the processed range set with a leading.
struct LeadingRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    Leading leading;
    friend bool operator==(const LeadingRange&, const LeadingRange&) = default;
};

// The record: the offsets as authored plus manual kerns, and the ranges whose offsets the
// pass generates (optical kerning, line spacing), so a reader can tell them apart.
struct Offsets {
    std::uint8_t version = 1;
    std::uint64_t length = 0;
    std::vector<float> dx;
    std::vector<float> dy;
    std::vector<std::array<std::uint64_t, 2>> optical;
    std::vector<LeadingRange> leading;  // left out of the JSON when empty
    friend bool operator==(const Offsets&, const Offsets&) = default;

    static std::string to_json(const Offsets& record);
};

inline constexpr std::string_view kCharacterOffsetsAttribute = "data-tsr-character-offsets";

// The source with the offsets of characters [offset, offset + length of `content`) of the
// text written in; the source itself when the range has no leading, manual kern or optical
// span; none when the source cannot be laid out or rewritten.
std::optional<std::string> apply_character_offsets(const TypeRun& text, std::string source, std::uint64_t offset,
                                                   std::string_view content);

}  // namespace tsr::svg_type
