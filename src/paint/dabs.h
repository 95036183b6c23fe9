#pragma once
// Retouch dabs (healing, clone, smudge), their strokes and the healing colour fit.
#include <array>
#include <cstdint>
#include <span>

#include "raster/pixmap.h"

namespace tsr::paint {

struct BrushSettings {
    std::uint64_t seed = 0;
    float size = 10;
    float angle = 0;
    float pressure = 1;
    float scatter = 0;
    float angle_jitter = 0;
    float size_jitter = 0;
    float opacity_jitter = 0;
    float hardness = 0.5f;
    float opacity = 1;
    float flow = 1;
    float spacing = 0.25f;
    std::array<std::uint8_t, 4> color{0, 0, 0, 255};
    bool follow_direction = false;
    bool pressure_size = false;
    bool pressure_opacity = false;
};

// 18 coefficients, term-major over (1, x, y, x², xy, y²), each with R, G, B.
using QuadraticFit = std::array<double, 18>;
using NormalEquations = std::array<std::array<double, 9>, 6>;

struct PixelRect {
    std::uint32_t x0, y0, x1, y1;
};

std::uint32_t pixel_at(const raster::Pixmap& pixmap, std::int32_t x, std::int32_t y);

void apply_retouch_dab(raster::Pixmap& target, const raster::Pixmap& sample, const BrushSettings& brush, float dest_x,
                       float dest_y, float source_x, float source_y);
void heal_stroke(raster::Pixmap& target, const raster::Pixmap& sample, const BrushSettings& brush, float from_x,
                 float from_y, float to_x, float to_y, float offset_x, float offset_y);
void clone_dab(raster::Pixmap& pixmap, const BrushSettings& brush, float dest_x, float dest_y, float source_x,
               float source_y);
void clone_stroke(raster::Pixmap& pixmap, const BrushSettings& brush, float from_x, float from_y, float to_x,
                  float to_y, float source_x, float source_y);
void smudge_dab(raster::Pixmap& pixmap, const BrushSettings& brush, float from_x, float from_y, float to_x, float to_y);
void smudge_stroke(raster::Pixmap& pixmap, const BrushSettings& brush, float from_x, float from_y, float to_x,
                   float to_y);

QuadraticFit solve_quadratic_fit(NormalEquations matrix);

void scale_by_coverage(raster::Pixmap& output, const raster::Pixmap& input, std::span<const float> coverage,
                       const PixelRect& rect);

}  // namespace tsr::paint
