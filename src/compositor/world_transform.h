#pragma once
// Where a shape's own coordinates land in the document once its parent frames are applied.
#include <cstddef>
#include <cstdint>
#include <span>

#include "raster/geometry.h"

namespace tsr {
struct Layer;
}

namespace tsr::compositor {

// Composed from the shape's parent frames along its layout `parent` link, nearest first, at
// most 64 steps: each parent's rotation about the centre of its geometry. Layout placement
// joins once frames are laid out. The identity when the index is out of range, the layer is
// not a vector layer or the shape has no parent.
raster::Transform layer_world_transform(std::span<const Layer> layers, std::size_t layer_index,
                                        std::uint64_t shape_id);

}  // namespace tsr::compositor
