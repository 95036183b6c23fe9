#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "scene3d/model/mesh.h"

namespace tsr {
namespace {

using scene3d_test::triangle;

TEST(MeshNormals, FollowWinding) {
    Primitive p = triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    for (const auto& n : p.normals) EXPECT_EQ(n, (std::array<float, 3>{0, 0, 1}));
    Primitive q = triangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
    for (const auto& n : q.normals) EXPECT_EQ(n, (std::array<float, 3>{0, 0, -1}));
    Primitive line = triangle({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    for (const auto& n : line.normals) EXPECT_EQ(n, (std::array<float, 3>{0, 0, 1}));
}

TEST(MeshNormals, LargerTriangleWeighsMore) {
    // Shared edge (0,0,0)–(1,0,0); the small triangle lies flat, the large one (twice the
    // area) is tilted upward about that edge.
    Primitive p;
    p.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}};
    p.indices = {0, 1, 2, 1, 0, 3};
    model::compute_normals(p);
    // Unnormalised face normals (0, 0, 1) and (0, 2, 0): the shared corners lean toward +y.
    EXPECT_GT(p.normals[0][1], p.normals[0][2]);
    EXPECT_NEAR(p.normals[0][1], 2 / std::sqrt(5.0), 1e-6);
    EXPECT_NEAR(p.normals[1][2], 1 / std::sqrt(5.0), 1e-6);
    EXPECT_EQ(p.normals[2], (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(p.normals[3], (std::array<float, 3>{0, 1, 0}));
}

Primitive unit_square(bool mirrored) {
    Primitive p;
    p.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    p.indices = {0, 1, 2, 0, 2, 3};
    p.normals.assign(4, {0, 0, 1});
    for (const auto& v : p.positions) p.uvs.push_back({mirrored ? 1 - v[0] : v[0], v[1]});
    return p;
}

TEST(MeshTangents, SquareAndMirroredSquare) {
    Primitive p = unit_square(false);
    model::compute_tangents(p);
    ASSERT_EQ(p.tangents.size(), 4u);
    for (const auto& t : p.tangents) EXPECT_EQ(t, (std::array<float, 4>{1, 0, 0, 1}));
    Primitive m = unit_square(true);
    model::compute_tangents(m);
    for (const auto& t : m.tangents) EXPECT_EQ(t, (std::array<float, 4>{-1, 0, 0, -1}));
    Primitive no_uv = unit_square(false);
    no_uv.uvs.clear();
    model::compute_tangents(no_uv);
    EXPECT_TRUE(no_uv.tangents.empty());
}

TEST(MeshFlatten, IndexedCube) {
    Primitive p = scene3d_test::indexed_cube();
    p.material = 2;
    model::flatten_primitive(p);
    ASSERT_EQ(p.positions.size(), 36u);
    ASSERT_EQ(p.normals.size(), 36u);
    for (std::uint32_t i = 0; i < 36; ++i) EXPECT_EQ(p.indices[i], i);
    EXPECT_EQ(p.material, 2u);
    EXPECT_TRUE(p.tangents.empty());
    // The first face is +z: its six corners carry (0, 0, 1).
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.normals[i], (std::array<float, 3>{0, 0, 1}));
    for (int i = 30; i < 36; ++i) EXPECT_EQ(p.normals[i], (std::array<float, 3>{0, -1, 0}));

    Primitive two;
    two.positions = {{0, 0, 0}, {1, 0, 0}};
    two.indices = {0, 1};
    two.material = 1;
    model::flatten_primitive(two);
    EXPECT_TRUE(two.positions.empty());
    EXPECT_EQ(two.material, 1u);
}

TEST(MeshModel, SingleMesh) {
    Mesh mesh;
    mesh.name = "m";
    const Model m = model::single_mesh_model(mesh, {Material{}});
    ASSERT_EQ(m.nodes.size(), 1u);
    EXPECT_EQ(m.nodes[0].mesh, 0u);
    EXPECT_EQ(m.nodes[0].rotation, (std::array<double, 4>{0, 0, 0, 1}));
    EXPECT_EQ(m.roots, std::vector<std::uint64_t>{0});
    EXPECT_EQ(m.materials.size(), 1u);
    EXPECT_TRUE(m.textures.empty() && m.animations.empty() && m.cameras.empty() && m.lights.empty());
}

}  // namespace
}  // namespace tsr
