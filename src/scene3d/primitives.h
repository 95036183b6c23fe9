#pragma once
// Generated shapes: cube, sphere, plane, torus, cone and cylinder as one-mesh models, y up,
// counter-clockwise outside faces, one UV set, outward normals and tangents.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "document/scene_records.h"

namespace tsr::scene3d {

enum class ShapeKind : std::uint8_t { Cube = 0, Sphere = 1, Plane = 2, Torus = 3, Cone = 4, Cylinder = 5 };

struct ShapeParams {
    std::array<float, 3> size{1, 1, 1};
    float radius = 0.5f;
    float tube_radius = 0.2f;
    float height = 1;
    std::uint32_t segments = 32;
    std::uint32_t rings = 16;
};

// "Cube", "Sphere", ...: the mesh name of a shape.
std::string_view shape_name(ShapeKind kind);
std::optional<ShapeKind> parse_shape_kind(std::string_view text);
Primitive primitive_mesh(ShapeKind kind, const ShapeParams& params);
Model primitive_model(ShapeKind kind, const ShapeParams& params, Material material);

}  // namespace tsr::scene3d
