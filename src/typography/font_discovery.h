#pragma once
// Finding the fonts installed on the machine: well-known fallback files, the files that
// fc-list reports and the usual font folders, each labelled from its name table. At most
// 2,000 fonts, sorted by label.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tsr::text {

// One font the user can choose.
struct FontEntry {
    std::string label;
    std::string path;
    friend bool operator==(const FontEntry&, const FontEntry&) = default;
};

inline constexpr std::size_t kMaxSystemFonts = 2000;
inline constexpr std::uint8_t kMaxFontFolderDepth = 8;

// Where one discovery run looks; `system_font_sources` fills it for this machine.
struct FontDiscoverySources {
    std::vector<std::string> fallback_files;
    std::optional<std::string> fc_list_output;  // none when fc-list could not run or failed
    std::vector<std::string> folders;           // walked in order while the list is short
    std::optional<std::string> data_folder;     // the per-user fonts folder, walked last
};

// The fallback table, the output of `fc-list -f "%{file}\n" :`, the font folders under
// /usr, HOME and the program's data folder.
FontDiscoverySources system_font_sources();
// The well-known font files tried first, in their order of preference.
std::span<const char* const> fallback_font_files();

// The font files of fc-list's output: lines trimmed, non-fonts dropped, sorted as paths,
// duplicates removed.
std::vector<std::string> fc_list_font_paths(std::string_view output);

std::vector<FontEntry> discover_fonts(const FontDiscoverySources& sources);
std::vector<FontEntry> discover_system_fonts();

// Path keys (`path_key`) of the files a discovery run has taken.
using FontPathSet = std::unordered_set<std::string>;
// Appends the font files of the folder and its subfolders (symbolic links followed) down to
// depth 8; stops entering folders once the list holds 2,000 entries.
void scan_font_folder(const std::string& folder, std::vector<FontEntry>& list, FontPathSet& set, std::uint8_t depth);

// Family and style from the name table of face 0, else the file name.
std::string font_label_from_file(const std::string& path);
// The label from the font's name table; none when the bytes are no font or name no family.
std::optional<std::string> font_label_from_bytes(std::span<const std::uint8_t> bytes);
// The file stem with '-' and '_' as spaces, trimmed; "Font" for a path without a stem.
std::string font_label_from_stem(std::string_view path);

// Stable sort by the Unicode lowercase form of the labels, compared byte by byte.
void sort_fonts_by_label(std::vector<FontEntry>& list);

}  // namespace tsr::text
