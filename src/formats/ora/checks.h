#pragma once
// The small checks shared by the OpenRaster reader and writer: canvas limits, archive entry
// names and the integer attributes of the layer stack.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tsr::xml {
class Node;
struct Error;
}  // namespace tsr::xml

namespace tsr::openraster {

// The program's own namespace for OpenRaster extension attributes ("tsr:locked").
inline constexpr std::string_view kExtensionNamespace = "https://tessarine.invalid/ns/openraster";

inline constexpr std::uint64_t kMaxPackageBytes = 536'870'912;  // 512 MiB

// Each side 1..32,768 and at most 67,108,864 pixels.
std::expected<void, std::string> check_canvas_size(std::uint32_t width, std::uint32_t height);

// Refuses empty and absolute names, backslashes, colons, control characters and "." or ".."
// components.
std::expected<void, std::string> check_archive_path(std::string_view name);

// The value of the first attribute with that local name (namespace declarations aside).
std::optional<std::string_view> attribute_by_local_name(const xml::Node& element, std::string_view name);

// An unsigned 32-bit decimal above 0; an absent optional attribute is 72.
std::expected<std::uint32_t, std::string> read_positive_attribute(const xml::Node& element, std::string_view name,
                                                                  bool optional);
// "x" or "y": a signed 32-bit decimal, 0 when absent.
std::expected<std::int32_t, std::string> read_offset_attribute(const xml::Node& element, std::string_view name);

// "Invalid OpenRaster layer stack: " and the XML reader's message.
std::string stack_parse_error(const xml::Error& error);

}  // namespace tsr::openraster
