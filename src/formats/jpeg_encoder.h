#pragma once
// Baseline JPEG writer for 8-bit RGB rows, shared by exports and the compositor.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "resources/leased_output.h"

namespace tsr::formats {

struct JpegOptions {
    // Limited to 1..100.
    int quality = 95;
    // Dots per inch in the JFIF header; 0 keeps the 1:1 aspect default.
    std::uint16_t density = 0;
};

// width × height RGB triples, rows top to bottom, appended to `output` in chunks (each growth
// admitted by the pixel budget). On failure the text is libjpeg's or the budget's message and the
// output holds an incomplete file.
std::expected<void, std::string> encode_jpeg(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                             std::uint32_t height, resources::LeasedOutput& output,
                                             const JpegOptions& options = {});

}  // namespace tsr::formats
