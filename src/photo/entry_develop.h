#pragma once
// The develop requests of an open photo: previews of a wanted size, the session's develop preview
// and full-resolution develops in 8-bit or float, each charged to the pixel budget.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "photo/develop.h"
#include "photo/photo_entry.h"

namespace tsr::photo {

// Developed 8-bit RGBA with the lease that pays for exactly its bytes.
struct DevelopedImage {
    DevelopedPixels pixels;
    MemoryLease lease;
};

// Developed float RGBA (4 samples per pixel) with the lease that pays for them.
struct DevelopedFloatImage {
    DevelopedPixelsF32 pixels;
    MemoryLease lease;
};

// Reduced to a longest side of n (0 counts as 1), never enlarged; does not wait for memory.
std::expected<DevelopedImage, std::string> render_entry_at_size(const PhotoEntry& entry, std::uint32_t n);
// The preview pixels at their own size; does not wait for memory.
std::expected<DevelopedImage, std::string> develop_entry_preview(const PhotoEntry& entry);
// Full RAW samples, else the full decoded image; waits for memory and is cancelled through `job`.
std::expected<DevelopedImage, std::string> develop_entry_full(const PhotoEntry& entry, const JobControl& job);
std::expected<DevelopedFloatImage, std::string> develop_entry_full_float(const PhotoEntry& entry,
                                                                        const JobControl& job);

}  // namespace tsr::photo
