#pragma once
// Drawing onto pixmaps. A mask, when given, must have the target's size (std::invalid_argument)
// and scales coverage per target pixel. Degenerate input (non-finite points or transforms, empty
// rectangles, a zero stroke width) draws nothing.

#include "raster/geometry.h"
#include "raster/mask.h"
#include "raster/paint.h"
#include "raster/path.h"
#include "raster/pixmap.h"

namespace tsr::raster {

void fill_rect(Pixmap& target, const Rect& rect, const Paint& paint, const Transform& transform,
               const Mask* mask = nullptr);

void fill_path(Pixmap& target, const Path& path, const Paint& paint, FillRule rule,
               const Transform& transform, const Mask* mask = nullptr);

void stroke_path(Pixmap& target, const Path& path, const Paint& paint, const Stroke& stroke,
                 const Transform& transform, const Mask* mask = nullptr);

// The source placed at (x, y), then mapped by the transform.
void draw_pixmap(Pixmap& target, std::int32_t x, std::int32_t y, const Pixmap& source,
                 const PixmapPaint& paint, const Transform& transform = {},
                 const Mask* mask = nullptr);

// Multiplies every channel of every pixel by the mask's coverage; the sizes must match.
void apply_mask(Pixmap& target, const Mask& mask);

}  // namespace tsr::raster
