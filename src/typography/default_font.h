#pragma once
// The font new text gets: the family the user's web projects import most from
// next/font/google, the desktop setup's current font, then fixed preferences. Everything
// here may block (folder walks, external commands); the application asks once at start-up.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tsr::text {

// Family name to the number of imports found.
using FontImportCounts = std::unordered_map<std::string, std::uint64_t>;

// The first available font whose label, label part or file name matches the family.
std::optional<std::string> find_font_by_family(std::string_view family);
// Adds the next/font/google imports of the .ts, .tsx, .js and .jsx files below the folder
// (six levels down; build and dependency folders skipped).
void count_project_font_imports(const std::string& folder, FontImportCounts& counts, std::uint8_t depth);
// The family imported most often: fewer "mono" names and then the smaller lowercase name
// break ties.
std::optional<std::string> most_imported_family(const FontImportCounts& counts);
// The most imported family under HOME/Projects.
std::optional<std::string> project_font_family();
// The trimmed output of `corvane font current` when it succeeds and says something.
std::optional<std::string> corvane_current_font();
// The project family, else the desktop setup's font.
std::optional<std::string> desktop_font_family();
// The font source for new text; none leaves new text with the fallback font.
std::optional<std::string> choose_default_font_path();

}  // namespace tsr::text
