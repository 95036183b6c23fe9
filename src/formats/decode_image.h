#pragma once
// Image files to pixels, with every large allocation admitted against the process-wide pixel
// budget before it is made.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/pixels.h"

namespace tsr::formats {

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, Webp, Tiff, Bmp };

struct DecodedImage {
    // 16-bit and floating-point sources carry their samples as native pixels.
    Pixels pixels;
    // The embedded ICC profile, byte for byte (empty when there is none); the pixels are
    // tagged with it.
    std::vector<std::uint8_t> icc_profile;
};

// The format of file contents, recognised by content alone.
std::optional<ImageFormat> guess_format(std::span<const std::uint8_t> bytes);

std::expected<DecodedImage, std::string> decode_image(std::span<const std::uint8_t> bytes);

// "Could not decode image: " followed by the decoder's text.
std::string decode_error_text(std::string_view decoder_text);

}  // namespace tsr::formats
