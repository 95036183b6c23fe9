#pragma once
// Shapes laid out inside a frame: the objects that move with it.
#include <cstdint>
#include <vector>

namespace tsr {
struct Document;
}

namespace tsr::document {

// Every shape of the vector layer at `layer_index` whose layout `parent` chain reaches
// `shape_id`: children before grandchildren, each once, the shape itself excluded. Empty
// when the index is out of range or the layer is not a vector layer.
std::vector<std::uint64_t> collect_descendant_shape_ids(const Document& doc, std::size_t layer_index,
                                                        std::uint64_t shape_id);

}  // namespace tsr::document
