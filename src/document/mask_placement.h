#pragma once
// Artwork-mask references across a document: the set of sources, the document check, and
// re-pointing a mask at copied artwork.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/artwork_mask.h"

namespace tsr {
struct Document;
}

namespace tsr::artwork_mask {

// The source of every artwork mask of every layer and shape, each once, in the order first named.
// A shape source carries the layer now holding the shape (the first in list order), or its stored
// layer when no layer holds it.
std::vector<MaskSource> mask_source_ids(const Document& document);

// The first bad placement, or a mask that contains itself or closes a cycle, as a sentence.
std::expected<void, std::string> validate(const Document& document);

}  // namespace tsr::artwork_mask

namespace tsr::placement {

using IdMap = std::unordered_map<std::uint64_t, std::uint64_t>;

// Points the mask at the copy of its source and carries its placement by `moved`, the affine
// matrix (a, b, c, d, e, f) that took the artwork to its new place. A mask whose source is not
// in the maps stays as it was.
void remap_ids(ArtworkMask& mask, const IdMap& layers, const IdMap& objects, const std::array<float, 6>& moved);

}  // namespace tsr::placement
