#include "scene3d/model/geom.h"

#include <cmath>
#include <utility>

namespace tsr::geom {

Matrix4 mat4_identity() {
    Matrix4 m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1;
    return m;
}

Matrix4 mat4_mul(const Matrix4& a, const Matrix4& b) {
    Matrix4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[i][k] * b[k][j];
            r[i][j] = s;
        }
    return r;
}

std::optional<Matrix4> mat4_invert(const Matrix4& m) {
    Matrix4 a = m;
    Matrix4 inv = mat4_identity();
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 4; ++row)
            if (std::fabs(a[row][col]) >= std::fabs(a[pivot][col])) pivot = row;
        // NaN never passes this test, so a NaN matrix is singular too.
        if (!(std::fabs(a[pivot][col]) >= 1e-300)) return std::nullopt;
        std::swap(a[pivot], a[col]);
        std::swap(inv[pivot], inv[col]);
        const double p = a[col][col];
        for (int k = 0; k < 4; ++k) a[col][k] /= p, inv[col][k] /= p;
        for (int row = 0; row < 4; ++row) {
            if (row == col) continue;
            const double f = a[row][col];
            if (f == 0) continue;
            for (int k = 0; k < 4; ++k) a[row][k] -= f * a[col][k], inv[row][k] -= f * inv[col][k];
        }
    }
    return inv;
}

std::array<double, 3> mat4_point(const Matrix4& m, const std::array<double, 3>& p) {
    std::array<double, 4> r{};
    for (int i = 0; i < 4; ++i) r[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
    if (r[3] != 0 && r[3] != 1) return {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
    return {r[0], r[1], r[2]};
}

std::array<double, 3> mat4_vector(const Matrix4& m, const std::array<double, 3>& v) {
    std::array<double, 3> r{};
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}

}  // namespace tsr::geom

namespace tsr::model {

Matrix4 trs_matrix(const std::array<double, 3>& t, const std::array<double, 4>& q, const std::array<double, 3>& s) {
    double x = q[0], y = q[1], z = q[2], w = q[3];
    const double len = std::sqrt(x * x + y * y + z * z + w * w);
    Matrix4 m = geom::mat4_identity();
    if (len > 1e-12) {
        x /= len, y /= len, z /= len, w /= len;
        m[0] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 0};
        m[1] = {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 0};
        m[2] = {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y), 0};
    }
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) m[r][k] *= s[k];
        m[r][3] = t[r];
    }
    m[3] = {0, 0, 0, 1};
    return m;
}

Matrix4 node_local_matrix(const ModelNode& node) {
    if (node.matrix) return *node.matrix;
    return trs_matrix(node.translation, node.rotation, node.scale);
}

}  // namespace tsr::model
