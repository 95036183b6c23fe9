#pragma once
// Tiny models built in the tests: one triangle, an indexed cube, a node chain.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "document/scene_records.h"
#include "scene3d/model/mesh.h"

namespace tsr::scene3d_test {

inline Primitive triangle(std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
    Primitive p;
    p.positions = {a, b, c};
    p.indices = {0, 1, 2};
    model::compute_normals(p);
    return p;
}

// With materials, the primitive draws with the first one.
inline Model one_primitive_model(Primitive p, std::vector<Material> materials = {}) {
    if (!materials.empty() && !p.material) p.material = 0;
    Mesh mesh;
    mesh.primitives.push_back(std::move(p));
    return model::single_mesh_model(std::move(mesh), std::move(materials));
}

inline Model triangle_model() { return one_primitive_model(triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})); }

// Corners of the cube −1 … 1 with 12 counter-clockwise (outward) triangles.
inline Primitive indexed_cube() {
    Primitive p;
    p.positions = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    p.indices = {4, 5, 6, 4, 6, 7,   // +z
                 1, 0, 3, 1, 3, 2,   // −z
                 5, 1, 2, 5, 2, 6,   // +x
                 0, 4, 7, 0, 7, 3,   // −x
                 7, 6, 2, 7, 2, 3,   // +y
                 0, 1, 5, 0, 5, 4};  // −y
    return p;
}

inline Material unlit(std::array<float, 4> color) {
    Material m;
    m.base_color = color;
    m.metallic = 0;
    m.unlit = true;
    if (color[3] < 1) m.alpha_mode = AlphaMode::Blend;
    return m;
}

}  // namespace tsr::scene3d_test
