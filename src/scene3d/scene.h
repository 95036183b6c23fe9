#pragma once
// Operations on a document's 3D scene: adding a model as a new object, checking a scene before
// it is committed or drawn, and the per-object animation time and world matrix.
#include <cstdint>
#include <expected>
#include <string>

#include "document/scene_records.h"

namespace tsr::scene3d {

inline constexpr std::size_t kMaxObjects = 32;
inline constexpr std::size_t kMaxSceneLights = 64;

// Validates the model, places it as a new object (the first one framed by the camera) and
// returns its id; on failure the scene is unchanged.
std::expected<std::uint64_t, std::string> add_model_object(Scene& scene, Model model, std::string name);

std::expected<void, std::string> check_scene(const Scene& scene);

// The time at which the object's clip is sampled at document time t.
double animation_time(const Object& object, double t);
// The duration of the object's clip: its largest last key time, 0 without a clip.
double clip_duration(const Object& object);
// T·Rz·Ry·Rx·S with Euler angles in degrees.
Matrix4 world_matrix(const Object& object);

}  // namespace tsr::scene3d
