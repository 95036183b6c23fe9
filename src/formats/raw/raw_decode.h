#pragma once
// Camera RAW bytes to a RawImage: one decode at a time in the process, memory admitted from the
// shared pixel budget before it is used, cancellable through the opening job's JobControl.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resources/job_control.h"
#include "resources/memory_lease.h"

namespace tsr {

// Camera metadata, cleaned: implausible numbers read as 0.
struct RawMetadata {
    std::string make;
    std::string model;
    std::string lens;
    float iso = 0;
    float shutter = 0;  // seconds
    float aperture = 0;
    float focal_length = 0;  // mm
    std::int32_t orientation = 0;  // LibRaw's flip code; the pixels are already upright
    std::array<float, 4> camera_wb{};
    float baseline_exposure = 0;  // EV
    std::int64_t timestamp = 0;  // seconds since 1970
    friend bool operator==(const RawMetadata&, const RawMetadata&) = default;
};

// A decoded camera RAW photo: linear 16-bit RGB with sRGB primaries, upright, rows top first.
struct RawImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<const std::vector<std::uint16_t>> pixels;  // width × height × 3
    RawMetadata metadata;
    std::vector<std::string> warnings;
    // Pays for `pixels`; empty for a record that came from elsewhere than the decoder.
    std::optional<MemoryLease> lease;
};

namespace raw_photo {

// Whether `ext` (without the dot, any ASCII case) is one of the 36 camera RAW extensions.
bool is_raw_extension(std::string_view ext);

// `input_lease` already pays for `bytes`.
std::expected<RawImage, std::string> decode_raw(std::span<const std::uint8_t> bytes, const JobControl& job,
                                                const MemoryLease& input_lease);

// A fixed-size decoder text field as text: up to the first NUL, invalid UTF-8 replaced, control
// characters dropped, surrounding white space trimmed.
std::string metadata_text(std::span<const char> field);

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The shim's callbacks; the user pointer is the JobControl, or the memory slot for admission.
int decode_cancel_requested(void* job);
void record_decode_stage(void* job, int stage, int iteration, int expected);
int admit_decode_memory(void* slot, std::uint64_t bytes);

}  // namespace raw_photo
}  // namespace tsr
