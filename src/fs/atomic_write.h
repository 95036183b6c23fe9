#pragma once
// Replaces a file in one step: a crash or a full disk never leaves a
// half-written target.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tsr::fs {

// Writes all n bytes to fd, retrying interrupted and short writes; 0 or the errno.
int write_all(int fd, const std::uint8_t* p, std::size_t n);

// Writes the bytes to a hidden file beside `target`, flushes it to the device
// and renames it over `target`. `mode` (narrowed by the umask) applies from
// creation on, so private files are never readable by others, not even
// briefly. On failure the target is left as it was and the operating
// system's error text is returned.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::span<const std::uint8_t> bytes,
                                                       mode_t mode = 0666);
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view bytes, mode_t mode = 0666);

}  // namespace tsr::fs
