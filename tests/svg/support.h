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

inline Layer vector_layer(std::uint64_t id, std::vector<Shape> shapes) {
    Layer l;
    l.id = id;
    l.name = "L";
    l.kind.v = layer_kind::Vector{std::move(shapes)};
    return l;
}

}  // namespace tsr::svg::test
