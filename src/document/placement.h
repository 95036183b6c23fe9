#pragma once
// Where objects nested in layout frames land in the document, and how far a document's
// artwork (artboards and frames) reaches.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "geom/primitives.h"

namespace tsr {

struct Document;

namespace geom {

// Centre of the object's geometry turned with each layout frame around it; none when the layer
// is not a vector layer, holds no such object, a parent is missing or the chain exceeds 63.
std::optional<Pt> object_centre_in_frames(const Document& document, std::size_t layer, std::uint64_t object);

}  // namespace geom

namespace jobs {

// The artboards (or the page without them) joined with every visible layout frame of the
// visible vector layers.
Bounds placed_items_bounds(const Document& document);

}  // namespace jobs

}  // namespace tsr
