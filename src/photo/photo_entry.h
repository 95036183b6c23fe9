#pragma once
// One photo open for development and the small helpers around it: the identity of its file, its
// shared 8-bit images, the source read by a develop.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/photo_records.h"
#include "document/settings_records.h"
#include "formats/raw/raw_decode.h"
#include "resources/job_control.h"
#include "resources/leased_buffer.h"

namespace tsr {

namespace source_identity {
// The SourceIdentity of a photo file: size and modification time, following symbolic links.
std::expected<SourceIdentity, std::string> from_path(const std::filesystem::path& path);
}  // namespace source_identity

// An immutable 8-bit RGBA image, 4 bytes per pixel, rows top to bottom, straight alpha.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
    // Pays for `bytes` when the image came from a budgeted step.
    std::optional<MemoryLease> lease;

    // Nothing unless both sides are non-zero and bytes hold width × height × 4.
    static std::optional<RgbaImage> from_raw(std::uint32_t width, std::uint32_t height,
                                             std::vector<std::uint8_t> bytes);
};

// RAW samples reduced for previews: linear 16-bit RGB, 3 samples per pixel, budget-charged.
struct LinearPreview {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<const resources::LeasedBuffer<std::uint16_t>> samples;
};

struct PhotoEntry {
    std::optional<SourceIdentity> identity;
    std::string name;
    DevelopParams develop;
    std::vector<std::string> warnings;
    std::optional<std::filesystem::path> photo_path;
    std::optional<std::filesystem::path> settings_path;
    // A raster photo's full image; for a RAW photo the display preview.
    std::shared_ptr<const RgbaImage> source;
    std::shared_ptr<const RgbaImage> preview;  // longest side at most 1600
    std::shared_ptr<const RgbaImage> thumbnail;  // longest side at most 192
    std::shared_ptr<const RawImage> raw;
    std::shared_ptr<const LinearPreview> linear_preview;
};

// The pixels a develop reads: exactly one of the two sample sets.
struct DevelopSource {
    std::span<const std::uint8_t> rgba8;  // sRGB-encoded, straight alpha
    std::span<const std::uint16_t> rgb16;  // linear, opaque
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    struct Pixel {
        float r, g, b, a;
    };
    Pixel pixel(std::size_t i) const {
        if (!rgb16.empty()) {
            return {rgb16[3 * i] / 65535.0f, rgb16[3 * i + 1] / 65535.0f, rgb16[3 * i + 2] / 65535.0f, 1.0f};
        }
        return {rgba8[4 * i] / 255.0f, rgba8[4 * i + 1] / 255.0f, rgba8[4 * i + 2] / 255.0f,
                rgba8[4 * i + 3] / 255.0f};
    }
};

namespace photo {

// "Photo opening cancelled." once the job's cancel flag is set.
std::expected<void, std::string> check_open_cancelled(const JobControl& job);

// Nearest-neighbour reduction so that the longer side is at most n; never enlarges.
RgbaImage resize_to_fit(const RgbaImage& image, std::uint32_t n);

// An entry for a decoded raster photo, with its 1600- and 192-pixel reductions.
PhotoEntry entry_from_decoded(std::string name, RgbaImage image);

}  // namespace photo
}  // namespace tsr
