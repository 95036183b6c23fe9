#pragma once
// Project fonts on disk: the fonts a document uses as "tsrtype:" keys, copied beside a
// project (root/.tsrbrand/fonts) or beside a recovery swap file, and registered again when
// a project or a kit folder is opened.
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "typography/font_registry.h"

namespace tsr {
struct Document;
struct TypeRun;
}  // namespace tsr

namespace tsr::typography {

inline constexpr std::string_view kMissingProjectFont =
    "This artwork needs a missing project font. Copy its .tsrbrand/fonts folder beside the project.";
inline constexpr std::string_view kCannotSaveWithout = "Cannot save without the artwork's project font: ";
inline constexpr std::string_view kLinkedRecoveryFonts = "Linked recovery font folders are not followed";

// One project font the artwork uses: its key and the registered bytes.
struct ProjectFont {
    std::string key;
    text::FontBytes bytes;
};

// The font source texts a text object names.
std::vector<std::string> font_sources(const TypeRun& run);
// The "tsrtype:" keys the document and its nested compositions use, in order of first use.
std::vector<std::string> project_font_keys(const Document& doc);

// The project fonts the artwork uses with their bytes; fails with "Cannot save without the
// artwork's project font: " and the font's name when one is not registered.
std::expected<std::vector<ProjectFont>, std::string> collect_project_fonts(const Document& doc);
// Copies the fonts into root/.tsrbrand/fonts (private files, named by their hash) and
// returns the files it created; fonts already there are kept and not listed. On failure
// the files created so far are removed again.
std::expected<std::vector<std::filesystem::path>, std::string> store_project_fonts(
    const std::vector<ProjectFont>& fonts, const std::filesystem::path& root);

struct RecoveryFonts {
    std::vector<std::filesystem::path> created;  // font files this call created
    std::set<std::string> names;                 // file names of every font the document needs
};
// Stores the document's project fonts in folder/.tsrbrand/fonts without following links.
std::expected<RecoveryFonts, std::string> store_recovery_fonts(const Document& doc,
                                                               const std::filesystem::path& folder);

// The first folder from the path's own folder upwards that holds a ".tsrtype" package or
// a ".tsrbrand/fonts" folder.
std::optional<std::filesystem::path> find_kit_fonts_dir(const std::filesystem::path& path);
// Registers every font file of folder/.tsrbrand/fonts; files that are no font are skipped.
std::expected<void, std::string> load_and_register_kit_fonts(const std::filesystem::path& folder);
// Fails with the missing-font text when a project font the document uses is not registered.
std::expected<void, std::string> check_project_fonts(const Document& doc);

}  // namespace tsr::typography
