#pragma once
// The upscaling models as the upscaler uses them: labels, scales and tile overlaps, the pinned
// manifest of their files, and the model store's operations for them.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/settings_records.h"

namespace tsr {
class ProgressSink;
}

namespace tsr::upscale {

// Index 0 `General` is built into the program; the others are downloaded on request.
struct ModelInfo {
    std::string_view label;  // shown in the export dialog's model list
    std::uint32_t scale = 4;  // the network's fixed enlargement
    std::uint32_t overlap = 64;  // context pixels around each tile
};
const ModelInfo& model_info(UpscaleModel model);
inline constexpr std::size_t kModelCount = 4;

struct ManifestEntry {
    std::string filename;
    std::string sha256;
    std::uint64_t size = 0;
};
// The embedded manifest's models in UpscaleModel order, parsed once.
const std::vector<ManifestEntry>& manifest();
std::string_view manifest_text();

inline constexpr const char* kDownloadFirst = "Download this model first";

std::expected<std::filesystem::path, std::string> model_path(UpscaleModel model);
bool model_available(UpscaleModel model);
std::expected<std::vector<std::uint8_t>, std::string> load_model_bytes(UpscaleModel model, ProgressSink& progress);
std::expected<void, std::string> download_model(UpscaleModel model, ProgressSink& progress);
// The same download from another server (the address without the release path).
std::expected<void, std::string> download_model_from(const std::string& base_url, UpscaleModel model,
                                                     ProgressSink& progress);

// Where upscale jobs take model bytes from: load_model_bytes unless replaced. Tests that run
// their own tiny networks replace it; an empty function puts the model store back.
using ModelBytesSource =
    std::function<std::expected<std::vector<std::uint8_t>, std::string>(UpscaleModel, ProgressSink&)>;
void replace_model_bytes_source(ModelBytesSource source);
std::expected<std::vector<std::uint8_t>, std::string> job_model_bytes(UpscaleModel model, ProgressSink& progress);

}  // namespace tsr::upscale
