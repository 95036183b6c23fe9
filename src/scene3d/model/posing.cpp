#include "scene3d/model/posing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "scene3d/model/geom.h"

namespace tsr::model {

Quat slerp(const Quat& q0, const Quat& q1_in, double u) {
    Quat q1 = q1_in;
    double d = 0;
    for (int i = 0; i < 4; ++i) d += q0[i] * q1[i];
    if (d < 0) {
        for (double& c : q1) c = -c;
        d = -d;
    }
    double w0 = 1 - u, w1 = u;
    if (d <= 0.9995) {
        const double theta = std::acos(d);
        const double s = std::sin(theta);
        w0 = std::sin((1 - u) * theta) / s;
        w1 = std::sin(u * theta) / s;
    }
    Quat r{};
    double len = 0;
    for (int i = 0; i < 4; ++i) {
        r[i] = w0 * q0[i] + w1 * q1[i];
        len += r[i] * r[i];
    }
    len = std::max(std::sqrt(len), 1e-12);
    for (double& c : r) c /= len;
    return r;
}

std::optional<std::array<double, 4>> sample_channel(const Channel& ch, double t) {
    const std::size_t n = ch.times.size();
    const std::size_t k = ch.path == ChannelPath::Rotation ? 4 : 3;
    const bool cubic = ch.interp == Interpolation::CubicSpline;
    const std::size_t e = cubic ? 3 * k : k;
    if (!std::isfinite(t) || n == 0 || ch.values.size() < e * n) return std::nullopt;
    const std::size_t value_offset = cubic ? k : 0;
    auto value = [&](std::size_t key) {
        std::array<double, 4> v{};
        for (std::size_t c = 0; c < k; ++c) v[c] = ch.values[key * e + value_offset + c];
        return v;
    };
    if (n == 1 || t <= ch.times.front()) return value(0);
    if (t >= ch.times.back()) return value(n - 1);
    // The last key with time ≤ t, at most n − 2.
    std::size_t j = static_cast<std::size_t>(std::upper_bound(ch.times.begin(), ch.times.end(), t,
                                                              [](double x, float y) { return x < y; }) -
                                             ch.times.begin());
    j = j == 0 ? 0 : j - 1;
    j = std::min(j, n - 2);
    const double t0 = ch.times[j], t1 = ch.times[j + 1];
    const double dt = std::max(t1 - t0, 1e-9);
    const double u = std::clamp((t - t0) / dt, 0.0, 1.0);
    std::array<double, 4> out{};
    switch (ch.interp) {
        case Interpolation::Step: return value(j);
        case Interpolation::Linear: {
            const auto a = value(j), b = value(j + 1);
            if (ch.path == ChannelPath::Rotation) return slerp(a, b, u);
            for (std::size_t c = 0; c < k; ++c) out[c] = a[c] + (b[c] - a[c]) * u;
            return out;
        }
        case Interpolation::CubicSpline: {
            const auto a = value(j), b = value(j + 1);
            const double u2 = u * u, u3 = u2 * u;
            const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
            double len = 0;
            for (std::size_t c = 0; c < k; ++c) {
                const double tout = ch.values[j * e + 2 * k + c];
                const double tin = ch.values[(j + 1) * e + c];
                out[c] = h00 * a[c] + h10 * dt * tout + h01 * b[c] + h11 * dt * tin;
                len += out[c] * out[c];
            }
            if (ch.path == ChannelPath::Rotation) {
                len = std::max(std::sqrt(len), 1e-12);
                for (double& c : out) c /= len;
            }
            return out;
        }
    }
    return std::nullopt;
}

std::vector<Matrix4> local_matrices(const Model& model, const AnimationSelection& sel) {
    struct Trs {
        std::array<double, 3> t;
        std::array<double, 4> r;
        std::array<double, 3> s;
    };
    std::vector<Trs> trs;
    trs.reserve(model.nodes.size());
    for (const ModelNode& n : model.nodes) trs.push_back({n.translation, n.rotation, n.scale});
    if (sel.animation && *sel.animation < model.animations.size()) {
        for (const Channel& ch : model.animations[*sel.animation].channels) {
            if (ch.node >= trs.size()) continue;
            const auto v = sample_channel(ch, sel.time);
            if (!v) continue;
            Trs& x = trs[ch.node];
            switch (ch.path) {
                case ChannelPath::Translation: x.t = {(*v)[0], (*v)[1], (*v)[2]}; break;
                case ChannelPath::Rotation: x.r = *v; break;
                case ChannelPath::Scale: x.s = {(*v)[0], (*v)[1], (*v)[2]}; break;
            }
        }
    }
    std::vector<Matrix4> out;
    out.reserve(model.nodes.size());
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const ModelNode& n = model.nodes[i];
        out.push_back(n.matrix ? *n.matrix : trs_matrix(trs[i].t, trs[i].r, trs[i].s));
    }
    return out;
}

