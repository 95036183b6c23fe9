#include "scene3d/primitives.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "scene3d/model/mesh.h"

namespace tsr::scene3d {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr double kPiD = 3.141592653589793;

using F3 = std::array<float, 3>;

struct Builder {
    Primitive p;
    std::uint32_t vertex(const F3& pos, const F3& n, float u, float v) {
        p.positions.push_back(pos);
        p.normals.push_back(n);
        p.uvs.push_back({u, v});
        return static_cast<std::uint32_t>(p.positions.size() - 1);
    }
    void tri(std::uint32_t a, std::uint32_t b, std::uint32_t c) { p.indices.insert(p.indices.end(), {a, b, c}); }
};

// φ_s in single precision.
float phi(std::uint32_t s, std::uint32_t segments) {
    return static_cast<float>(static_cast<double>(s % segments) * 2 * kPiD / segments);
}

void cube(Builder& b, const ShapeParams& prm) {
    const F3 h{std::fabs(prm.size[0]) / 2, std::fabs(prm.size[1]) / 2, std::fabs(prm.size[2]) / 2};
    struct Face {
        F3 n, a, b;
    };
    static constexpr Face faces[6] = {{{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
                                      {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
                                      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    for (const Face& f : faces) {
        auto corner = [&](float sa, float sb) {
            F3 r;
            for (int k = 0; k < 3; ++k) r[k] = (f.n[k] + sa * f.a[k] + sb * f.b[k]) * h[k];
            return r;
        };
        const auto p0 = b.vertex(corner(-1, -1), f.n, 0, 0);
        const auto p1 = b.vertex(corner(1, -1), f.n, 1, 0);
        const auto p2 = b.vertex(corner(1, 1), f.n, 1, 1);
        const auto p3 = b.vertex(corner(-1, 1), f.n, 0, 1);
        b.tri(p0, p3, p2);
        b.tri(p0, p2, p1);
    }
}

void sphere(Builder& b, const ShapeParams& prm, std::uint32_t segs, std::uint32_t rings) {
    const float r = std::fabs(prm.radius);
    for (std::uint32_t c = 0; c <= rings; ++c) {
        const float theta = static_cast<float>(c * kPiD / rings);
        float st = std::sin(theta), ct = std::cos(theta);
        if (c == 0) st = 0, ct = 1;
        if (c == rings) st = 0, ct = -1;
        for (std::uint32_t s = 0; s <= segs; ++s) {
            const float ph = phi(s, segs);
            const F3 n{std::sin(ph) * st, ct, std::cos(ph) * st};
            b.vertex({r * n[0], r * n[1], r * n[2]}, n, static_cast<float>(s) / segs, static_cast<float>(c) / rings);
        }
    }
    auto at = [segs](std::uint32_t c, std::uint32_t s) { return c * (segs + 1) + s; };
    for (std::uint32_t j = 1; j <= segs; ++j) b.tri(at(0, j), at(1, j - 1), at(1, j));
    for (std::uint32_t c = 1; c < rings; ++c)
        for (std::uint32_t s = 0; s < segs; ++s) {
            b.tri(at(c, s), at(c + 1, s), at(c, s + 1));
            if (c != rings - 1) b.tri(at(c, s + 1), at(c + 1, s), at(c + 1, s + 1));
        }
}

void plane(Builder& b, const ShapeParams& prm) {
    const float x = std::fabs(prm.size[0]) / 2, y = std::fabs(prm.size[1]) / 2;
    const F3 n{0, 0, 1};
    const auto p0 = b.vertex({-x, y, 0}, n, 0, 0);
    const auto p1 = b.vertex({x, y, 0}, n, 1, 0);
    const auto p2 = b.vertex({x, -y, 0}, n, 1, 1);
    const auto p3 = b.vertex({-x, -y, 0}, n, 0, 1);
    b.tri(p0, p3, p2);
    b.tri(p0, p2, p1);
}

void torus(Builder& b, const ShapeParams& prm, std::uint32_t segs, std::uint32_t rings) {
    const float R = std::fabs(prm.radius), t = std::fabs(prm.tube_radius);
    for (std::uint32_t d = 0; d <= rings; ++d) {
        const float theta = phi(d, rings);
        const float ct = std::cos(theta), st = std::sin(theta);
        for (std::uint32_t s = 0; s <= segs; ++s) {
            const float ph = phi(s, segs);
            const float sp = std::sin(ph), cp = std::cos(ph);
            b.vertex({(R + t * ct) * sp, t * st, (R + t * ct) * cp}, {ct * sp, st, ct * cp},
                     static_cast<float>(s) / segs, static_cast<float>(d) / rings);
        }
    }
    auto at = [segs](std::uint32_t d, std::uint32_t s) { return d * (segs + 1) + s; };
    for (std::uint32_t d = 0; d < rings; ++d)
        for (std::uint32_t s = 0; s < segs; ++s) {
            b.tri(at(d, s), at(d, s + 1), at(d + 1, s + 1));
            b.tri(at(d, s), at(d + 1, s + 1), at(d + 1, s));
        }
}

void cap(Builder& b, float r, float k, float ny, std::uint32_t segs) {
    const F3 n{0, ny, 0};
    const float y = ny * k;
    const auto centre = b.vertex({0, y, 0}, n, 0.5f, 0.5f);
    for (std::uint32_t s = 0; s <= segs; ++s) {
        const float ph = phi(s, segs);
        b.vertex({r * std::sin(ph), y, r * std::cos(ph)}, n, 0.5f + 0.5f * std::sin(ph),
                 0.5f - 0.5f * std::cos(ph) * ny);
    }
    for (std::uint32_t s = 0; s < segs; ++s) {
        const std::uint32_t a = centre + 1 + s, c = centre + 2 + s;
        if (ny > 0) b.tri(centre, a, c);
        else b.tri(centre, c, a);
    }
}

void cone_or_cylinder(Builder& b, const ShapeParams& prm, std::uint32_t segs, bool cylinder) {
    const float k = std::fabs(prm.height) / 2, r = std::fabs(prm.radius);
    const float top = cylinder ? r : 0;
    const float m = (r - top) / std::max(2 * k, 1e-6f);
    const float q = std::sqrt(m * m + 1);
    for (std::uint32_t s = 0; s <= segs; ++s) {
        const float ph = phi(s, segs);
        const float sp = std::sin(ph), cp = std::cos(ph);
        const F3 n{sp / q, m / q, cp / q};
        const float u = static_cast<float>(s) / segs;
        b.vertex({top * sp, k, top * cp}, n, u, 0);
        b.vertex({r * sp, -k, r * cp}, n, u, 1);
    }
    for (std::uint32_t s = 0; s < segs; ++s) {
        b.tri(2 * s, 2 * s + 1, 2 * s + 3);
        if (cylinder) b.tri(2 * s, 2 * s + 3, 2 * s + 2);
    }
    if (cylinder) cap(b, r, k, 1, segs);
    cap(b, r, k, -1, segs);
}

}  // namespace

std::string_view shape_name(ShapeKind kind) {
    static constexpr std::string_view names[] = {"Cube", "Sphere", "Plane", "Torus", "Cone", "Cylinder"};
    return names[static_cast<int>(kind)];
}

std::optional<ShapeKind> parse_shape_kind(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::string_view words[] = {"cube", "sphere", "plane", "torus", "cone", "cylinder"};
    for (int i = 0; i < 6; ++i)
        if (lower == words[i]) return static_cast<ShapeKind>(i);
    return std::nullopt;
}

Primitive primitive_mesh(ShapeKind kind, const ShapeParams& params) {
    const std::uint32_t segs = std::clamp<std::uint32_t>(params.segments, 3, 512);
    const std::uint32_t rings = std::clamp<std::uint32_t>(params.rings, 2, 512);
    Builder b;
    switch (kind) {
        case ShapeKind::Cube: cube(b, params); break;
        case ShapeKind::Sphere: sphere(b, params, segs, rings); break;
        case ShapeKind::Plane: plane(b, params); break;
        case ShapeKind::Torus: torus(b, params, segs, rings); break;
        case ShapeKind::Cone: cone_or_cylinder(b, params, segs, false); break;
        case ShapeKind::Cylinder: cone_or_cylinder(b, params, segs, true); break;
    }
    b.p.material = 0;
    model::compute_tangents(b.p);
    return std::move(b.p);
}

Model primitive_model(ShapeKind kind, const ShapeParams& params, Material material) {
    Mesh mesh;
    mesh.name = std::string(shape_name(kind));
    mesh.primitives.push_back(primitive_mesh(kind, params));
    if (kind == ShapeKind::Plane) material.double_sided = true;
    return model::single_mesh_model(std::move(mesh), {std::move(material)});
}

}  // namespace tsr::scene3d
