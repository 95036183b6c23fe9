#include "document/text_relayout.h"

#include "geom/text_bounds.h"

namespace tsr::text_geometry {

void relayout_document_text(Document& document) {
    for (Layer& layer : document.layers) {
        auto* vector = layer.kind.vector();
        if (vector == nullptr) continue;
        for (Shape& shape : vector->shapes) {
            auto* text = std::get_if<geom::Text>(&shape.geom.kind);
            if (text == nullptr) continue;
            auto outlines = geom::measured_text_outlines(*text->run);
            if (!outlines) return;
            if (outlines->empty() && !text->run->content.empty()) continue;
            text->run->outline_cache = std::move(*outlines);
        }
    }
}

}  // namespace tsr::text_geometry
