#pragma once
// The glass effect: an edge field from the artwork's silhouette and a per-row lens shader.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "document/effects.h"
#include "raster/pixmap.h"

namespace tsr::glass {

// One record per pixel: signed distance to the silhouette's edge (positive inside) and the unit
// direction in which it grows, or (0, 0).
struct FieldCell {
    float dist = 0, nx = 0, ny = 0;
};

// Everything the row shader reads; shared read-only by every row.
struct ShadeParams {
    std::span<const std::uint8_t> source;  // unchanged copy of the pixels
    std::span<const FieldCell> field;
    std::uint32_t field_width = 0, field_height = 0;
    std::uint32_t width = 0, height = 0;
    DarivUzodu params;                     // sanitised
    std::array<float, 3> light{0, 0, 1};
    float inset = 0;                       // blur * (1 + split)
    float split_distance = 0;              // blur * split
};

// Non-finite fields replaced by their fallbacks.
DarivUzodu sanitise(const DarivUzodu& effect);

// Exact squared Euclidean distance transform in place (columns, then rows).
void squared_distance_transform(std::span<double> grid, std::size_t width, std::size_t height);

// Unit light direction for a pixmap of this size, 45 degrees above the image plane.
std::array<float, 3> light_direction(std::uint32_t width, std::uint32_t height);

// Shades rows of width * 4 bytes in place on the data-parallel pool.
void shade_rows(std::span<std::uint8_t> rows, const ShadeParams& params);

// The whole effect in place. Fails only when the pixel budget refuses its working buffers; the
// pixmap is then unchanged.
std::expected<void, std::string> apply(raster::Pixmap& pixmap, const DarivUzodu& effect);

}  // namespace tsr::glass
