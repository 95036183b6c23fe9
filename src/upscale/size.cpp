#include "upscale/size.h"

#include <cmath>

namespace tsr::upscale {

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> output_size(std::uint32_t width,
                                                                               std::uint32_t height, double factor) {
    if (!(factor >= 1.0 && factor <= 32.0) || width == 0 || height == 0) {
        return std::unexpected(std::string("Choose a scale between 1× and 32× for a nonempty image"));
    }
    const double w = std::round(width * factor);
    const double h = std::round(height * factor);
    if (w > 65536.0 || h > 65536.0 || w * h > 512000000.0) {
        return std::unexpected(std::string(
            "Output exceeds 512 megapixels or 65,536 pixels on one side. Choose a smaller scale."));
    }
    return std::pair{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

}  // namespace tsr::upscale
