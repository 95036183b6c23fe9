#pragma once
// One triangle into the render target: projection, pixel walk with the top-left rule,
// perspective-correct attributes, depth test and metallic-roughness shading under the active
// lights. Opaque results are written; translucent ones are kept for the final resolve.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "document/scene_records.h"

namespace tsr::render {

using V3 = std::array<double, 3>;
using KeepGoing = std::function<bool()>;

// Affine map from view units (u, v) to output pixels: x = a·u + c·v + e, y = b·u + d·v + f.
struct SceneView {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    double view_width = 1;
    double view_height = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct CameraFrame {
    CameraProjection projection;
    V3 eye{};
    V3 right{};
    V3 up{};
    V3 forward{};
};

// uv (2), world position (3), view position (3), world normal (3), world tangent (3), handedness (1).
struct RasterVertex {
    std::array<double, 15> v{};
};

inline constexpr int kUv = 0, kWorld = 2, kView = 5, kNormal = 8, kTangent = 11, kHandedness = 14;

V3 vertex_position(const RasterVertex& q);
V3 vertex_normal(const RasterVertex& q);
V3 vertex_tangent(const RasterVertex& q);

struct TranslucentFragment {
    std::array<float, 4> color{};
    std::uint64_t pixel = 0;
    double depth = 0;
};

struct RenderTarget {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::array<float, 4>> color;
    std::vector<double> depth;
    std::vector<TranslucentFragment> fragments;
    std::uint64_t samples_left = 100'000'000;

    RenderTarget(std::uint32_t w, std::uint32_t h);
};

inline constexpr std::size_t kMaxFragments = 2'000'000;

struct TriangleInputs {
    const SceneView& view;
    const CameraFrame& camera;
    const Material& material;
    float opacity = 1;
    const std::vector<Shared<Texture>>& textures;
    const std::array<double, 3>& ambient;
    const std::vector<Light>& lights;
    const KeepGoing& keep_going;
};

std::expected<void, std::string> rasterize_triangle(RenderTarget& target, const RasterVertex& q0,
                                                    const RasterVertex& q1, const RasterVertex& q2,
                                                    const TriangleInputs& in);

std::array<double, 4> sample_texture(const Texture& texture, bool srgb, double s, double t);
std::uint64_t wrap_index(std::int64_t i, std::uint64_t n, TextureWrap mode);

}  // namespace tsr::render
