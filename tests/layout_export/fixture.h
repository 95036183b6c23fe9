#pragma once
// A small layout document: a frame with nested children beside unrelated artwork.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "document/document.h"

namespace tsr::layout_export::test {

inline Shape shape(std::uint64_t id, Geom g, std::optional<std::uint64_t> parent = std::nullopt) {
    Shape s;
    s.id = id;
    s.name = "S" + std::to_string(id);
    s.geom = std::move(g);
    s.style.fill.v = Rgba{40, 80, 120, 255};
    s.layout.parent = parent;
    return s;
}

inline Geom rect(float x, float y, float w, float h) { return Geom{geom::Rect{{x, y}, {w, h}, 0}}; }

inline Layer vector_layer(std::uint64_t id, std::string name, std::vector<Shape> shapes,
                          std::optional<std::uint64_t> parent = std::nullopt) {
    Layer l;
    l.id = id;
    l.name = std::move(name);
    l.kind.v = LayerKind::Vector{std::move(shapes)};
    l.parent = parent;
    return l;
}

inline Layer group_layer(std::uint64_t id, std::string name) {
    Layer l = vector_layer(id, std::move(name), {});
    l.is_group = true;
    return l;
}

// Layer 10 "Back" (top level): 11, with 12 inside it, and 13.
// Group 20 holds layer 30 "Page": 31 (an outer frame), the frame 32 at (100, 50) sized 200 × 80
// inside 31, its child 33 and grandchild 34, and a sibling 35.
inline Document layout_document() {
    Shape outer = shape(31, rect(0, 0, 1000, 1000));
    outer.layout.frame = true;
    Shape frame = shape(32, rect(100, 50, 200, 80), 31);
    frame.name = "Hero";
    frame.layout.frame = true;
    frame.layout.clip = true;
    frame.layout.tokens.radius = 902;
    Shape child = shape(33, rect(110, 60, 20, 10), 32);
    child.layout.frame = true;
    child.layout.tokens.fill = 901;
    Shape grandchild = shape(34, Geom{geom::Ellipse{{130, 70}, {4, 3}}}, 33);
    Shape sibling = shape(35, rect(400, 50, 30, 30), 31);
    sibling.layout.tokens.fill = 903;

    Shape back = shape(11, rect(150, 60, 40, 40));
    back.layout.frame = true;
    Shape inside_back = shape(12, rect(160, 70, 5, 5), 11);
    Shape other = shape(13, rect(0, 0, 10, 10));

    Document d;
    d.name = "Site";
    d.width = 1000;
    d.height = 1000;
    d.dpi = 144;
    d.layers.push_back(vector_layer(10, "Back", {back, inside_back, other}));
    d.layers.push_back(group_layer(20, "Group"));
    d.layers.push_back(vector_layer(30, "Page", {outer, frame, child, grandchild, sibling}, 20));
    d.layout_tokens = {{901, "Accent", {Rgba{255, 0, 0, 255}}},
                       {902, "Radius", {8.0f}},
                       {903, "Unused", {Rgba{0, 0, 255, 255}}}};
    return d;
}

inline std::vector<std::uint64_t> shape_ids(const Layer& layer) {
    std::vector<std::uint64_t> ids;
    if (const auto* vec = layer.kind.vector())
        for (const Shape& s : vec->shapes) ids.push_back(s.id);
    return ids;
}

inline std::vector<std::uint64_t> layer_ids(const Document& d) {
    std::vector<std::uint64_t> ids;
    for (const Layer& l : d.layers) ids.push_back(l.id);
    return ids;
}

}  // namespace tsr::layout_export::test
