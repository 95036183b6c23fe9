#include "scene3d/model/validation.h"

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scene3d/model/geom.h"

namespace tsr::validation {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr std::uint64_t kMaxPrimitives = 65'536;
constexpr std::uint64_t kMaxKeys = 1'000'000;
constexpr std::size_t kMaxDepth = 128;

std::unexpected<ModelImportError> fail(std::string m) { return std::unexpected(ModelImportError::invalid(std::move(m))); }

bool valid_number(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }
bool unit(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }

template <class Array>
bool all_valid(const Array& a) {
    for (auto v : a)
        if (!valid_number(v)) return false;
    return true;
}

bool valid_matrix(const Matrix4& m) {
    for (const auto& row : m)
        if (!all_valid(row)) return false;
    return true;
}

std::expected<void, ModelImportError> check_textures(const Model& model) {
    std::uint64_t texels = 0;
    for (std::size_t t = 0; t < model.textures.size(); ++t) {
        const Texture& tex = *model.textures[t];
        const std::uint64_t n = std::uint64_t{tex.width} * tex.height;
        bool ok = n != 0 && n == tex.data.size();
        if (ok) {
            texels += n;
            ok = texels <= kMaxTexels;
        }
        if (ok) {
            for (const auto& texel : tex.data) {
                for (float c : texel)
                    if (!unit(c)) ok = false;
                if (!ok) break;
            }
        }
        if (!ok) return fail("texture " + std::to_string(t) + ": invalid dimensions, pixels or texture budget");
    }
    return {};
}

std::expected<void, ModelImportError> check_materials(const Model& model) {
    for (std::size_t m = 0; m < model.materials.size(); ++m) {
        const Material& mat = model.materials[m];
        bool ok = unit(mat.metallic) && unit(mat.roughness) && unit(mat.occlusion_strength) && unit(mat.alpha_cutoff) &&
                  std::isfinite(mat.normal_scale) && std::fabs(mat.normal_scale) <= 1'000'000;
        for (float c : mat.base_color) ok = ok && unit(c);
        for (float e : mat.emissive) ok = ok && std::isfinite(e) && e >= 0 && e <= 1'000'000;
        const std::string prefix = "material " + std::to_string(m) + ": ";
        if (!ok) return fail(prefix + "invalid color, alpha or PBR factor");
        for (const auto* ref : {&mat.base_color_tex, &mat.metallic_roughness_tex, &mat.normal_tex, &mat.occlusion_tex,
                                &mat.emissive_tex}) {
            if (!*ref) continue;
            if ((*ref)->texture >= model.textures.size()) return fail(prefix + "texture index out of range");
            if ((*ref)->uv_set != 0)
                return std::unexpected(ModelImportError::unsupported(
                    prefix + "texture coordinate set " + std::to_string((*ref)->uv_set) + " (only TEXCOORD_0)"));
        }
    }
    return {};
}

std::expected<void, ModelImportError> check_meshes(const Model& model) {
    std::uint64_t primitives = 0, vertices = 0, triangles = 0;
    for (std::size_t i = 0; i < model.meshes.size(); ++i) {
        const Mesh& mesh = model.meshes[i];
        primitives += mesh.primitives.size();
        if (primitives > kMaxPrimitives) return fail("too many mesh primitives");
        for (std::size_t j = 0; j < mesh.primitives.size(); ++j) {
            const Primitive& p = mesh.primitives[j];
            const std::string prefix = "mesh " + std::to_string(i) + " primitive " + std::to_string(j) + ": ";
            const std::size_t n = p.positions.size();
            if (vertices + n > kMaxVertices) return fail(prefix + "geometry budget exceeded");
            if (triangles + p.indices.size() / 3 > kMaxTriangles) return fail(prefix + "geometry budget exceeded");
            if (n == 0 || p.indices.empty() || p.indices.size() % 3 != 0)
                return fail(prefix + "empty or invalid triangle indices");
            for (std::uint32_t idx : p.indices)
                if (idx >= n) return fail(prefix + "empty or invalid triangle indices");
            auto bad_len = [n](std::size_t len) { return len != 0 && len != n; };
            if (bad_len(p.normals.size()) || bad_len(p.uvs.size()) || bad_len(p.tangents.size()) ||
                bad_len(p.joints.size()) || bad_len(p.weights.size()) || p.joints.empty() != p.weights.empty())
                return fail(prefix + "vertex attribute lengths disagree");
            bool finite = true;
            for (const auto& v : p.positions) finite = finite && all_valid(v);
            for (const auto& v : p.normals) finite = finite && all_valid(v);
            for (const auto& v : p.uvs) finite = finite && all_valid(v);
            for (const auto& v : p.tangents) finite = finite && all_valid(v);
            if (!finite) return fail(prefix + "nonfinite or excessive vertex value");
            if (p.material && *p.material >= model.materials.size()) return fail(prefix + "material index out of range");
            for (const auto& w : p.weights) {
                float sum = 0;
                for (float x : w) {
                    if (!unit(x)) return fail(prefix + "skin weights must be normalized and nonnegative");
                    sum += x;
                }
                if (std::fabs(static_cast<double>(sum) - 1.0) > 0.01)
                    return fail(prefix + "skin weights must be normalized and nonnegative");
            }
            vertices += n;
            triangles += p.indices.size() / 3;
        }
    }
    return {};
}

struct Entry {
    std::size_t node;
    std::size_t depth;
    Matrix4 parent;
};

std::expected<void, ModelImportError> check_nodes(const Model& model) {
    const std::size_t count = model.nodes.size();
    std::vector<std::optional<std::size_t>> parent(count);
    for (std::size_t n = 0; n < count; ++n) {
        const ModelNode& node = model.nodes[n];
        const std::string prefix = "node " + std::to_string(n) + ": ";
        double q2 = 0;
        for (double c : node.rotation) q2 += c * c;
        if (!all_valid(node.translation) || !all_valid(node.rotation) || !all_valid(node.scale) || !(q2 >= 1e-20) ||
            (node.matrix && !valid_matrix(*node.matrix)))
            return fail(prefix + "invalid transform");
        const std::pair<const std::optional<std::uint64_t>*, std::pair<const char*, std::size_t>> refs[] = {
            {&node.mesh, {"mesh", model.meshes.size()}},
            {&node.skin, {"skin", model.skins.size()}},
            {&node.camera, {"camera", model.cameras.size()}},
            {&node.light, {"light", model.lights.size()}}};
        for (const auto& [ref, what] : refs)
            if (*ref && **ref >= what.second) return fail(prefix + what.first + " index out of range");
        for (std::uint64_t child : node.children) {
            if (child >= count || child == n) return fail(prefix + "invalid child index");
            if (parent[child]) return fail("node " + std::to_string(child) + ": more than one parent");
            parent[child] = n;
        }
        if (node.mesh && node.skin) {
            const std::size_t joints = model.skins[*node.skin].joints.size();
            for (const Primitive& p : model.meshes[*node.mesh].primitives)
                for (const auto& slot : p.joints)
                    for (std::uint16_t j : slot)
                        if (j >= joints) return fail(prefix + "skin joint index out of range");
        }
    }
    std::vector<bool> seen_root(count, false);
    for (std::uint64_t r : model.roots) {
        if (r >= count || parent[r] || seen_root[r]) return fail("invalid or duplicate scene root");
        seen_root[r] = true;
    }
    std::vector<bool> visited(count, false);
    std::vector<Entry> stack;
    for (std::size_t n = 0; n < count; ++n)
        if (!parent[n]) stack.push_back({n, 0, geom::mat4_identity()});
    // Taken from the top: the pushes above put the last parentless node on top.
    while (!stack.empty()) {
        Entry e = std::move(stack.back());
        stack.pop_back();
        if (e.depth > kMaxDepth || visited[e.node]) return fail("node hierarchy exceeds depth limit or repeats a node");
        visited[e.node] = true;
        const Matrix4 world = geom::mat4_mul(e.parent, model::node_local_matrix(model.nodes[e.node]));
        if (!valid_matrix(world))
            return fail("node " + std::to_string(e.node) + ": world transform exceeds finite scene bounds");
        for (std::uint64_t child : model.nodes[e.node].children) stack.push_back({child, e.depth + 1, world});
    }
    for (std::size_t n = 0; n < count; ++n)
        if (!visited[n]) return fail("cycle in model node hierarchy");
    return {};
}

std::expected<void, ModelImportError> check_skins(const Model& model) {
    for (std::size_t s = 0; s < model.skins.size(); ++s) {
        const Skin& skin = model.skins[s];
        bool ok = !skin.joints.empty() && skin.joints.size() == skin.inverse_bind.size() &&
                  skin.joints.size() <= kMaxListEntries;
        for (std::uint64_t j : skin.joints) ok = ok && j < model.nodes.size();
        for (const Matrix4& m : skin.inverse_bind) ok = ok && valid_matrix(m);
        if (!ok) return fail("skin " + std::to_string(s) + ": invalid joints or inverse bind matrices");
    }
    return {};
}

std::expected<void, ModelImportError> check_animations(const Model& model) {
    std::uint64_t keys = 0;
    for (std::size_t a = 0; a < model.animations.size(); ++a) {
        const Animation& anim = model.animations[a];
        if (anim.channels.size() > kMaxListEntries) return fail("animation channel limit exceeded");
        std::set<std::pair<std::uint64_t, ChannelPath>> used;
        for (const model::Channel& ch : anim.channels) {
            auto bad = [&] { return fail("animation " + std::to_string(a) + ": invalid node, keys, times or values"); };
            if (ch.node >= model.nodes.size() || model.nodes[ch.node].matrix) return bad();
            keys += ch.times.size();
            if (!used.insert({ch.node, ch.path}).second) return bad();
            if (ch.times.empty() || keys > kMaxKeys) return bad();
            const std::uint64_t per_key =
                (ch.path == ChannelPath::Rotation ? 4 : 3) * (ch.interp == Interpolation::CubicSpline ? 3 : 1);
            // keys ≤ 1,000,000 here, so the product cannot overflow.
            if (ch.values.size() != ch.times.size() * per_key) return bad();
            for (std::size_t k = 0; k < ch.times.size(); ++k) {
                const float t = ch.times[k];
                if (!std::isfinite(t) || t < 0) return bad();
                if (k > 0 && !(ch.times[k - 1] < t)) return bad();
            }
            for (float v : ch.values)
                if (!valid_number(v)) return bad();
        }
    }
    return {};
}

std::expected<void, ModelImportError> check_cameras(const Model& model) {
    for (std::size_t c = 0; c < model.cameras.size(); ++c) {
        const std::string prefix = "camera " + std::to_string(c) + ": ";
        const auto& v = model.cameras[c].projection.v;
        if (const auto* o = std::get_if<camera_projection::Orthographic>(&v)) {
            if (!(std::isfinite(o->znear) && o->znear >= 0 && std::isfinite(o->zfar) && o->zfar > o->znear))
                return fail(prefix + "invalid orthographic clipping planes");
            if (!(std::isfinite(o->xmag) && o->xmag > 0 && std::isfinite(o->ymag) && o->ymag > 0))
                return fail(prefix + "invalid projection");
        } else {
            const auto& p = std::get<camera_projection::Perspective>(v);
            const bool ok = std::isfinite(p.yfov) && p.yfov > 0 && p.yfov < kPi && std::isfinite(p.znear) &&
                            p.znear > 0 && (!p.zfar || (std::isfinite(*p.zfar) && *p.zfar > p.znear)) &&
                            (!p.aspect || (std::isfinite(*p.aspect) && *p.aspect > 0));
            if (!ok) return fail(prefix + "invalid projection");
        }
    }
    return {};
}

std::expected<void, ModelImportError> check_lights(const Model& model) {
    for (std::size_t l = 0; l < model.lights.size(); ++l) {
        const ModelLight& light = model.lights[l];
        bool ok = valid_number(light.intensity) && light.intensity >= 0 &&
                  (!light.range || (std::isfinite(*light.range) && *light.range > 0));
        for (double c : light.color) ok = ok && valid_number(c) && c >= 0;
        if (const auto* s = std::get_if<model_light_kind::Spot>(&light.kind.v))
            ok = ok && std::isfinite(s->inner) && s->inner >= 0 && std::isfinite(s->outer) && s->outer > 0 &&
                 s->outer <= kHalfPi && s->inner <= s->outer;
        if (!ok) return fail("light " + std::to_string(l) + ": invalid color, intensity, range or cone");
    }
    return {};
}

}  // namespace

std::expected<void, ModelImportError> validate_model(const Model& model) {
    for (std::size_t n : {model.meshes.size(), model.nodes.size(), model.materials.size(), model.skins.size(),
                          model.animations.size(), model.cameras.size(), model.lights.size()})
        if (n > kMaxListEntries) return fail("model object count exceeds import limit");
    if (model.textures.size() > kMaxTextures) return fail("model object count exceeds import limit");
    for (auto step : {check_textures, check_materials, check_meshes, check_nodes, check_skins, check_animations,
                      check_cameras, check_lights})
        if (auto ok = step(model); !ok) return ok;
    return {};
}

}  // namespace tsr::validation
