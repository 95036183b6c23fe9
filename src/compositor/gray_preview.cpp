#include "compositor/gray_preview.h"

#include <algorithm>
#include <cmath>

namespace tsr::compositor {
namespace {

double srgb_decode(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double srgb_encode(double y) {
    return y <= 0.0031308 ? y * 12.92 : 1.055 * std::pow(y, 1 / 2.4) - 0.055;
}

}  // namespace

void gray_preview(raster::Pixmap& target) {
    auto px = target.data_mut();
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        const std::uint8_t a = px[i + 3];
        if (a == 0) continue;
        double c[3];
        for (int k = 0; k < 3; ++k) {
            double v = px[i + k];
            if (a != 255) v = std::trunc(std::clamp(v / (a / 255.0) + 0.5, 0.0, 255.0));
            c[k] = srgb_decode(v / 255.0);
        }
        const double y = std::clamp(0.2126729 * c[0] + 0.7151522 * c[1] + 0.072175 * c[2], 0.0, 1.0);
        const double g = std::round(srgb_encode(y) * 255.0);
        const auto out = static_cast<std::uint8_t>(std::round(g * a / 255.0));
        px[i] = px[i + 1] = px[i + 2] = out;
    }
}

}  // namespace tsr::compositor
