#pragma once
// The pixel grids on which layers and new selections live.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "channels/coverage.h"
#include "document/document.h"

namespace tsr::masking {

// Where a layer's raster content sits: origin, displayed size (the stored size when both
// components exceed 0.5 in magnitude, else the pixel size) and rotation.
struct RasterPlacement {
    Pt origin;
    Pt size;
    float rotation = 0;
    friend bool operator==(const RasterPlacement&, const RasterPlacement&) = default;
};
// None for a layer without raster content (`Layer::raster_size`).
std::optional<RasterPlacement> raster_size(const Layer& layer);

// Identity placement; the document's width and height rounded up, at least 1.
PixelGrid document_grid(const Document& document);

// None past the end of the list, for a locked layer or one under a locked group.
std::optional<PixelGrid> layer_pixel_grid(const Document& document, std::size_t layer);

// The grid a new selection lands on: the active layer's when it is a visible, unlocked, editable
// raster layer; with no active layer the topmost such layer's; else the document grid.
PixelGrid new_selection_grid(const Document& document, std::optional<std::size_t> active_layer);
// The same, refusing a document grid of more than 64,000,000 pixels.
std::optional<PixelGrid> selection_grid(const Document& document, std::optional<std::size_t> active_layer);

// A document point in the layer's content pixels; unchanged for an index past the end or a
// placement without an inverse.
Pt document_to_layer_pixel(const Document& document, std::size_t layer, Pt point);

}  // namespace tsr::masking
