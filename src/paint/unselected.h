#pragma once
// Limits a retouched area to the pixel selection.
#include <cstddef>

#include "paint/dabs.h"

namespace tsr {
struct Document;
struct PixelSelection;
}  // namespace tsr

namespace tsr::paint {

// Pixels of the rectangle whose selection coverage on the layer's grid is exactly 0 become
// transparent; any coverage above 0 keeps the pixel. Nothing happens without a selection or when
// the coverage does not hold one value per pixel of the pixmap.
void clear_unselected(const Document& document, const PixelSelection& selection, std::size_t layer,
                      raster::Pixmap& pixmap, const PixelRect& rect);

}  // namespace tsr::paint
