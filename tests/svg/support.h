#pragma once
// Small documents built in memory for the SVG tests.
#include <cstdint>
#include <utility>
#include <vector>

#include "document/document.h"

namespace tsr::svg::test {

inline Geom rect(float x, float y, float w, float h, float radius = 0) {
    return Geom{geom::Rect{{x, y}, {w, h}, radius}};
}

// A shape with a fixed name and a fill (red unless given).
inline Shape make_shape(std::uint64_t id, Geom g, Fill fill = Fill{Rgba{255, 0, 0, 255}}) {
    Shape s;
    s.id = id;
    s.name = "S";
    s.geom = std::move(g);
    s.style.fill = std::move(fill);
    return s;
}

inline Layer vector_layer(std::uint64_t id, std::vector<Shape> shapes) {
    Layer l;
    l.id = id;
    l.name = "L";
    l.kind.v = layer_kind::Vector{std::move(shapes)};
    return l;
}

}  // namespace tsr::svg::test
