#include "scene3d/model/gltf/internal.h"
#include "scene3d/model/mesh.h"

namespace tsr::gltf {

namespace {

template <std::size_t N>
std::expected<std::vector<std::array<float, N>>, ModelImportError> grouped(const AccessorContext& ctx,
                                                                           std::uint64_t index) {
    auto floats = read_float_accessor(ctx, index);
    if (!floats) return std::unexpected(floats.error());
    std::vector<std::array<float, N>> out(floats->values.size() / N);
    for (std::size_t i = 0; i < out.size(); ++i)
        for (std::size_t k = 0; k < N; ++k) out[i][k] = floats->values[i * N + k];
    return out;
}

}  // namespace

std::expected<Primitive, ModelImportError> read_primitive(const Value& prim, const AccessorContext& ctx,
                                                          const std::vector<Material>& materials) {
    const Value* mode_value = member(prim, "mode");
    const std::uint64_t mode = unsigned_of(mode_value).value_or(4);
    if (mode != 4 && mode != 5 && mode != 6)
        return unsupported("glTF primitive mode " + std::to_string(mode) + "; triangles required");
    const Value* attributes = member(prim, "attributes");
    if (!attributes) return invalid("primitive without attributes");
    const auto position = unsigned_of(member(attributes, "POSITION"));
    if (!position) return invalid("primitive without POSITION");
    Primitive p;
    auto positions = grouped<3>(ctx, *position);
    if (!positions) return std::unexpected(positions.error());
    p.positions = std::move(*positions);
    if (auto i = unsigned_of(member(attributes, "NORMAL"))) {
        auto v = grouped<3>(ctx, *i);
        if (!v) return std::unexpected(v.error());
        p.normals = std::move(*v);
    }
    if (auto i = unsigned_of(member(attributes, "TEXCOORD_0"))) {
        auto v = grouped<2>(ctx, *i);
        if (!v) return std::unexpected(v.error());
        p.uvs = std::move(*v);
    }
    if (auto i = unsigned_of(member(attributes, "TANGENT"))) {
        auto v = grouped<4>(ctx, *i);
        if (!v) return std::unexpected(v.error());
        p.tangents = std::move(*v);
    }
    if (auto i = unsigned_of(member(attributes, "JOINTS_0"))) {
        auto v = read_index_accessor(ctx, *i);
        if (!v) return std::unexpected(v.error());
        p.joints.resize(v->size() / 4);
        for (std::size_t k = 0; k < p.joints.size(); ++k)
            for (int s = 0; s < 4; ++s) p.joints[k][s] = static_cast<std::uint16_t>((*v)[k * 4 + s] & 0xFFFF);
    }
    if (auto i = unsigned_of(member(attributes, "WEIGHTS_0"))) {
        auto v = grouped<4>(ctx, *i);
        if (!v) return std::unexpected(v.error());
        p.weights = std::move(*v);
    }
    const std::size_t n = p.positions.size();
    std::vector<std::uint32_t> indices;
    if (auto i = unsigned_of(member(prim, "indices"))) {
        auto v = read_index_accessor(ctx, *i);
        if (!v) return std::unexpected(v.error());
        indices = std::move(*v);
    } else {
        indices.resize(n);
        for (std::size_t k = 0; k < n; ++k) indices[k] = static_cast<std::uint32_t>(k);
    }
    for (std::uint32_t i : indices)
        if (i >= n) return invalid("index out of range");
    const std::size_t k = indices.size();
    if (mode == 4) {
        if (k % 3 != 0) return invalid("triangle index count is not divisible by three");
        p.indices = std::move(indices);
    } else {
        for (std::size_t j = 2; j < k; ++j) {
            if (mode == 5) {
                if (j % 2 == 0) p.indices.insert(p.indices.end(), {indices[j - 2], indices[j - 1], indices[j]});
                else p.indices.insert(p.indices.end(), {indices[j - 1], indices[j - 2], indices[j]});
            } else {
                p.indices.insert(p.indices.end(), {indices[0], indices[j - 1], indices[j]});
            }
        }
    }
    auto fits = [n](std::size_t len) { return len == 0 || len == n; };
    if (!fits(p.normals.size()) || !fits(p.uvs.size()) || !fits(p.tangents.size()) || !fits(p.joints.size()) ||
        !fits(p.weights.size()) || p.joints.empty() != p.weights.empty())
        return invalid("glTF vertex attribute lengths disagree");
    if (auto m = unsigned_of(member(prim, "material"))) {
        if (*m >= materials.size()) return invalid("primitive material index out of range");
        p.material = *m;
    }
    if (p.normals.empty()) {
        if (p.indices.size() > 2'000'000) return invalid("flat normals exceed vertex budget");
        model::flatten_primitive(p);
    }
    if (p.material && materials[*p.material].normal_tex && p.tangents.empty()) model::compute_tangents(p);
    return p;
}

}  // namespace tsr::gltf
