#pragma once
// A photo developed at full resolution into a PNG, TIFF or JPEG file; RAW photos keep 16 bits
// per channel in PNG and TIFF.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "photo/photo_entry.h"
#include "resources/leased_output.h"

namespace tsr {

namespace raw_photo {

// Reserves the pixel-budget memory of one develop run: working planes per source pixel, the
// output at `output_planes` × 4 bytes per pixel, and fixed headroom. Previews do not wait for room.
std::expected<MemoryLease, std::string> reserve_develop_memory(std::uint32_t source_width,
                                                               std::uint32_t source_height,
                                                               std::uint32_t output_width,
                                                               std::uint32_t output_height,
                                                               std::uint64_t output_planes,
                                                               const DevelopParams& params, const JobControl& job,
                                                               bool preview);

// 16-bit RGBA samples (4 per pixel) as a PNG stream appended to `sink`; cancellable between rows.
std::expected<void, std::string> encode_rgba16_png(std::span<const std::uint16_t> samples, std::uint32_t width,
                                                   std::uint32_t height, resources::LeasedOutput& sink,
                                                   const JobControl& job);

// Encoded file bytes with the lease that pays for them.
struct EncodedPhoto {
    std::vector<std::uint8_t> bytes;
    MemoryLease lease;
};

// `extension` without its dot, any case: png, tif, tiff, jpg or jpeg.
std::expected<EncodedPhoto, std::string> encode_entry(const PhotoEntry& entry, std::string_view extension,
                                                      const JobControl& job);

// Never overwrites the photo's own file.
std::expected<void, std::string> export_entry_to_file(const PhotoEntry& entry, const std::filesystem::path& path);

}  // namespace raw_photo
}  // namespace tsr
