#pragma once
// Paths and labels as the font code compares them. Paths compare component by component,
// so "/a//b/" and "/a/b" are the same path; texts of paths replace invalid UTF-8 by U+FFFD.
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsr::text {

// Unix path components: the root, a leading "." only, "..", and names; empty parts and
// inner "." parts vanish.
enum class PathPart : std::uint8_t { Root, Current, Parent, Name };
struct PathComponent {
    PathPart kind;
    std::string_view name;
};
std::vector<PathComponent> path_components(std::string_view path);

// The path rewritten from its components: doubled and trailing separators and inner "."
// components removed. Two paths compare equal exactly when their keys are equal.
std::string path_key(std::string_view path);
// Component by component; the root sorts before any name.
std::strong_ordering compare_paths(std::string_view a, std::string_view b);
inline bool paths_equal(std::string_view a, std::string_view b) { return path_key(a) == path_key(b); }

// The last component without its extension; none for "/", "..", "" and the like.
// A leading dot belongs to the stem (".fonts" has the stem ".fonts" and no extension).
std::optional<std::string_view> file_stem(std::string_view path);
std::optional<std::string_view> file_extension(std::string_view path);
// The extension, lowercased in ASCII, is ttf, otf, ttc or otc.
bool is_font_file_kind(std::string_view path);
// `folder` joined with one more component.
std::string join_path(std::string_view folder, std::string_view name);

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The full Unicode lowercase form (locale independent).
std::string unicode_lower(std::string_view utf8);
std::string ascii_lower(std::string_view text);
// White space (Unicode White_Space) removed at both ends.
std::string trim_unicode(std::string_view utf8);

// The whole file, symbolic links followed; none when it cannot be read (a folder included).
std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::string& path);

// A 64-bit hash of the bytes keyed with a value chosen at random once per process, so
// that table layouts never depend on fixed, guessable hash values.
std::uint64_t keyed_hash(std::span<const std::uint8_t> bytes, std::uint64_t state = 0);
inline std::uint64_t keyed_hash(std::string_view text, std::uint64_t state = 0) {
    return keyed_hash({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, state);
}

}  // namespace tsr::text
