#pragma once
// A model at one moment of one of its animations, in world space: node matrices, drawable
// mesh instances, camera and light nodes, rest-pose bounds. Assumes a validated model; an
// index still out of range falls back to the identity.
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "document/scene_records.h"

namespace tsr::model {

// An absent index, or one not below the animation count, is the rest pose.
struct AnimationSelection {
    std::optional<std::uint64_t> animation;
    double time = 0;
};

struct MeshInstance {
    const Mesh* mesh = nullptr;
    Matrix4 matrix{};
    std::vector<Matrix4> joints;  // empty for an unskinned mesh
};

struct AttachmentEntry {
    Matrix4 world{};
    std::size_t index = 0;  // camera or light index
    std::size_t node = 0;
};

enum class AttachmentKind { Camera, Light };

struct Bounds {
    std::array<double, 3> min{};
    std::array<double, 3> max{};
};

using Quat = std::array<double, 4>;

Quat slerp(const Quat& q0, const Quat& q1, double u);
std::optional<std::array<double, 4>> sample_channel(const Channel& channel, double t);
std::vector<Matrix4> local_matrices(const Model& model, const AnimationSelection& selection);
std::vector<Matrix4> world_matrices(const Model& model, const std::vector<Matrix4>& local);
std::vector<MeshInstance> mesh_instances(const Model& model, const AnimationSelection& selection);
std::vector<AttachmentEntry> attachment_nodes(const Model& model, AttachmentKind kind,
                                              const AnimationSelection& selection);
std::optional<Bounds> bounds(const Model& model);

}  // namespace tsr::model
