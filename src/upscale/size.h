#pragma once
// The size rule every upscale request obeys.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace tsr::upscale {

// (round(width × factor), round(height × factor)) for a factor of 1..32 and a nonempty image,
// at most 65,536 pixels a side and 512,000,000 pixels in all.
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> output_size(std::uint32_t width,
                                                                               std::uint32_t height, double factor);

}  // namespace tsr::upscale
