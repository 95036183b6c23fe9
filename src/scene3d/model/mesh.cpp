#include "scene3d/model/mesh.h"

#include <cmath>
#include <utility>

namespace tsr::model {

namespace {

using V3 = std::array<double, 3>;

V3 to_v3(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 mul(const V3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const V3& a) { return std::sqrt(dot(a, a)); }
bool degenerate(double len) { return !std::isfinite(len) || len <= 1e-20; }
std::array<float, 3> to_f3(const V3& a) {
    return {static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2])};
}

bool indices_in_range(const Primitive& p) {
    for (std::uint32_t i : p.indices)
        if (i >= p.positions.size()) return false;
    return true;
}

V3 face_normal(const Primitive& p, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const V3 pa = to_v3(p.positions[a]);
    return cross(sub(to_v3(p.positions[b]), pa), sub(to_v3(p.positions[c]), pa));
}

}  // namespace

void compute_normals(Primitive& p) {
    if (!indices_in_range(p)) return;
    std::vector<V3> sums(p.positions.size(), V3{0, 0, 0});
    for (std::size_t t = 0; t + 3 <= p.indices.size(); t += 3) {
        const V3 n = face_normal(p, p.indices[t], p.indices[t + 1], p.indices[t + 2]);
        for (int k = 0; k < 3; ++k) sums[p.indices[t + k]] = add(sums[p.indices[t + k]], n);
    }
    p.normals.clear();
    p.normals.reserve(sums.size());
    for (const V3& s : sums) {
        const double len = length(s);
        p.normals.push_back(degenerate(len) ? std::array<float, 3>{0, 0, 1} : to_f3(mul(s, 1 / len)));
    }
}

void compute_tangents(Primitive& p) {
    const std::size_t n = p.positions.size();
    if (p.uvs.size() != n || p.normals.size() != n || !indices_in_range(p)) return;
    std::vector<V3> tan(n, V3{0, 0, 0}), bit(n, V3{0, 0, 0});
    for (std::size_t t = 0; t + 3 <= p.indices.size(); t += 3) {
        const std::uint32_t a = p.indices[t], b = p.indices[t + 1], c = p.indices[t + 2];
        const V3 pa = to_v3(p.positions[a]);
        const V3 e1 = sub(to_v3(p.positions[b]), pa), e2 = sub(to_v3(p.positions[c]), pa);
        const double du1 = double{p.uvs[b][0]} - p.uvs[a][0], dv1 = double{p.uvs[b][1]} - p.uvs[a][1];
        const double du2 = double{p.uvs[c][0]} - p.uvs[a][0], dv2 = double{p.uvs[c][1]} - p.uvs[a][1];
        const double det = du1 * dv2 - du2 * dv1;
        if (std::fabs(det) < 1e-12) continue;
        const double r = 1 / det;
        const V3 td = mul(sub(mul(e1, dv2), mul(e2, dv1)), r);
        const V3 bd = mul(sub(mul(e2, du1), mul(e1, du2)), r);
        for (std::uint32_t v : {a, b, c}) tan[v] = add(tan[v], td), bit[v] = add(bit[v], bd);
    }
    p.tangents.clear();
    p.tangents.reserve(n);
    for (std::size_t v = 0; v < n; ++v) {
        const V3 nn = to_v3(p.normals[v]);
        V3 t = sub(tan[v], mul(nn, dot(nn, tan[v])));
        double len = length(t);
        if (degenerate(len)) {
            const V3 axis = std::fabs(nn[0]) >= 0.9 ? V3{0, 1, 0} : V3{1, 0, 0};
            t = cross(nn, axis);
            len = length(t);
            if (degenerate(len)) t = {1, 0, 0}, len = 1;
        }
        t = mul(t, 1 / len);
        const float w = dot(cross(nn, t), bit[v]) < 0 ? -1.0f : 1.0f;
        p.tangents.push_back({static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2]), w});
    }
}

void flatten_primitive(Primitive& p) {
    const std::size_t n = p.positions.size();
    auto mismatched = [n](std::size_t len) { return len != 0 && len != n; };
    if (!indices_in_range(p) || mismatched(p.uvs.size()) || mismatched(p.joints.size()) ||
        mismatched(p.weights.size()))
        return;
    Primitive out;
    out.material = p.material;
    for (std::size_t t = 0; t + 3 <= p.indices.size(); t += 3) {
        const V3 fn = face_normal(p, p.indices[t], p.indices[t + 1], p.indices[t + 2]);
        const double len = length(fn);
        const std::array<float, 3> normal = degenerate(len) ? std::array<float, 3>{0, 0, 1} : to_f3(mul(fn, 1 / len));
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = p.indices[t + k];
            out.indices.push_back(static_cast<std::uint32_t>(out.positions.size()));
            out.positions.push_back(p.positions[v]);
            out.normals.push_back(normal);
            if (!p.uvs.empty()) out.uvs.push_back(p.uvs[v]);
            if (!p.joints.empty()) out.joints.push_back(p.joints[v]);
            if (!p.weights.empty()) out.weights.push_back(p.weights[v]);
        }
    }
    p = std::move(out);
}

Model single_mesh_model(Mesh mesh, std::vector<Material> materials) {
    Model m;
    m.meshes.push_back(std::move(mesh));
    ModelNode node;
    node.mesh = 0;
    m.nodes.push_back(std::move(node));
    m.roots = {0};
    m.materials = std::move(materials);
    return m;
}

}  // namespace tsr::model
