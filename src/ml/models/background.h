#pragma once
// The pinned background-removal models: one built into the program, two downloaded on request
// into the models folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tsr {
class ProgressSink;
}

namespace tsr::background_removal {

// The order of the interface's choices.
enum class BackgroundModel : std::uint8_t { U2NetP, U2Net, IsNetGeneralUse };

struct PinnedModel {
    std::string_view file_name;
    std::uint64_t size = 0;
    std::string_view sha256;
    bool built_in = false;
};

const PinnedModel& pinned(BackgroundModel model);

inline constexpr const char* kDownloadFirst = "Download this model first using the Download button";

std::expected<std::filesystem::path, std::string> model_path(BackgroundModel model);
// The built-in choice is always available; a downloaded one when its file is a regular file.
bool model_available(BackgroundModel model);
std::expected<std::vector<std::uint8_t>, std::string> load_model_bytes(BackgroundModel model, ProgressSink& progress);
std::expected<void, std::string> download_model(BackgroundModel model, ProgressSink& progress);

}  // namespace tsr::background_removal
