#pragma once
// The standard starting pieces of new documents, imported images and layout frames.
#include <string>
#include <string_view>

#include "document/document.h"

namespace tsr {

namespace document {
// White "Background" rectangle, empty "Layer 1", one artboard of the page size. Sizes below 1
// (and NaN) become 1; the resolution is kept as given.
Document new_document(std::string name, float width, float height, float dpi);
}  // namespace document

namespace layer {
// A raster layer showing `pixels` at (x, y) with the given placed size; fresh id.
Layer new_raster_borrowed_name(std::string_view name, Pixels pixels, float x, float y, float width, float height);
Layer new_raster(std::string name, Pixels pixels, float x, float y, float width, float height);
}  // namespace layer

namespace layout {
// A clipping layout frame: light fill, dashed grey outline, named "Frame".
Shape new_frame(float x, float y, float width, float height);
}  // namespace layout

}  // namespace tsr
