#pragma once
// Recovery swap archives: one document with the facts needed to reopen it, kept in the
// per-user data directory as "<id>.tsr.swp". A write goes to a fresh temporary file beside
// the swap file and only replaces it on commit, so a crash leaves the old or the new copy.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "document/schema_decl.h"
#include "typography/swap_file_set.h"

namespace tsr::project {

// Swap files hold the user's artwork: nobody else may read them, not even briefly.
inline constexpr mode_t kPrivateFileMode = 0600;

struct SwapArchive {
    std::string id;                                  // the recovery key; names the swap file
    std::optional<std::filesystem::path> original;  // the project file, absent when never saved
    std::string name;                                // display name
    std::uint64_t saved_at = 0;                      // seconds since 1970-01-01 UTC
    Document doc;
};
// The five entry keys; the archive's own reader and writer handle "version" and
// "svg_sources" beside them.
const schema::RecordDesc& describe(schema::tag<SwapArchive>);

// An archive as its text gives it: the document adopted (vector sources resolved), with the
// format revision the file declares or, without one, the lowest its content needs.
struct ParsedSwapArchive {
    SwapArchive archive;
    std::uint32_t version = 0;
};

// A prepared write: the temporary file holds the whole new archive; the swap file is
// untouched until `commit_swap_write`. Dropping it without a commit removes the temporary
// file and the font files this write created.
class SwapWrite {
public:
    SwapWrite(SwapWrite&& other) noexcept = default;
    SwapWrite& operator=(SwapWrite&&) = delete;
    SwapWrite(const SwapWrite&) = delete;

    const std::filesystem::path& temporary_path() const { return files_.temporary; }
    const std::filesystem::path& target_path() const { return files_.swap_path; }
    const std::vector<std::filesystem::path>& created_fonts() const { return files_.files; }
    const std::set<std::string>& kept_fonts() const { return kept_fonts_; }
    bool committed() const { return files_.committed; }

private:
    friend std::expected<SwapWrite, std::string> write_swap_archive(SwapArchive, const std::filesystem::path&);
    friend std::expected<void, std::string> commit_swap_write(SwapWrite);
    SwapWrite(std::filesystem::path temporary, std::filesystem::path target)
        : files_(std::move(temporary), std::move(target)) {}

    typography::SwapFileSet files_;  // its drop removes what an unfinished write created
    std::set<std::string> kept_fonts_;
};

// The data directory joined with the id followed by ".tsr.swp".
std::expected<std::filesystem::path, std::string> swap_file_path(std::string_view id);
// The swap file's path with its last extension replaced by "swp-fonts".
std::filesystem::path swap_fonts_folder(const std::filesystem::path& swap_file);
// Nanoseconds since 1970 and a fresh object id, each as at least 16 lower-case hex digits.
std::string unique_token();

// Checks and encodes the archive (in place: the caller gives up its snapshot) into a new
// temporary file beside `target`, flushed to disk. Creates nothing when the checks fail.
std::expected<SwapWrite, std::string> write_swap_archive(SwapArchive archive, const std::filesystem::path& target);
// Renames the temporary file onto the target and makes the rename durable, then prunes
// font files the archive no longer needs and removes the fonts folders when empty.
std::expected<void, std::string> commit_swap_write(SwapWrite write);

// The text of a swap file: version probe, parse, version and adoption of the document.
std::expected<ParsedSwapArchive, std::string> parse_swap_archive(std::string_view text);
// A swap file read whole: its project fonts registered, pixels decoded and the document
// validated, ready for editing. Runs on the file worker.
std::expected<SwapArchive, std::string> read_swap_archive(const std::filesystem::path& path);

// Deletes the swap file and its fonts folder; missing ones are not a failure.
std::expected<void, std::string> remove_swap_files(const std::filesystem::path& swap_file);
// The same for the swap file of an id in the data directory; failures are ignored.
void discard_swap_file(std::string_view id);

}  // namespace tsr::project
