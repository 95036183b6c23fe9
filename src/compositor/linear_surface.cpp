#include "compositor/linear_surface.h"

#include <algorithm>
#include <cmath>

#include "raster/pixmap.h"

namespace tsr::compositor {

namespace {

double decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }
// std::round rounds halves away from zero.
std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

}  // namespace

std::expected<void, std::string> composite_linear_surface(const LinearSurface& surface, raster::Pixmap& target) {
    if (surface.width != target.width() || surface.height != target.height() ||
        surface.pixels.size() != std::size_t{surface.width} * surface.height)
        return std::unexpected(std::string("SceneSurface: size mismatch"));
    for (const auto& p : surface.pixels)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || !std::isfinite(p[3]) ||
            p[3] < 0 || p[3] > 1)
            return std::unexpected(std::string("SceneColor: invalid linear surface"));
    auto bytes = target.data_mut();
    const std::size_t count = std::min(surface.pixels.size(), bytes.size() / 4);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& s = surface.pixels[i];
        const double c = s[3];
        if (c <= 0) continue;
        std::uint8_t* px = bytes.data() + i * 4;
        const double d = px[3] / 255.0;
        const double g = (1 - c) * d + c;
        for (int k = 0; k < 3; ++k) {
            const double e = d == 0 ? 0 : decode(std::min(1.0, px[k] / 255.0 / d)) * d;
            const double v = (e * (1 - c) + s[k]) / g;
            px[k] = to_byte(std::min(1.0, encode(v)) * g * 255);
        }
        px[3] = to_byte(g * 255);
    }
    return {};
}

}  // namespace tsr::compositor
