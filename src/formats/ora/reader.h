#pragma once
// OpenRaster files (a ZIP package of "stack.xml" and one PNG per layer) opened as new documents.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace tsr::openraster {

struct OpenRasterImport {
    Document document;
    std::vector<std::string> notes;  // import notes, each once, in the order first raised
};

// The whole file in memory and the new document's name. Pixel layers and nested stacks become
// raster and group layers; anything else in the stack refuses the file with one error text.
std::expected<OpenRasterImport, std::string> read_openraster(std::span<const std::uint8_t> bytes,
                                                             std::string_view name);

}  // namespace tsr::openraster
