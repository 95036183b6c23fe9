#pragma once
// 8-bit RGBA PNG writer for interchange files, where speed matters more than the last byte.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "resources/leased_output.h"

namespace tsr::formats {

// width × height straight-alpha RGBA pixels, rows top to bottom, appended to `output` as a PNG
// at the fastest compression level with adaptive row filters. Each growth of the output is
// admitted by the pixel budget. On failure the text is libpng's or the budget's message.
std::expected<void, std::string> encode_png_image(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height, resources::LeasedOutput& output);

}  // namespace tsr::formats
