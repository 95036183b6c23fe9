#include <gtest/gtest.h>

#include <cmath>

#include "scene3d/model/posing.h"
#include "scene3d/model/validation.h"
#include "scene3d/primitives.h"

namespace tsr {
namespace {

using scene3d::ShapeKind;

TEST(PrimitiveShapes, CubeSpan) {
    scene3d::ShapeParams p;
    p.size = {2, -4, 6};  // lengths are absolute
    const Model m = scene3d::primitive_model(ShapeKind::Cube, p, Material{});
    ASSERT_TRUE(validation::validate_model(m));
    EXPECT_EQ(m.meshes[0].name, "Cube");
    const Primitive& prim = m.meshes[0].primitives[0];
    EXPECT_EQ(prim.positions.size(), 24u);
    EXPECT_EQ(prim.indices.size(), 36u);
    EXPECT_EQ(prim.tangents.size(), 24u);
    const auto box = model::bounds(m);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->min, (std::array<double, 3>{-1, -2, -3}));
    EXPECT_EQ(box->max, (std::array<double, 3>{1, 2, 3}));
}

// Every triangle of a closed convex shape centred on the origin faces away from it.
void expect_outward(const Primitive& p, double eps = -1e-6) {
    for (std::size_t t = 0; t < p.indices.size(); t += 3) {
        const auto& a = p.positions[p.indices[t]];
        const auto& b = p.positions[p.indices[t + 1]];
        const auto& c = p.positions[p.indices[t + 2]];
        const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const double centre[3] = {(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
        EXPECT_GE(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], eps) << "triangle " << t / 3;
    }
}

TEST(PrimitiveShapes, WindingFacesOutward) {
    scene3d::ShapeParams p;
    p.segments = 12;
    p.rings = 6;
    for (ShapeKind k : {ShapeKind::Cube, ShapeKind::Sphere, ShapeKind::Cone, ShapeKind::Cylinder})
        expect_outward(scene3d::primitive_mesh(k, p));
}

TEST(PrimitiveShapes, ClampsAndDegenerateInputs) {
    scene3d::ShapeParams p;
    p.segments = 1;
    p.rings = 1;
    EXPECT_EQ(scene3d::primitive_mesh(ShapeKind::Sphere, p).positions.size(), 12u);  // 3 segments, 2 rings
    p.segments = 10'000;
    p.rings = 2;
    EXPECT_EQ(scene3d::primitive_mesh(ShapeKind::Sphere, p).positions.size(), 3u * 513);
    p.segments = 8;
    p.height = 0;
    for (const auto& n : scene3d::primitive_mesh(ShapeKind::Cone, p).normals)
        for (float c : n) EXPECT_TRUE(std::isfinite(c));
    scene3d::ShapeParams neg = p;
    neg.radius = -p.radius;
    EXPECT_EQ(scene3d::primitive_mesh(ShapeKind::Cylinder, neg), scene3d::primitive_mesh(ShapeKind::Cylinder, p));
}

TEST(PrimitiveShapes, PlaneIsDoubleSided) {
    Material m;
    m.double_sided = false;
    const Model plane = scene3d::primitive_model(ShapeKind::Plane, {}, m);
    EXPECT_TRUE(plane.materials[0].double_sided);
    EXPECT_EQ(plane.meshes[0].primitives[0].material, 0u);
    const Model torus = scene3d::primitive_model(ShapeKind::Torus, {}, m);
    EXPECT_FALSE(torus.materials[0].double_sided);
    EXPECT_TRUE(validation::validate_model(torus));
}

TEST(PrimitiveShapes, ParseShapeKind) {
    EXPECT_EQ(scene3d::parse_shape_kind("  CYLINDER \t"), ShapeKind::Cylinder);
    EXPECT_EQ(scene3d::parse_shape_kind("cube"), ShapeKind::Cube);
    EXPECT_EQ(scene3d::parse_shape_kind("Torus"), ShapeKind::Torus);
    EXPECT_FALSE(scene3d::parse_shape_kind("cubes"));
    EXPECT_FALSE(scene3d::parse_shape_kind(""));
}

}  // namespace
}  // namespace tsr
