#include "raster/pixmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "raster/size_limits.h"

namespace tsr::raster {

Rgba8 Rgba8::premultiply(const Color& c) {
    auto unit = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
    const float a = unit(c.a);
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255.0f)); };
    return {byte(unit(c.r) * a), byte(unit(c.g) * a), byte(unit(c.b) * a), byte(a)};
}

std::expected<Pixmap, std::string> Pixmap::create(std::uint32_t width, std::uint32_t height) {
    if (auto refused = detail::check_size(width, height, 4)) return std::unexpected(*refused);
    auto buffer = resources::alloc_pixel_samples(std::size_t{width} * height * 4);
    if (!buffer) return std::unexpected(std::move(buffer.error()));
    return Pixmap(width, height, std::move(*buffer));
}

std::expected<Pixmap, std::string> Pixmap::clone() const {
    auto copy = create(width_, height_);
    if (!copy) return copy;
    std::memcpy(copy->data_mut().data(), data().data(), data().size());
    return copy;
}

std::expected<Pixmap, std::string> Pixmap::copy_rect(const IntRect& rect) const {
    const std::int64_t x0 = std::max<std::int64_t>(rect.x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(rect.y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, width_);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, height_);
    if (x1 <= x0 || y1 <= y0)
        return std::unexpected(std::string("Copy rectangle lies outside the pixmap"));
    auto copy = create(static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0));
    if (!copy) return copy;
    const std::size_t row_bytes = copy->stride();
    for (std::int64_t y = y0; y < y1; ++y) {
        std::memcpy(copy->data_mut().data() + static_cast<std::size_t>(y - y0) * row_bytes,
                    data().data() + static_cast<std::size_t>(y) * stride() +
                        static_cast<std::size_t>(x0) * 4,
                    row_bytes);
    }
    return copy;
}

Rgba8 Pixmap::pixel(std::uint32_t x, std::uint32_t y) const {
    if (x >= width_ || y >= height_) throw std::out_of_range("pixel outside the pixmap");
    const std::uint8_t* p = data().data() + (std::size_t{y} * width_ + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void Pixmap::set_pixel(std::uint32_t x, std::uint32_t y, Rgba8 value) {
    if (x >= width_ || y >= height_) throw std::out_of_range("pixel outside the pixmap");
    std::uint8_t* p = data_mut().data() + (std::size_t{y} * width_ + x) * 4;
    p[0] = value.r;
    p[1] = value.g;
    p[2] = value.b;
    p[3] = value.a;
}

void Pixmap::fill(const Color& color) {
    const Rgba8 v = Rgba8::premultiply(color);
    const std::uint8_t bytes[4] = {v.r, v.g, v.b, v.a};
    auto out = data_mut();
    for (std::size_t i = 0; i < out.size(); i += 4) std::memcpy(out.data() + i, bytes, 4);
}

}  // namespace tsr::raster
