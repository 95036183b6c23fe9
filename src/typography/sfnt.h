#pragma once
// Portable font assembly: lays a face held as a set of tables out again as one standalone
// OpenType file, with table checksums and the head table's whole-file adjustment.
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tsr::font_catalog {

inline constexpr std::string_view kFontTablesExceedLimits = "Font tables exceed the portable font limits";
inline constexpr std::string_view kInvalidTableDirectory = "The selected font has an invalid table directory";

// Table tag (its four bytes read big-endian, so numeric order is byte order) to table bytes.
using TableSet = std::map<std::uint32_t, std::vector<std::uint8_t>>;

constexpr std::uint32_t table_tag(std::string_view four) {
    return (std::uint32_t{static_cast<std::uint8_t>(four[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(four[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(four[2])} << 8) | std::uint32_t{static_cast<std::uint8_t>(four[3])};
}

// Zeroes head's checkSumAdjustment in `tables`, then writes the file.
std::expected<std::vector<std::uint8_t>, std::string> assemble_sfnt(std::uint32_t sfnt_version, TableSet& tables);

}  // namespace tsr::font_catalog
