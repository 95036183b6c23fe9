#pragma once
// Small raster documents for export tests.
#include <cstdint>
#include <vector>

#include "document/document.h"

namespace tsr::test_support {

// A document of w × h units covered by one raster layer of the given straight RGBA bytes.
inline Document raster_document(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgba,
                                bool transparent = false) {
    Document doc;
    doc.width = static_cast<float>(w);
    doc.height = static_cast<float>(h);
    doc.dpi = 72;
    doc.transparent = transparent;
    Layer layer = Layer::with_name("pixels");
    layer.kind.v = LayerKind::Raster{.pixels = *Pixels::from_rgba_vec(w, h, std::move(rgba))};
    doc.layers.push_back(std::move(layer));
    return doc;
}

// Opaque 4 × 2 pixels, each a different colour.
inline std::vector<std::uint8_t> opaque_pixels() {
    return {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 255,
            200, 100, 50, 255, 1, 2, 3, 255, 250, 250, 0, 255, 0, 0, 0, 255};
}

}  // namespace tsr::test_support
