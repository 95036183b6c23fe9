#pragma once
// Opening a photo for development: the file read under the pixel budget, camera RAW decoded and
// reduced to previews, raster images decoded, saved settings looked up beside the photo.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "photo/photo_entry.h"

namespace tsr::raw_photo {

inline constexpr std::uint32_t kPreviewSide = 1600;
inline constexpr std::uint32_t kThumbnailSide = 192;

// The first source index and normalised triangle-filter weights of target sample i when n
// samples are resized to m.
struct TriangleWeights {
    std::size_t first = 0;
    std::vector<float> weights;
};
TriangleWeights triangle_weights(std::size_t n, std::size_t m, std::size_t i);

// The samples (width × height × 3) reduced so that the longer side is at most `longest`
// (0 counts as 1); never enlarged.
std::expected<LinearPreview, std::string> linear_preview(std::uint32_t width, std::uint32_t height,
                                                         std::span<const std::uint16_t> samples,
                                                         std::uint32_t longest, const JobControl& job);

// An entry with a default-developed display preview and a thumbnail; the samples are paid for
// once in the pixel budget.
std::expected<PhotoEntry, std::string> entry_from_raw(std::string name, RawImage raw, const JobControl& job);
std::expected<PhotoEntry, std::string> entry_from_raw_detached(std::string name, RawImage raw);

// Whether the path names a photo settings file (extension "tsrphoto" in any ASCII case).
bool is_settings_path(const std::filesystem::path& path);

std::expected<PhotoEntry, std::string> load_photo(const std::filesystem::path& path, const JobControl& job);
// Under a control of its own that nothing cancels.
std::expected<PhotoEntry, std::string> load_photo_detached(const std::filesystem::path& path);

}  // namespace tsr::raw_photo
