#pragma once
// The 3D scene a document's motion holds: placed model objects with their imported models
// (meshes, nodes, materials, textures, skins, animations, cameras and lights), the scene's own
// camera and lights.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/library_files.h"  // Camera and LightKind
#include "document/name_tables.h"
#include "document/object_id.h"
#include "document/schema_decl.h"
#include "document/settings_records.h"  // ModelNode
#include "document/shared.h"

namespace tsr {

// ---- Model cameras and lights ---------------------------------------------------------

namespace camera_projection {
struct Perspective {
    using struct_variant_tag = void;
    double yfov = 0;  // radians
    std::optional<double> aspect;
    double znear = 0;
    std::optional<double> zfar;
    friend bool operator==(const Perspective&, const Perspective&) = default;
};
struct Orthographic {
    using struct_variant_tag = void;
    double xmag = 0;
    double ymag = 0;
    double znear = 0;
    double zfar = 1000;
    friend bool operator==(const Orthographic&, const Orthographic&) = default;
};
const schema::RecordDesc& describe(schema::tag<Perspective>);
const schema::RecordDesc& describe(schema::tag<Orthographic>);
}  // namespace camera_projection

struct CameraProjection {
    std::variant<camera_projection::Perspective, camera_projection::Orthographic> v;
    friend bool operator==(const CameraProjection&, const CameraProjection&) = default;
};

struct ModelCamera {
    std::string name;
    CameraProjection projection;
    friend bool operator==(const ModelCamera&, const ModelCamera&) = default;
};

namespace model_light_kind {
struct Directional {
    friend bool operator==(const Directional&, const Directional&) = default;
};
struct Point {
    friend bool operator==(const Point&, const Point&) = default;
};
struct Spot {
    using struct_variant_tag = void;
    double inner = 0;  // radians
    double outer = 0;
    friend bool operator==(const Spot&, const Spot&) = default;
};
const schema::RecordDesc& describe(schema::tag<Spot>);
}  // namespace model_light_kind

// The same choices as a scene light's kind, under a name of its own.
struct ModelLightKind {
    std::variant<model_light_kind::Directional, model_light_kind::Point, model_light_kind::Spot> v;
    friend bool operator==(const ModelLightKind&, const ModelLightKind&) = default;
};

struct ModelLight {
    std::string name;
    ModelLightKind kind;
    std::array<double, 3> color{};
    double intensity = 0;
    std::optional<double> range;
    friend bool operator==(const ModelLight&, const ModelLight&) = default;
};

const schema::EnumDesc& describe_variant(schema::tag<CameraProjection>);
const schema::RecordDesc& describe(schema::tag<ModelCamera>);
const schema::EnumDesc& describe_variant(schema::tag<ModelLightKind>);
const schema::RecordDesc& describe(schema::tag<ModelLight>);

// ---- Materials and textures -----------------------------------------------------------

// A texture by its position in the same model's `textures` list, with the UV set it reads.
struct TexRef {
    std::uint64_t texture = 0;
    std::uint32_t uv_set = 0;
    friend bool operator==(const TexRef&, const TexRef&) = default;
};

struct Material {
    std::string name;
    std::array<float, 4> base_color{1, 1, 1, 1};
    std::optional<TexRef> base_color_tex;
    float metallic = 1;
    float roughness = 1;
    std::optional<TexRef> metallic_roughness_tex;
    std::optional<TexRef> normal_tex;
    float normal_scale = 1;
    std::optional<TexRef> occlusion_tex;
    float occlusion_strength = 1;
    std::array<float, 3> emissive{};
    std::optional<TexRef> emissive_tex;
    AlphaMode alpha_mode = AlphaMode::Opaque;
    float alpha_cutoff = 0.5f;
    bool double_sided = false;
    bool unlit = false;
    friend bool operator==(const Material&, const Material&) = default;
};

// Decoded texels, four floats each, row after row; wrap modes for u, then v.
struct Texture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::array<float, 4>> data;
    std::array<TextureWrap, 2> wrap{TextureWrap::Repeat, TextureWrap::Repeat};
    friend bool operator==(const Texture&, const Texture&) = default;
};

const schema::RecordDesc& describe(schema::tag<TexRef>);
const schema::RecordDesc& describe(schema::tag<Material>);
const schema::RecordDesc& describe(schema::tag<Texture>);

// ---- Meshes, skins and animations -----------------------------------------------------

// One drawable piece of a mesh: per-vertex lists, a triangle list and a material index.
struct Primitive {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<float, 4>> tangents;
    std::vector<std::array<std::uint16_t, 4>> joints;
    std::vector<std::array<float, 4>> weights;
    std::vector<std::uint32_t> indices;
    std::optional<std::uint64_t> material;
    friend bool operator==(const Primitive&, const Primitive&) = default;
};

struct Mesh {
    std::string name;
    std::vector<Primitive> primitives;
    friend bool operator==(const Mesh&, const Mesh&) = default;
};

using Matrix4 = std::array<std::array<double, 4>, 4>;  // row-major

// Joint nodes of a skinned mesh, each with its inverse bind matrix.
struct Skin {
    std::vector<std::uint64_t> joints;
    std::vector<Matrix4> inverse_bind;
    friend bool operator==(const Skin&, const Skin&) = default;
};

namespace model {
// Keys driving one property of one node; `values` holds keys × groups × components floats.
struct Channel {
    std::uint64_t node = 0;
    ChannelPath path = ChannelPath::Translation;
    Interpolation interp = Interpolation::Step;
    std::vector<float> times;
    std::vector<float> values;
    friend bool operator==(const Channel&, const Channel&) = default;
};
const schema::RecordDesc& describe(schema::tag<Channel>);
}  // namespace model

struct Animation {
    std::string name;
    std::vector<model::Channel> channels;
    friend bool operator==(const Animation&, const Animation&) = default;
};

const schema::RecordDesc& describe(schema::tag<Primitive>);
const schema::RecordDesc& describe(schema::tag<Mesh>);
const schema::RecordDesc& describe(schema::tag<Skin>);
const schema::RecordDesc& describe(schema::tag<Animation>);

// ---- The scene ------------------------------------------------------------------------

// The lights a 3D scene carries of its own, apart from those its imported models bring.
struct Light {
    LightKind kind;
    std::array<double, 3> position{};
    std::array<double, 3> direction{};  // stored as given, not normalised
    std::array<double, 3> color{};
    double intensity = 0;
    std::optional<double> range;
    friend bool operator==(const Light&, const Light&) = default;
};

const schema::RecordDesc& describe(schema::tag<Light>);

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

}  // namespace tsr
