#pragma once
// The process-wide registry of project fonts: font bytes that travel with a project,
// addressed by "tsrtype:" and the FNV-1a 128-bit hash of the bytes. Every call locks.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsr::text {

inline constexpr std::string_view kProjectFontPrefix = "tsrtype:";
// Fonts written for export or embedding, project fonts included, stay below this size.
inline constexpr std::size_t kPortableFontLimit = 16'777'216;
inline constexpr std::string_view kFontUnavailable = "The selected font is no longer available";
inline constexpr std::string_view kFontTooLarge = "This face exceeds the portable project font limit of 16 MiB";

using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// "tsrtype:" followed by 32 hexadecimal digits of the bytes' hash.
std::string project_font_key(std::span<const std::uint8_t> bytes);
// The first family name of face 0, or none when the bytes are not a font FreeType reads.
std::optional<std::string> font_family_name(std::span<const std::uint8_t> bytes);

// Registers the bytes as a project font and returns its key. Registering the same bytes
// again returns the same key. Refuses bytes that are no font, and fonts above 16 MiB.
std::expected<std::string, std::string> register_project_font(FontBytes bytes);
bool is_font_registered(std::string_view key);
// The bytes of a registered project font, or none.
FontBytes project_font_bytes(std::string_view key);
// The family name a project font was registered with, or none when it is not registered.
std::optional<std::string> project_font_family(std::string_view key);

}  // namespace tsr::text
