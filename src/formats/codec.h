#pragma once
// Internal to the formats module: the decoders behind decode_image.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/decode_image.h"

namespace tsr::formats::codec {

enum class ColorType : std::uint8_t {
    L8,
    La8,
    Rgb8,
    Rgba8,
    L16,
    La16,
    Rgb16,
    Rgba16,
    L32F,
    La32F,
    Rgb32F,
    Rgba32F,
};

int channel_count(ColorType type);
// 1, 2 or 4.
int bytes_per_sample(ColorType type);
bool is_deep(ColorType type);

inline constexpr std::uint64_t kMiB = 1'048'576;

// Bytes a decoder may allocate for itself (the output buffer is not counted).
class AllocationLimit {
public:
    explicit AllocationLimit(std::uint64_t limit) : limit_(limit) {}

    bool try_reserve(std::uint64_t bytes);
    void release(std::uint64_t bytes);
    void set_limit(std::uint64_t limit) { limit_ = limit; }
    std::uint64_t limit() const { return limit_; }
    std::uint64_t used() const { return used_; }
    // Set once a reservation was refused, so that a library's generic out-of-memory report can
    // be told apart.
    bool refused() const { return refused_; }

private:
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
    bool refused_ = false;
};

inline constexpr const char* kLimitExceeded = "Decoder memory limit exceeded";

// Scratch memory of a decoder, counted against its allocation limit.
class ScratchBuffer {
public:
    ScratchBuffer() = default;
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    ~ScratchBuffer();

    // Zero-filled; kLimitExceeded when the limit or the allocator refuses.
    std::expected<std::span<std::uint8_t>, std::string> allocate(AllocationLimit& limit,
                                                                 std::uint64_t bytes);

private:
    AllocationLimit* limit_ = nullptr;
    std::vector<std::uint8_t> bytes_;
};

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ColorType color = ColorType::Rgba8;
    // Large working memory the decoder will need beyond its output (a progressive JPEG's
    // coefficients); admitted together with the output.
    std::uint64_t working_bytes = 0;
};

// One image being decoded. Texts returned are the decoder's own.
class Decoder {
public:
    virtual ~Decoder() = default;

    virtual const Header& header() const = 0;
    virtual std::expected<void, std::string> set_allocation_limit(std::uint64_t bytes) = 0;
    // Empty when the file embeds none.
    virtual std::expected<std::vector<std::uint8_t>, std::string> icc_profile() = 0;
    // Fills `out`: width × height pixels of the header's colour type, rows top to bottom,
    // samples in native byte order. `out` arrives zero-filled.
    virtual std::expected<void, std::string> decode(std::span<std::uint8_t> out) = 0;
};

using DecoderResult = std::expected<std::unique_ptr<Decoder>, std::string>;

// Each reads the headers under the given limit. The bytes outlive the decoder.
DecoderResult open_png(std::span<const std::uint8_t> bytes, std::uint64_t limit);
DecoderResult open_jpeg(std::span<const std::uint8_t> bytes, std::uint64_t limit);
DecoderResult open_gif(std::span<const std::uint8_t> bytes, std::uint64_t limit);
DecoderResult open_webp(std::span<const std::uint8_t> bytes, std::uint64_t limit);
DecoderResult open_tiff(std::span<const std::uint8_t> bytes, std::uint64_t limit);
DecoderResult open_bmp(std::span<const std::uint8_t> bytes, std::uint64_t limit);

DecoderResult open_decoder(ImageFormat format, std::span<const std::uint8_t> bytes,
                           std::uint64_t limit);

}  // namespace tsr::formats::codec
