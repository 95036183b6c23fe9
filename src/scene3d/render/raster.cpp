#include "scene3d/render/raster.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tsr::render {

namespace {

constexpr double kPi = 3.141592653589793;

double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 mul(const V3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
// A zero vector stays as it is.
V3 normalise(const V3& a) {
    const double len = std::sqrt(dot(a, a));
    return len > 0 ? mul(a, 1 / len) : a;
}

const Texture* texture_of(const std::optional<TexRef>& ref, const std::vector<Shared<Texture>>& textures) {
    if (!ref || ref->texture >= textures.size()) return nullptr;
    return &*textures[ref->texture];
}

double srgb_decode(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

std::int64_t floor_to_i64(double x) {
    if (std::isnan(x)) return 0;
    const double f = std::floor(x);
    if (f <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    if (f >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(f);
}

struct Shaded {
    std::array<double, 3> rgb{};
    double alpha = 0;
};

// Returns alpha ≤ 0 for a discarded centre.
Shaded shade(const TriangleInputs& in, double s, double t, const V3& P, const V3& normal, const V3& tangent,
             double handedness) {
    const Material& mat = in.material;
    V3 N = normalise(normal);
    if (const Texture* nt = texture_of(mat.normal_tex, in.textures)) {
        V3 T = normalise(tangent);
        T = normalise(sub(T, mul(N, dot(N, T))));
        const V3 B = mul(cross(N, T), handedness);
        const auto smp = sample_texture(*nt, false, s, t);
        const V3 n = normalise({(2 * smp[0] - 1) * mat.normal_scale, (2 * smp[1] - 1) * mat.normal_scale,
                                2 * smp[2] - 1});
        N = normalise(add(add(mul(T, n[0]), mul(B, n[1])), mul(N, n[2])));
    }
    const bool ortho = std::holds_alternative<camera_projection::Orthographic>(in.camera.projection.v);
    const V3 V = ortho ? mul(in.camera.forward, -1) : normalise(sub(in.camera.eye, P));
    std::array<double, 4> C{mat.base_color[0], mat.base_color[1], mat.base_color[2], mat.base_color[3]};
    if (const Texture* bt = texture_of(mat.base_color_tex, in.textures)) {
        const auto smp = sample_texture(*bt, true, s, t);
        for (int k = 0; k < 4; ++k) C[k] *= smp[k];
    }
    const double a = C[3];
    double coverage = 1;
    if (mat.alpha_mode == AlphaMode::Mask) coverage = a >= mat.alpha_cutoff ? 1 : 0;
    else if (mat.alpha_mode == AlphaMode::Blend) coverage = a;
    Shaded out;
    out.alpha = coverage * in.opacity;
    if (out.alpha <= 0) return out;
    V3 colour{C[0], C[1], C[2]};
    if (!mat.unlit) {
        double rough = mat.roughness, metal = mat.metallic;
        if (const Texture* mr = texture_of(mat.metallic_roughness_tex, in.textures)) {
            const auto smp = sample_texture(*mr, false, s, t);
            rough *= smp[1];
            metal *= smp[2];
        }
        rough = std::clamp(rough, 0.045, 1.0);
        metal = std::clamp(metal, 0.0, 1.0);
        double occlusion = 1;
        if (const Texture* ot = texture_of(mat.occlusion_tex, in.textures))
            occlusion = 1 + mat.occlusion_strength * (sample_texture(*ot, false, s, t)[0] - 1);
        const V3 base{C[0], C[1], C[2]};
        for (int k = 0; k < 3; ++k) colour[k] = base[k] * in.ambient[k] * occlusion;
        if (!in.lights.empty()) {
            const double r2 = rough * rough;
            const double q = r2 * r2;
            const double kk = (rough + 1) * (rough + 1) / 8;
            const double NdotV = std::max(dot(N, V), 1e-6);
            const double GV = NdotV / (NdotV * (1 - kk) + kk);
            V3 F0;
            for (int k = 0; k < 3; ++k) F0[k] = 0.04 * (1 - metal) + metal * base[k];
            for (const Light& light : in.lights) {
                V3 L;
                double atten = 1;
                if (std::holds_alternative<light_kind::Directional>(light.kind.v)) {
                    L = mul(normalise(light.direction), -1);
                } else {
                    const V3 D = sub(light.position, P);
                    const double d = std::max(std::sqrt(dot(D, D)), 1e-6);
                    L = mul(D, 1 / d);
                    double window = 1;
                    if (light.range) {
                        const double x = d / *light.range;
                        const double w = std::clamp(1 - x * x * x * x, 0.0, 1.0);
                        window = w * w;
                    }
                    atten = window / (d * d);
                    if (const auto* spot = std::get_if<light_kind::Spot>(&light.kind.v)) {
                        const double c = dot(mul(L, -1), normalise(light.direction));
                        const double cos_o = std::cos(spot->outer), cos_i = std::cos(spot->inner);
                        double sigma;
                        if (spot->inner != spot->outer) sigma = std::clamp((c - cos_o) / (cos_i - cos_o), 0.0, 1.0);
                        else sigma = c >= cos_o ? 1 : 0;
                        atten *= sigma * sigma * (3 - 2 * sigma);
                    }
                }
                const double NdotL = std::max(dot(N, L), 0.0);
                if (NdotL == 0) continue;
                const V3 H = normalise(add(L, V));
                const double NdotH = std::max(dot(N, H), 0.0);
                const double VdotH = std::max(dot(V, H), 0.0);
                const double den = NdotH * NdotH * (q - 1) + 1;
                const double D = q / (kPi * den * den);
                const double G = GV * NdotL / (NdotL * (1 - kk) + kk);
                const double f5 = std::pow(1 - VdotH, 5);
                const double denom = std::max(4 * NdotV * NdotL, 1e-6);
                for (int k = 0; k < 3; ++k) {
                    const double F = F0[k] + (1 - F0[k]) * f5;
                    const double specular = D * G * F / denom;
                    const double diffuse = (1 - F) * (1 - metal) * base[k] / kPi;
                    colour[k] += light.intensity * (specular + diffuse) * light.color[k] * atten * NdotL;
                }
            }
        }
        if (const Texture* et = texture_of(mat.emissive_tex, in.textures)) {
            const auto smp = sample_texture(*et, true, s, t);
            for (int k = 0; k < 3; ++k) colour[k] += mat.emissive[k] * smp[k];
        } else {
            for (int k = 0; k < 3; ++k) colour[k] += mat.emissive[k];
        }
    }
    for (int k = 0; k < 3; ++k) out.rgb[k] = std::max(colour[k], 0.0) * out.alpha;
    return out;
}

struct Projected {
    double x, y, r;
};

}  // namespace

V3 vertex_position(const RasterVertex& q) { return {q.v[kWorld], q.v[kWorld + 1], q.v[kWorld + 2]}; }
V3 vertex_normal(const RasterVertex& q) { return {q.v[kNormal], q.v[kNormal + 1], q.v[kNormal + 2]}; }
V3 vertex_tangent(const RasterVertex& q) { return {q.v[kTangent], q.v[kTangent + 1], q.v[kTangent + 2]}; }

RenderTarget::RenderTarget(std::uint32_t w, std::uint32_t h)
    : width(w),
      height(h),
      color(std::size_t{w} * h, std::array<float, 4>{0, 0, 0, 0}),
      depth(std::size_t{w} * h, std::numeric_limits<double>::infinity()) {}

std::uint64_t wrap_index(std::int64_t i, std::uint64_t n, TextureWrap mode) {
    const auto sn = static_cast<std::int64_t>(n);
    switch (mode) {
        case TextureWrap::Clamp: return static_cast<std::uint64_t>(std::clamp<std::int64_t>(i, 0, sn - 1));
        case TextureWrap::Mirror: {
            std::int64_t j = i % (2 * sn);
            if (j < 0) j += 2 * sn;
            return static_cast<std::uint64_t>(j < sn ? j : 2 * sn - 1 - j);
        }
        case TextureWrap::Repeat: break;
    }
    std::int64_t j = i % sn;
    if (j < 0) j += sn;
    return static_cast<std::uint64_t>(j);
}

std::array<double, 4> sample_texture(const Texture& tex, bool srgb, double s, double t) {
    const double x = tex.width * s - 0.5, y = tex.height * t - 0.5;
    const std::int64_t x0 = floor_to_i64(x), y0 = floor_to_i64(y);
    const double fx = x - static_cast<double>(x0), fy = y - static_cast<double>(y0);
    auto texel = [&](std::int64_t xi, std::int64_t yi) {
        const std::uint64_t wx = wrap_index(xi, tex.width, tex.wrap[0]);
        const std::uint64_t wy = wrap_index(yi, tex.height, tex.wrap[1]);
        const auto& c = tex.data[wy * tex.width + wx];
        std::array<double, 4> r{c[0], c[1], c[2], c[3]};
        if (srgb)
            for (int k = 0; k < 3; ++k) r[k] = srgb_decode(r[k]);
        return r;
    };
    // Saturated coordinates must not overflow when stepped by one.
    const std::int64_t x1 = x0 == std::numeric_limits<std::int64_t>::max() ? x0 : x0 + 1;
    const std::int64_t y1 = y0 == std::numeric_limits<std::int64_t>::max() ? y0 : y0 + 1;
    const auto t00 = texel(x0, y0), t10 = texel(x1, y0), t01 = texel(x0, y1), t11 = texel(x1, y1);
    std::array<double, 4> out{};
    for (int k = 0; k < 4; ++k)
        out[k] = (1 - fy) * ((1 - fx) * t00[k] + fx * t10[k]) + fy * ((1 - fx) * t01[k] + fx * t11[k]);
    return out;
}

std::expected<void, std::string> rasterize_triangle(RenderTarget& target, const RasterVertex& q0,
                                                    const RasterVertex& q1, const RasterVertex& q2,
                                                    const TriangleInputs& in) {
    const SceneView& view = in.view;
    const RasterVertex* q[3] = {&q0, &q1, &q2};
    Projected p[3];
    for (int i = 0; i < 3; ++i) {
        const double x = q[i]->v[kView], y = q[i]->v[kView + 1], z = q[i]->v[kView + 2];
        double u, v, r;
        if (const auto* o = std::get_if<camera_projection::Orthographic>(&in.camera.projection.v)) {
            u = (x / o->xmag * 0.5 + 0.5) * view.view_width;
            v = (0.5 - y / o->ymag * 0.5) * view.view_height;
            r = 1;
        } else {
            const auto& pp = std::get<camera_projection::Perspective>(in.camera.projection.v);
            const double tau = std::tan(pp.yfov / 2);
            const double aspect = pp.aspect ? *pp.aspect : view.view_width / view.view_height;
            u = (x / (z * tau * aspect) * 0.5 + 0.5) * view.view_width;
            v = (0.5 - y / (z * tau) * 0.5) * view.view_height;
            r = 1 / z;
        }
        p[i] = {view.a * u + view.c * v + view.e, view.b * u + view.d * v + view.f, r};
        if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y) || !std::isfinite(p[i].r))
            return std::unexpected(std::string("SceneProjection: nonfinite projected vertex"));
    }
    const double A = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
    if (std::fabs(A) < 1e-12) return {};

    const double min_x = std::min({p[0].x, p[1].x, p[2].x}), max_x = std::max({p[0].x, p[1].x, p[2].x});
    const double min_y = std::min({p[0].y, p[1].y, p[2].y}), max_y = std::max({p[0].y, p[1].y, p[2].y});
    auto clamp_to = [](double v, std::uint32_t limit) {
        return static_cast<std::int64_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
    };
    const std::int64_t row0 = clamp_to(std::floor(min_y), target.height), row1 = clamp_to(std::ceil(max_y), target.height);
    const std::int64_t col0 = clamp_to(std::floor(min_x), target.width), col1 = clamp_to(std::ceil(max_x), target.width);
    if (row0 >= row1) return {};

    // Edge i is the one opposite vertex i, directed clockwise on screen (y down).
    struct Edge {
        double ax, ay, dx, dy;
        bool top_left;
    };
    Edge edges[3];
    for (int i = 0; i < 3; ++i) {
        int from = (i + 1) % 3, to = (i + 2) % 3;
        if (A < 0) std::swap(from, to);
        const double dx = p[to].x - p[from].x, dy = p[to].y - p[from].y;
        edges[i] = {p[(i + 1) % 3].x, p[(i + 1) % 3].y, p[(i + 2) % 3].x - p[(i + 1) % 3].x,
                    p[(i + 2) % 3].y - p[(i + 1) % 3].y, dy < 0 || (dy == 0 && dx > 0)};
    }
    const double handedness = q0.v[kHandedness];
    for (std::int64_t row = row0; row < row1; ++row) {
        if (in.keep_going && !in.keep_going()) return std::unexpected(std::string("Cancelled: render cancelled"));
        const double py = static_cast<double>(row) + 0.5;
        for (std::int64_t col = col0; col < col1; ++col) {
            if (target.samples_left == 0)
                return std::unexpected(std::string("SceneWork: triangle sample budget exhausted"));
            --target.samples_left;
            const double px = static_cast<double>(col) + 0.5;
            double w[3];
            bool covered = true;
            for (int i = 0; i < 3 && covered; ++i) {
                const Edge& e = edges[i];
                w[i] = (e.dx * (py - e.ay) - e.dy * (px - e.ax)) / A;
                if (w[i] < 0 || (w[i] == 0 && !e.top_left)) covered = false;
            }
            if (!covered) continue;
            const double denom = w[0] * p[0].r + w[1] * p[1].r + w[2] * p[2].r;
            double wp[3];
            for (int i = 0; i < 3; ++i) wp[i] = w[i] * p[i].r / denom;
            auto interp = [&](int k) { return wp[0] * q0.v[k] + wp[1] * q1.v[k] + wp[2] * q2.v[k]; };
            const double depth = interp(kView + 2);
            const std::size_t index = static_cast<std::size_t>(row) * target.width + static_cast<std::size_t>(col);
            if (!(depth <= target.depth[index])) continue;
            const Shaded sh = shade(in, interp(kUv), interp(kUv + 1),
                                    {interp(kWorld), interp(kWorld + 1), interp(kWorld + 2)},
                                    {interp(kNormal), interp(kNormal + 1), interp(kNormal + 2)},
                                    {interp(kTangent), interp(kTangent + 1), interp(kTangent + 2)}, handedness);
            if (!(sh.alpha > 0)) continue;
            const std::array<float, 4> c{static_cast<float>(sh.rgb[0]), static_cast<float>(sh.rgb[1]),
                                         static_cast<float>(sh.rgb[2]), static_cast<float>(sh.alpha)};
            for (float x : c)
                if (!std::isfinite(x))
                    return std::unexpected(std::string("SceneColor: shading exceeded finite float range"));
            if (sh.alpha >= 1) {
                target.depth[index] = depth;
                target.color[index] = c;
            } else {
                if (target.fragments.size() >= kMaxFragments)
                    return std::unexpected(std::string("SceneTransparency: at most two million translucent fragments"));
                target.fragments.push_back({c, index, depth});
            }
        }
    }
    return {};
}

}  // namespace tsr::render
