#pragma once
// 8-bit selection masks of simple shapes, the colour-tolerance flood fill, the bucket fill and
// the channel histograms of the pixel tools.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raster/pixmap.h"

namespace tsr::paint {

// width x height bytes, row-major, 0 outside and 255 inside.
using PixelMask = std::vector<std::uint8_t>;

struct Point2 {
    float x = 0, y = 0;
};

PixelMask polygon_mask(std::uint32_t width, std::uint32_t height, std::span<const Point2> points);
PixelMask rect_mask(std::uint32_t width, std::uint32_t height, float x0, float y0, float x1, float y1);
PixelMask ellipse_mask(std::uint32_t width, std::uint32_t height, float x0, float y0, float x1, float y1);

// Pixels 4-connected to the seed whose premultiplied bytes lie within `tolerance` (Euclidean) of
// the seed's. A coverage of exactly 0 excludes a pixel.
PixelMask flood_fill_mask(const raster::Pixmap& pixmap, std::optional<std::span<const float>> coverage, float x,
                          float y, float tolerance);
// Replaces the flood-fill region with the straight colour `rgba`, premultiplied.
void fill_region(raster::Pixmap& pixmap, std::array<std::uint8_t, 4> rgba,
                 std::optional<std::span<const float>> coverage, float x, float y, float tolerance);

// R, G, B and luminance, each 256 counts followed by its peak (the largest count, at least 1).
using Histogram = std::array<std::uint32_t, 257>;
using HistogramSet = std::array<Histogram, 4>;
HistogramSet channel_histograms(std::span<const std::uint8_t> rgba);

}  // namespace tsr::paint