std::vector<Matrix4> world_matrices(const Model& model, const std::vector<Matrix4>& local) {
    const std::size_t count = model.nodes.size();
    std::vector<Matrix4> world(count, geom::mat4_identity());
    std::vector<bool> handled(count, false);
    std::vector<std::pair<std::size_t, Matrix4>> stack;
    for (std::uint64_t r : model.roots)
        if (r < count) stack.push_back({r, geom::mat4_identity()});
    while (!stack.empty()) {
        auto [node, parent] = std::move(stack.back());
        stack.pop_back();
        if (handled[node]) continue;
        handled[node] = true;
        world[node] = geom::mat4_mul(parent, node < local.size() ? local[node] : geom::mat4_identity());
        for (std::uint64_t c : model.nodes[node].children)
            if (c < count) stack.push_back({c, world[node]});
    }
    return world;
}

namespace {

// The nodes reachable from the roots, each once, depth first (the last root first, children in
// their order); indices out of range are passed over.
std::vector<std::size_t> reachable_nodes(const Model& model) {
    const std::size_t count = model.nodes.size();
    std::vector<std::size_t> order;
    std::vector<bool> seen(count, false);
    std::vector<std::size_t> stack;
    for (std::uint64_t r : model.roots)
        if (r < count) stack.push_back(r);
    while (!stack.empty()) {
        const std::size_t n = stack.back();
        stack.pop_back();
        if (seen[n]) continue;
        seen[n] = true;
        order.push_back(n);
        const auto& children = model.nodes[n].children;
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (*it < count) stack.push_back(*it);
    }
    return order;
}

}  // namespace

std::vector<MeshInstance> mesh_instances(const Model& model, const AnimationSelection& sel) {
    const auto world = world_matrices(model, local_matrices(model, sel));
    const std::size_t count = model.nodes.size();
    std::vector<MeshInstance> out;
    for (const std::size_t n : reachable_nodes(model)) {
        const ModelNode& node = model.nodes[n];
        if (node.mesh && *node.mesh < model.meshes.size()) {
            MeshInstance inst;
            inst.mesh = &model.meshes[*node.mesh];
            if (node.skin && *node.skin < model.skins.size()) {
                const Skin& skin = model.skins[*node.skin];
                inst.matrix = geom::mat4_identity();
                inst.joints.reserve(skin.joints.size());
                for (std::size_t i = 0; i < skin.joints.size(); ++i) {
                    const Matrix4 jw = skin.joints[i] < count ? world[skin.joints[i]] : geom::mat4_identity();
                    const Matrix4 ib = i < skin.inverse_bind.size() ? skin.inverse_bind[i] : geom::mat4_identity();
                    inst.joints.push_back(geom::mat4_mul(jw, ib));
                }
            } else {
                inst.matrix = world[n];
            }
            out.push_back(std::move(inst));
        }
    }
    return out;
}

std::vector<AttachmentEntry> attachment_nodes(const Model& model, AttachmentKind kind, const AnimationSelection& sel) {
    const auto world = world_matrices(model, local_matrices(model, sel));
    const std::size_t count = model.nodes.size();
    std::vector<bool> marked(count, false);
    for (const std::size_t n : reachable_nodes(model)) marked[n] = true;
    std::vector<AttachmentEntry> out;
    for (std::size_t n = 0; n < count; ++n) {
        if (!marked[n]) continue;
        const ModelNode& node = model.nodes[n];
        const auto& ref = kind == AttachmentKind::Camera ? node.camera : node.light;
        const std::size_t limit = kind == AttachmentKind::Camera ? model.cameras.size() : model.lights.size();
        if (ref && *ref < limit) out.push_back({world[n], static_cast<std::size_t>(*ref), n});
    }
    return out;
}

std::optional<Bounds> bounds(const Model& model) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Bounds b{{inf, inf, inf}, {-inf, -inf, -inf}};
    for (const MeshInstance& inst : mesh_instances(model, {})) {
        for (const Primitive& p : inst.mesh->primitives) {
            for (std::size_t v = 0; v < p.positions.size(); ++v) {
                Matrix4 m = inst.matrix;
                if (!inst.joints.empty() && v < p.joints.size() && v < p.weights.size()) {
                    Matrix4 sum{};
                    double total = 0;
                    for (int s = 0; s < 4; ++s) {
                        const double w = p.weights[v][s];
                        const std::size_t j = p.joints[v][s];
                        if (w == 0 || j >= inst.joints.size()) continue;
                        total += w;
                        for (int r = 0; r < 4; ++r)
                            for (int c = 0; c < 4; ++c) sum[r][c] += w * inst.joints[j][r][c];
                    }
                    if (total > 1e-9) m = sum;
                }
                const auto& pos = p.positions[v];
                const auto q = geom::mat4_point(m, {pos[0], pos[1], pos[2]});
                for (int a = 0; a < 3; ++a) {
                    if (std::isnan(q[a])) continue;
                    b.min[a] = std::min(b.min[a], q[a]);
                    b.max[a] = std::max(b.max[a], q[a]);
                }
            }
        }
    }
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(b.min[a])) return std::nullopt;
    return b;
}

}  // namespace tsr::model
