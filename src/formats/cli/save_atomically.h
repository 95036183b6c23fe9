#pragma once
// Writes finished export bytes so that the target keeps its old content or receives the whole
// new file, with progress and cancellation between 256 KiB chunks.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "formats/cli/job_progress.h"

namespace tsr::export_ {

inline constexpr std::size_t kSaveChunkBytes = 262'144;

// The temporary file for `target`: ".tessarine-upscale-{pid}-{id}.tmp" in the target's folder.
std::filesystem::path temporary_export_path(const std::filesystem::path& target);

// On failure the temporary file is removed, the target is unchanged, and the text is the
// cancellation message or the system's error text.
std::expected<void, std::string> save_atomically(const std::filesystem::path& target,
                                                 std::span<const std::uint8_t> bytes, JobProgress& progress);

}  // namespace tsr::export_
