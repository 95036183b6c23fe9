#pragma once
// The 3D scene of a document: placed model objects, the scene's own camera and lights.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/library_files.h"
#include "document/object_id.h"
#include "document/settings_records.h"
#include "document/shared.h"
#include "scene3d/light.h"
#include "scene3d/model/camera_light.h"
#include "scene3d/model/material.h"
#include "scene3d/model/mesh.h"

// In a namespace of their own: the document's motion record still holds the scene as its
// stored value (`tsr::Scene`), and cell records have an `Object` of their own.
namespace tsr::scene3d {

// One imported model, kept whole; entries refer to each other by list position.
struct Model {
    std::vector<Mesh> meshes;
    std::vector<ModelNode> nodes;
    std::vector<std::uint64_t> roots;
    std::vector<Material> materials;
    std::vector<Shared<Texture>> textures;  // image data shared by every copy
    std::vector<Skin> skins;
    std::vector<Animation> animations;
    std::vector<ModelCamera> cameras;
    std::vector<ModelLight> lights;
    friend bool operator==(const Model&, const Model&) = default;
};

// A model placed in the scene. Clip time = scene time × time_scale + time_offset.
struct Object {
    std::uint64_t id = document::next_object_id();
    std::string name = "Model";
    Shared<Model> model;  // copies of a scene share one model
    std::array<double, 3> translation{};
    std::array<double, 3> rotation{};  // degrees
    std::array<double, 3> scale{1, 1, 1};
    std::optional<std::uint64_t> animation;
    double time_offset = 0;
    double time_scale = 1;
    bool looped = true;
    float opacity = 1;
    bool visible = true;
    friend bool operator==(const Object&, const Object&) = default;
};

// The camera of a placed object's node, used in place of the scene's own.
struct ImportedCamera {
    std::uint64_t object = 0;
    std::uint64_t node = 0;
    friend bool operator==(const ImportedCamera&, const ImportedCamera&) = default;
};

struct Scene {
    std::vector<Object> objects;
    Camera camera;
    std::optional<ImportedCamera> imported_camera;
    std::vector<Light> lights{Light{LightKind{light_kind::Directional{}}, {0, 0, 0}, {-0.4, -0.6, -1.0}, {1, 1, 1}, 2.0,
                                    std::nullopt}};
    std::array<double, 3> ambient{0.12, 0.12, 0.12};
    bool imported_lights = true;
    friend bool operator==(const Scene&, const Scene&) = default;
};

const schema::RecordDesc& describe(schema::tag<Model>);
const schema::RecordDesc& describe(schema::tag<Object>);
const schema::RecordDesc& describe(schema::tag<Scene>);

}  // namespace tsr::scene3d
