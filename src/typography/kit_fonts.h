#pragma once
// Font files of type kits and brand folders: read under a size cap, checked, keyed by their
// bytes and kept in a process-wide cache that serves a file again while its identity holds.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "typography/font_registry.h"
#include "typography/type_kit.h"

namespace tsr::typography {

inline constexpr std::size_t kKitFontFileLimit = 16'777'216;
inline constexpr std::size_t kKitFontCacheLimit = 256;
inline constexpr std::string_view kChooseRegularFile = "Choose a regular file";
inline constexpr std::string_view kArchivedFontRole = "Archived font";

struct KitFont {
    std::string role_name;
    std::string font_path;    // relative to .tsrbrand, as the role names it
    std::string font_key;     // "tsrtype:" and the hash of the bytes
    std::string family_name;  // from the name table, else the role name
    text::FontBytes font_data;
    friend bool operator==(const KitFont&, const KitFont&) = default;
};

// What tells that a file on disk is unchanged.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::uint32_t modified_nanoseconds = 0;
    std::int64_t changed_seconds = 0;
    std::int64_t changed_nanoseconds = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The whole file at the path (links followed) when it is a regular file of at most `cap`
// bytes.
std::expected<std::vector<std::uint8_t>, std::string> read_regular_file(const std::string& path, std::size_t cap);
// Checks the bytes as a font for the role and keys them.
std::expected<KitFont, std::string> parse_kit_font(std::vector<std::uint8_t> bytes, const FontRole& role);
// The font file at `path` for the role, from the cache while the file is unchanged.
std::expected<KitFont, std::string> load_kit_font(const std::string& path, const FontRole& role);

struct KitFontCacheLock {
    std::unique_lock<std::mutex> lock;
    bool broken = false;
};
// Holds the kit font cache's lock; take no other lock while holding it.
KitFontCacheLock lock_kit_font_cache();
std::size_t kit_font_cache_size();

}  // namespace tsr::typography
