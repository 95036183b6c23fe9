#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "fixtures.h"
#include "scene3d/model/validation.h"

namespace tsr {
namespace {

using scene3d_test::triangle_model;

Shared<Texture> texture(std::uint32_t w, std::uint32_t h, std::size_t entries, float value = 0.5f) {
    Texture t;
    t.width = w;
    t.height = h;
    t.data.assign(entries, {value, value, value, 1});
    return Shared<Texture>(std::move(t));
}

Model chain(std::size_t n) {
    Model m;
    m.nodes.resize(n);
    for (std::size_t i = 0; i + 1 < n; ++i) m.nodes[i].children = {i + 1};
    m.roots = {0};
    return m;
}

model::Channel channel(std::uint64_t node, ChannelPath path, std::vector<float> times) {
    model::Channel c;
    c.node = node;
    c.path = path;
    c.interp = Interpolation::Linear;
    c.values.assign(times.size() * (path == ChannelPath::Rotation ? 4 : 3), 0.0f);
    if (path == ChannelPath::Rotation)
        for (std::size_t k = 0; k < times.size(); ++k) c.values[k * 4 + 3] = 1;
    c.times = std::move(times);
    return c;
}

struct Case {
    const char* name;
    std::function<void(Model&)> change;
    const char* message;  // nullptr: passes
};

class Validation : public ::testing::TestWithParam<Case> {};

TEST_P(Validation, FirstFailedCheckDecides) {
    Model m = triangle_model();
    GetParam().change(m);
    const auto result = validation::validate_model(m);
    if (GetParam().message == nullptr) {
        EXPECT_TRUE(result) << result.error().display();
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), GetParam().message);
    }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, Validation,
    ::testing::Values(
        Case{"plain_triangle", [](Model&) {}, nullptr},
        Case{"textures_256", [](Model& m) { m.textures.assign(256, texture(1, 1, 1)); }, nullptr},
        Case{"textures_257", [](Model& m) { m.textures.assign(257, texture(1, 1, 1)); },
             "model object count exceeds import limit"},
        Case{"texel_budget",
             [](Model& m) {
                 m.textures = {texture(4000, 2000, 8'000'000), texture(4000, 2000, 8'000'000), texture(1, 1, 1)};
             },
             "texture 2: invalid dimensions, pixels or texture budget"},
        Case{"texture_entries", [](Model& m) { m.textures = {texture(2, 3, 5)}; },
             "texture 0: invalid dimensions, pixels or texture budget"},
        Case{"texture_entries_exact", [](Model& m) { m.textures = {texture(2, 3, 6)}; }, nullptr},
        Case{"texel_above_one", [](Model& m) { m.textures = {texture(1, 1, 1, 1.0000001f)}; },
             "texture 0: invalid dimensions, pixels or texture budget"},
        Case{"alpha_exactly_one",
             [](Model& m) {
                 m.materials = {Material{}};
                 m.materials[0].base_color[3] = 1;
             },
             nullptr},
        Case{"material_factor",
             [](Model& m) {
                 m.materials = {Material{}};
                 m.materials[0].roughness = 1.5f;
             },
             "material 0: invalid color, alpha or PBR factor"},
        Case{"material_texture_index",
             [](Model& m) {
                 m.materials = {Material{}};
                 m.materials[0].normal_tex = TexRef{0, 1};
             },
             "material 0: texture index out of range"},
        Case{"material_uv_set",
             [](Model& m) {
                 m.textures = {texture(1, 1, 1)};
                 m.materials = {Material{}};
                 m.materials[0].emissive_tex = TexRef{0, 1};
             },
             "unsupported: material 0: texture coordinate set 1 (only TEXCOORD_0)"},
        Case{"indices_not_triple", [](Model& m) { m.meshes[0].primitives[0].indices = {0, 1, 2, 2}; },
             "mesh 0 primitive 0: empty or invalid triangle indices"},
        Case{"index_out_of_range", [](Model& m) { m.meshes[0].primitives[0].indices = {0, 1, 3}; },
             "mesh 0 primitive 0: empty or invalid triangle indices"},
        Case{"attribute_lengths", [](Model& m) { m.meshes[0].primitives[0].uvs = {{0, 0}}; },
             "mesh 0 primitive 0: vertex attribute lengths disagree"},
        Case{"nonfinite_vertex", [](Model& m) { m.meshes[0].primitives[0].positions[1][2] = kNaN; },
             "mesh 0 primitive 0: nonfinite or excessive vertex value"},
        Case{"excessive_vertex", [](Model& m) { m.meshes[0].primitives[0].positions[1][2] = 2e12f; },
             "mesh 0 primitive 0: nonfinite or excessive vertex value"},
        Case{"material_out_of_range", [](Model& m) { m.meshes[0].primitives[0].material = 0; },
             "mesh 0 primitive 0: material index out of range"},
        Case{"weights_sum_1_01",
             [](Model& m) {
                 auto& p = m.meshes[0].primitives[0];
                 p.joints.assign(3, {0, 0, 0, 0});
                 p.weights.assign(3, {0.25f, 0.25f, 0.25f, 0.26f});
             },
             nullptr},
        Case{"weights_sum_1_5",
             [](Model& m) {
                 auto& p = m.meshes[0].primitives[0];
                 p.joints.assign(3, {0, 0, 0, 0});
                 p.weights.assign(3, {0.5f, 0.5f, 0.5f, 0});
             },
             "mesh 0 primitive 0: skin weights must be normalized and nonnegative"},
        Case{"zero_quaternion", [](Model& m) { m.nodes[0].rotation = {0, 0, 0, 0}; }, "node 0: invalid transform"},
        Case{"mesh_reference", [](Model& m) { m.nodes[0].mesh = 4; }, "node 0: mesh index out of range"},
        Case{"light_reference", [](Model& m) { m.nodes[0].light = 0; }, "node 0: light index out of range"},
        Case{"own_child", [](Model& m) { m.nodes[0].children = {0}; }, "node 0: invalid child index"},
        Case{"two_parents",
             [](Model& m) {
                 m.nodes.resize(3);
                 m.nodes[0].children = {2};
                 m.nodes[1].children = {2};
             },
             "node 2: more than one parent"},
        Case{"duplicate_root", [](Model& m) { m.roots = {0, 0}; }, "invalid or duplicate scene root"},
        Case{"chain_129", [](Model& m) { m = chain(129); }, nullptr},
        Case{"chain_130", [](Model& m) { m = chain(130); }, "node hierarchy exceeds depth limit or repeats a node"},
        Case{"parentless_node_not_in_roots", [](Model& m) { m.nodes.resize(2); }, nullptr},
        Case{"two_node_cycle",
             [](Model& m) {
                 m.nodes.resize(3);
                 m.nodes[1].children = {2};
                 m.nodes[2].children = {1};
             },
             "cycle in model node hierarchy"},
        Case{"world_bounds",
             [](Model& m) {
                 m.nodes.resize(2);
                 m.nodes[0].children = {1};
                 m.nodes[0].translation = {9e11, 0, 0};
                 m.nodes[1].translation = {9e11, 0, 0};
             },
             "node 1: world transform exceeds finite scene bounds"},
        Case{"empty_skin", [](Model& m) { m.skins.resize(1); }, "skin 0: invalid joints or inverse bind matrices"},
        Case{"translation_and_rotation_channels",
             [](Model& m) {
                 m.animations.push_back(
                     {"a", {channel(0, ChannelPath::Translation, {0, 1}), channel(0, ChannelPath::Rotation, {0, 1})}});
             },
             nullptr},
        Case{"two_translation_channels",
             [](Model& m) {
                 m.animations.push_back({"a",
                                         {channel(0, ChannelPath::Translation, {0, 1}),
                                          channel(0, ChannelPath::Translation, {0, 1})}});
             },
             "animation 0: invalid node, keys, times or values"},
        Case{"times_not_increasing",
             [](Model& m) { m.animations.push_back({"a", {channel(0, ChannelPath::Scale, {0, 0.5f, 0.5f})}}); },
             "animation 0: invalid node, keys, times or values"},
        Case{"negative_zero_time",
             [](Model& m) { m.animations.push_back({"a", {channel(0, ChannelPath::Scale, {-0.0f, 1})}}); }, nullptr},
        Case{"channel_on_matrix_node",
             [](Model& m) {
                 m.nodes[0].matrix = Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
                 m.animations.push_back({"a", {channel(0, ChannelPath::Scale, {0, 1})}});
             },
             "animation 0: invalid node, keys, times or values"},
        Case{"cubic_rotation_48_values",
             [](Model& m) {
                 auto c = channel(0, ChannelPath::Rotation, {0, 1, 2, 3});
                 c.interp = Interpolation::CubicSpline;
                 c.values.assign(48, 0.5f);
                 m.animations.push_back({"a", {c}});
             },
             nullptr},
        Case{"perspective_fov",
             [](Model& m) { m.cameras.push_back({"c", {camera_projection::Perspective{3.2, {}, 0.1, {}}}}); },
             "camera 0: invalid projection"},
        Case{"orthographic_planes",
             [](Model& m) { m.cameras.push_back({"c", {camera_projection::Orthographic{1, 1, 5, 5}}}); },
             "camera 0: invalid orthographic clipping planes"},
        Case{"spot_outer_zero",
             [](Model& m) {
                 m.lights.push_back({"l", {model_light_kind::Spot{0, 0}}, {1, 1, 1}, 1, {}});
             },
             "light 0: invalid color, intensity, range or cone"},
        Case{"spot_inner_equals_outer",
             [](Model& m) {
                 m.lights.push_back({"l", {model_light_kind::Spot{0.5, 0.5}}, {1, 1, 1}, 1, {}});
             },
             nullptr}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tsr
