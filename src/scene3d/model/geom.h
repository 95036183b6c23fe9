#pragma once
// 4 × 4 matrix arithmetic of 3D models: row by row, applied to column vectors.
#include <array>
#include <optional>

#include "document/scene_records.h"

namespace tsr::geom {

Matrix4 mat4_identity();
Matrix4 mat4_mul(const Matrix4& a, const Matrix4& b);
// None when a pivot falls below 1e-300.
std::optional<Matrix4> mat4_invert(const Matrix4& m);
// M·(p, 1), divided by w only when w is neither 0 nor 1.
std::array<double, 3> mat4_point(const Matrix4& m, const std::array<double, 3>& p);
// M·(v, 0).
std::array<double, 3> mat4_vector(const Matrix4& m, const std::array<double, 3>& v);

}  // namespace tsr::geom

namespace tsr::model {

// T·R·S; a quaternion (x, y, z, w) of length 1e-12 or less is the identity rotation.
Matrix4 trs_matrix(const std::array<double, 3>& translation, const std::array<double, 4>& rotation,
                   const std::array<double, 3>& scale);
// The node's matrix when it has one, else its T·R·S.
Matrix4 node_local_matrix(const ModelNode& node);

}  // namespace tsr::model
