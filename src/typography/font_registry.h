#pragma once
// The process-wide font state: the cache of font file bytes, project fonts registered under
// "tsrtype:" keys with their labels, the list of fonts the user can choose from, and two
// generation counters that caches of font results put in their keys. Any thread may call.
//
// A font source is "" (the fallback font: the first system font), a project font key
// ("tsrtype:" and 32 hexadecimal digits of the FNV-1a 128-bit hash of the file's bytes),
// or a file path.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "typography/font_discovery.h"

namespace tsr::text {

inline constexpr std::string_view kProjectFontPrefix = "tsrtype:";
// Fonts written for export or embedding, project fonts included, stay below this size.
inline constexpr std::size_t kPortableFontLimit = 16'777'216;
inline constexpr std::string_view kFontUnavailable = "The selected font is no longer available";
inline constexpr std::string_view kFontTooLarge = "This face exceeds the portable project font limit of 16 MiB";
inline constexpr std::string_view kInvalidProjectFont = "Invalid project font data";
inline constexpr std::string_view kFontCacheUnavailable = "Font cache is unavailable";
inline constexpr std::string_view kFontLabelsUnavailable = "Font labels are unavailable";
inline constexpr std::string_view kFingerprintCollision = "Project font fingerprint collision";
inline constexpr std::string_view kUnloadedProjectFont = "Project font (load its typography kit)";

using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// At least 8 bytes beginning "tsrtype:"; the rest is not checked.
bool is_project_font_key(std::string_view source);
// "tsrtype:" followed by 32 hexadecimal digits of the bytes' hash.
std::string project_font_key(std::span<const std::uint8_t> bytes);

// Grows whenever the bytes behind a font source may have changed; results computed from
// font data carry it in their cache keys.
std::uint64_t font_generation();
// Grows whenever the set of available fonts changes.
std::uint64_t font_list_generation();

// The path (or registered key) to read the source's bytes from; none for an unregistered
// project font key, or when the fallback font is needed and the system has none.
std::optional<std::string> resolve_font_source_path(std::string_view source);
// The bytes of a registered project font or of a font file (read once, then shared).
FontBytes cached_font_file(std::string_view key);
// The bytes registered under a project font key; never reads a file.
FontBytes registered_font_bytes(std::string_view source);
bool is_font_registered(std::string_view key);
// Registers the bytes under their key with a display label. Fails with "Invalid project font
// data" when the key does not belong to the bytes or they are no font.
std::expected<void, std::string> register_project_font(std::string_view key, std::string_view label, FontBytes bytes);

// A font file added while the program runs; the available list includes it from now on.
void add_font_file(const FontEntry& entry);

struct FontListSnapshot {
    std::shared_ptr<const std::vector<FontEntry>> fonts;
    std::size_t count = 0;
};
// The fonts the user can choose, sorted by label; shared until fonts are added or rescanned.
FontListSnapshot font_registry_snapshot();

// Discovered once per process, on first use.
const std::vector<FontEntry>& system_font_list();
std::optional<std::string> fallback_font_path();
const FontEntry* system_font_entry(std::string_view source);
// The name of a font source for menus, panels and status texts.
std::string font_source_display_name(std::string_view source);
// The full name of face 0, else its family; none when the bytes are no font or unnamed.
std::optional<std::string> font_family_from_bytes(std::span<const std::uint8_t> bytes);

// Discovers the system fonts again (slow: run it on a job thread) and drops every cached
// file, keeping the registered project fonts.
void rescan_system_fonts();

// ---------------------------------------------------------------------------------------
// Project fonts as typography kits and projects register them.

// The first family name of face 0, or none when the bytes are not a font FreeType reads.
std::optional<std::string> font_family_name(std::span<const std::uint8_t> bytes);
// Registers the bytes as a project font labelled from their name table and returns its key.
// Registering the same bytes again returns the same key. Refuses bytes that are no font,
// and fonts above 16 MiB.
std::expected<std::string, std::string> register_project_font(FontBytes bytes);
// The bytes of a registered project font, or none.
FontBytes project_font_bytes(std::string_view key);
// The label a project font was registered with, or none when it is not registered.
std::optional<std::string> project_font_family(std::string_view key);

}  // namespace tsr::text
