#pragma once
// Develop settings to pixels: per-pixel tone and colour stages, clarity, rotation and crop,
// vignette and grain, on the data-parallel pool.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "document/photo_records.h"
#include "photo/photo_entry.h"

namespace tsr::photo {

// width × height × 4 samples: sRGB-encoded red, green, blue, straight alpha, rows top first.
struct DevelopedPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> samples;
};

// The same with 16-bit samples.
struct DevelopedPixels16 {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> samples;
};

// The same with float samples, each in [0, 1].
struct DevelopedPixelsF32 {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> samples;
};

// Called at the start, at every check point (also from pool threads) and at the end.
using DevelopCancel = std::function<std::expected<void, std::string>()>;

// Lens corrections and local adjustments are not part of this develop yet; settings that use them
// are refused with a message instead of being ignored.
std::expected<DevelopedPixels, std::string> develop_rgba8(const DevelopSource& source, const DevelopParams& params,
                                                         const DevelopCancel& cancel);
// The same stages with 16-bit output samples (round(v × 65535)).
std::expected<DevelopedPixels16, std::string> develop_rgba16(const DevelopSource& source, const DevelopParams& params,
                                                            const DevelopCancel& cancel);

// The same stages with float output samples, stored unchanged; every check fails with
// "Cancelled" once the job's cancel flag is set.
std::expected<DevelopedPixelsF32, std::string> develop_rgba_f32(const DevelopSource& source, const DevelopParams& params,
                                                               const JobControl& job);

}  // namespace tsr::photo
