#include "raster/mask.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "raster/coverage.h"
#include "raster/pixmap.h"
#include "raster/size_limits.h"

namespace tsr::raster {
namespace {

// Exact round(v / 255) for v in 0 .. 255 * 255.
inline std::uint8_t div255(std::uint32_t v) {
    return static_cast<std::uint8_t>((v + 128 + ((v + 128) >> 8)) >> 8);
}

}  // namespace

std::expected<Mask, std::string> Mask::create(std::uint32_t width, std::uint32_t height) {
    if (auto refused = detail::check_size(width, height, 1)) return std::unexpected(*refused);
    auto buffer = resources::alloc_pixel_samples(std::size_t{width} * height);
    if (!buffer) return std::unexpected(std::move(buffer.error()));
    return Mask(width, height, std::move(*buffer));
}

std::expected<Mask, std::string> Mask::from_pixmap(const Pixmap& pixmap, MaskType type) {
    auto mask = create(pixmap.width(), pixmap.height());
    if (!mask) return mask;
    const auto src = pixmap.data();
    auto out = mask->data_mut();
    if (type == MaskType::Alpha) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = src[i * 4 + 3];
    } else {
        // Premultiplied channels already carry alpha, so their luminance is luminance times alpha.
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint8_t* p = src.data() + i * 4;
            const float l = 0.2125f * p[0] + 0.7154f * p[1] + 0.0721f * p[2];
            out[i] = static_cast<std::uint8_t>(std::min(255.0f, l + 0.5f));
        }
    }
    return mask;
}

void Mask::fill_path(const Path& path, FillRule rule, bool anti_alias, const Transform& transform) {
    detail::CoverageRaster raster(width_, height_);
    if (!raster.add_fill(path, transform)) return;
    const auto box = raster.bounds();
    if (!box) return;
    std::vector<std::uint8_t> row(box->width);
    auto out = data_mut();
    for (std::uint32_t j = 0; j < box->height; ++j) {
        const std::int32_t y = box->y + static_cast<std::int32_t>(j);
        std::fill(row.begin(), row.end(), 0);
        raster.sweep_row(y, box->x, row, rule, anti_alias);
        std::uint8_t* m = out.data() + std::size_t(y) * width_ + box->x;
        for (std::uint32_t i = 0; i < box->width; ++i) {
            if (row[i] != 0)
                m[i] =
                    static_cast<std::uint8_t>(m[i] + div255(std::uint32_t{row[i]} * (255u - m[i])));
        }
    }
}

void Mask::intersect(const Mask& other) {
    if (other.width_ != width_ || other.height_ != height_) {
        throw std::invalid_argument("masks of different sizes");
    }
    auto out = data_mut();
    const auto in = other.data();
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = div255(std::uint32_t{out[i]} * in[i]);
}

void Mask::invert() {
    for (auto& v : data_mut()) v = static_cast<std::uint8_t>(255 - v);
}

}  // namespace tsr::raster
