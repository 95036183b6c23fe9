#pragma once
// The round soft brush: dabs painted or erased, spaced strokes, and two pixmap helpers.
#include <cstdint>
#include <optional>
#include <span>

#include "paint/dabs.h"
#include "raster/pixmap.h"

namespace tsr::paint {

void paint_tip_dab(raster::Pixmap& target, const BrushSettings& brush, bool erase, float x, float y);
// Dabs along the segment from the carried distance on; `carry` becomes the distance into the next
// segment. Start a stroke with a carry of 0.
void tip_stroke_segment(raster::Pixmap& target, const BrushSettings& brush, bool erase, float& carry, float from_x,
                        float from_y, float to_x, float to_y);
// Evenly spaced dabs, both ends included.
void tip_line(raster::Pixmap& target, const BrushSettings& brush, bool erase, float from_x, float from_y, float to_x,
              float to_y);

// Straight RGBA8 bytes premultiplied into a pixmap; none on a size mismatch or refused size.
std::optional<raster::Pixmap> pixmap_from_rgba8(std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> bytes);
void composite_with_opacity(raster::Pixmap& target, const raster::Pixmap& source, float opacity);

}  // namespace tsr::paint
