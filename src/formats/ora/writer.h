#pragma once
// Documents written as OpenRaster packages in memory: the layer tree as "stack.xml", pixel layers
// as PNGs, everything else rendered to pixels, plus a merged image and a thumbnail.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "document/document.h"

namespace tsr::openraster {

struct OpenRasterExport {
    std::vector<std::uint8_t> bytes;  // the whole package
    std::vector<std::string> notes;   // export notes, each once, in the order first raised
};

// Leaves the document unchanged and touches no file.
std::expected<OpenRasterExport, std::string> write_openraster(const Document& document);

// Copies of the layer at `index` and of every layer inside it, in document order.
std::vector<Layer> group_subtree(const Document& document, std::size_t index);

}  // namespace tsr::openraster
