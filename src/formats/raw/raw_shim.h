#pragma once
// The program's only door to LibRaw: one call decodes one camera RAW file held in memory into a
// linear 16-bit image with its camera metadata. libraw.h stays inside raw_shim.cpp.
#include <cstddef>
#include <cstdint>

class LibRaw;

namespace tsr::raw_shim {

// Non-zero stops the decode. Also called from the watchdog thread.
using RawCancelFn = int (*)(void* user);
// LibRaw's progress stage code and counters.
using RawProgressFn = void (*)(void* user, int stage, int iteration, int expected);
// The estimated peak memory of the decode; 0 admits it, anything else refuses.
using RawMemoryFn = int (*)(void* memory_user, std::uint64_t bytes);

// Filled by decode_raw_file; the image block belongs to the record until free_output.
struct RawShimOutput {
    void* image;
    const std::uint16_t* pixels;
    std::uint64_t data_size;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t colors;
    std::uint32_t bits;
    std::uint32_t warnings;
    std::uint32_t raw_count;
    std::uint32_t dng_opcodes;
    std::int32_t flip;
    float iso_speed;
    float shutter;
    float aperture;
    float focal_len;
    float cam_mul[4];
    float baseline_exposure;
    std::int64_t timestamp;
    char make[64];
    char model[64];
    char lens[128];
    char message[256];
};

// Warning bit added when the camera white balance was unusable.
inline constexpr std::uint32_t kWarnCameraWbUnusable = 4;
// Seconds after which a decode is stopped.
inline constexpr std::int64_t kDecodeLimitNs = 120'000'000'000;

// 0 on success; 1 on failure with out->message set (a null out returns 1 and touches nothing).
int decode_raw_file(const std::uint8_t* data, std::size_t len, RawShimOutput* out, RawCancelFn cancel,
                    void* user, RawProgressFn progress, RawMemoryFn memory, void* memory_user,
                    std::uint64_t memory_limit_bytes);

// Frees a processed-image block; null-safe.
void free_output(void* image);

// A tighter peak-memory estimate for plain unpacked Bayer files; 0 when the file does not qualify.
std::uint64_t estimate_unpacked_memory(LibRaw& libraw, std::uint32_t out_w, std::uint32_t out_h);

// "LibRaw " and the linked library's version.
const char* decoder_name();

}  // namespace tsr::raw_shim
