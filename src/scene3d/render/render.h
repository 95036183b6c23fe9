#pragma once
// The software scene renderer: the document's 3D scene at one moment of the timeline into
// linear, premultiplied RGBA floats, every step bounded and cancellable.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "document/scene_records.h"
#include "scene3d/model/posing.h"
#include "scene3d/render/raster.h"

namespace tsr::render {

struct ScenePixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::array<float, 4>> pixels;  // row-major, premultiplied linear RGBA
};

inline constexpr std::uint64_t kMaxOutputPixels = 16'000'000;
inline constexpr std::uint64_t kMaxTriangles = 250'000;
inline constexpr std::size_t kMaxActiveLights = 128;

std::expected<ScenePixels, std::string> render_scene(const Scene& scene, const SceneView& view,
                                                     const KeepGoing& keep_going, double time);

// The weighted joint matrices of a skinned vertex (not renormalised); none when the vertex
// takes the instance matrix (no skin, no weights, or weights summing to 1e-9 or less).
std::optional<Matrix4> skin_matrix(const model::MeshInstance& instance, const Primitive& primitive, std::uint32_t i);
std::expected<CameraFrame, std::string> evaluate_camera(const Scene& scene, double time);
std::expected<std::vector<Light>, std::string> collect_lights(const Scene& scene, double time);
// Sutherland–Hodgman in view space against near, far, left, right, bottom and top.
std::vector<RasterVertex> clip_to_frustum(std::vector<RasterVertex> polygon, const CameraFrame& camera,
                                          const SceneView& view);

}  // namespace tsr::render
