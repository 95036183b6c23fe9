#pragma once
// Lays a linear-light premultiplied float surface (such as a rendered 3D scene) over an 8-bit
// premultiplied sRGB pixmap, source-over in linear light.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tsr::raster {
class Pixmap;
}

namespace tsr::compositor {

struct LinearSurface {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::vector<std::array<float, 4>>& pixels;
};

// Nothing is written unless the sizes match and every pixel is finite with alpha in 0..1.
std::expected<void, std::string> composite_linear_surface(const LinearSurface& surface, raster::Pixmap& target);

}  // namespace tsr::compositor
