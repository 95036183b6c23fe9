#pragma once
// The models folder and the shared steps of loading a pinned model file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsr {
class ProgressSink;
}

namespace tsr::ml::models {

inline constexpr const char* kSizeMismatch = "Model size mismatch. Download a verified copy again.";

// The user data folder's "models".
std::expected<std::filesystem::path, std::string> models_dir();

// A regular file (links followed) at the path.
bool is_regular_file(const std::filesystem::path& path);

// The verified bytes of a pinned model: the built-in copy when `built_in` is set, else the
// file at `path` (`missing` when it cannot be inspected). Cancellation is checked first and last.
std::expected<std::vector<std::uint8_t>, std::string> load_verified(
    bool built_in, std::span<const std::uint8_t> built_in_bytes,
    const std::expected<std::filesystem::path, std::string>& path, std::uint64_t pinned_size,
    std::string_view pinned_sha256, const char* missing, ProgressSink& progress);

// The bytes carried inside the executable (empty when the build had none to carry).
std::span<const std::uint8_t> bundled_background_model();
std::span<const std::uint8_t> bundled_upscale_model();

}  // namespace tsr::ml::models
