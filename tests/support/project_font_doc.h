#pragma once
// Documents whose text uses given font sources, for the project font tests.
#include <string>
#include <vector>

#include "document/document.h"

namespace tsr::testing {

inline Shape text_shape(std::string font, std::string content = "Type") {
    TypeRun run;
    run.content = std::move(content);
    run.px = 24;
    run.font = std::move(font);
    return Shape::create(Geom{geom::Text{std::move(run)}}, Style{});
}

// One vector layer holding a text object per font source.
inline Document document_with_fonts(const std::vector<std::string>& fonts) {
    Document doc = Document::create("Doc", false, 1, false, 64, 48, 72, false);
    Layer layer = Layer::with_name("Type");
    for (const std::string& f : fonts) layer.kind.vector()->shapes.push_back(text_shape(f));
    doc.layers.push_back(std::move(layer));
    return doc;
}

}  // namespace tsr::testing
