#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "fixtures.h"
#include "scene3d/model/geom.h"
#include "scene3d/primitives.h"
#include "scene3d/scene.h"

namespace tsr {
namespace {

Model cube_model() { return scene3d::primitive_model(scene3d::ShapeKind::Cube, {{2, 2, 2}}, Material{}); }

Model with_light(Model m) {
    m.lights.push_back({"sun", {model_light_kind::Directional{}}, {1, 1, 1}, 1, {}});
    ModelNode n;
    n.light = 0;
    m.nodes.push_back(n);
    m.roots.push_back(m.nodes.size() - 1);
    return m;
}

TEST(SceneAdd, FirstModelFramesCamera) {
    Scene scene;
    auto id = scene3d::add_model_object(scene, cube_model(), "Cube");
    ASSERT_TRUE(id) << id.error();
    ASSERT_EQ(scene.objects.size(), 1u);
    EXPECT_EQ(scene.objects[0].id, *id);
    EXPECT_EQ(scene.objects[0].name, "Cube");
    EXPECT_FALSE(scene.objects[0].animation);
    const Camera& c = scene.camera;
    EXPECT_EQ(c.target, (std::array<double, 3>{0, 0, 0}));
    EXPECT_NEAR(c.position[2], 5.4312803, 1e-6);
    EXPECT_NEAR(c.near, 0.0017320508, 1e-10);
    EXPECT_NEAR(c.far, 1737.4820878, 1e-6);
    EXPECT_EQ(scene.lights.size(), 1u);  // no model lights: the default light stays

    // A second model moves nothing and keeps the lights.
    const Camera before = scene.camera;
    ASSERT_TRUE(scene3d::add_model_object(scene, with_light(scene3d_test::triangle_model()), "T"));
    EXPECT_EQ(scene.camera, before);
    EXPECT_EQ(scene.lights.size(), 1u);
    EXPECT_NE(scene.objects[0].id, scene.objects[1].id);
}

TEST(SceneAdd, LightsCamerasAndEmptyModels) {
    Scene lit;
    ASSERT_TRUE(scene3d::add_model_object(lit, with_light(cube_model()), "L"));
    EXPECT_TRUE(lit.lights.empty());

    Scene empty;
    const Camera before = empty.camera;
    ASSERT_TRUE(scene3d::add_model_object(empty, Model{}, "Empty"));
    EXPECT_EQ(empty.camera, before);

    Model cam = cube_model();
    cam.cameras.push_back({"c", {camera_projection::Perspective{0.8, {}, 0.1, {}}}});
    ModelNode n;
    n.camera = 0;
    cam.nodes[0].children = {1};
    cam.nodes.push_back(n);
    Scene viewed;
    auto id = scene3d::add_model_object(viewed, cam, "Cam");
    ASSERT_TRUE(id);
    ASSERT_TRUE(viewed.imported_camera);
    EXPECT_EQ(viewed.imported_camera->object, *id);
    EXPECT_EQ(viewed.imported_camera->node, 1u);
    EXPECT_TRUE(scene3d::check_scene(viewed));

    Model animated = cube_model();
    animated.animations.push_back({"spin", {}});
    Scene s;
    ASSERT_TRUE(scene3d::add_model_object(s, animated, "A"));
    EXPECT_EQ(s.objects[0].animation, 0u);
}

TEST(SceneAdd, LimitAndValidationOrder) {
    Scene scene;
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(scene3d::add_model_object(scene, Model{}, "M"));
    const auto full = scene3d::add_model_object(scene, Model{}, "M");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "SceneLimit: at most 32 model objects");
    Model bad = scene3d_test::triangle_model();
    bad.materials.push_back(Material{});
    bad.materials[0].normal_tex = TexRef{0, 3};
    bad.textures.push_back(Shared<Texture>(Texture{1, 1, {{0, 0, 0, 1}}, {}}));
    const auto refused = scene3d::add_model_object(scene, bad, "M");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "unsupported: material 0: texture coordinate set 3 (only TEXCOORD_0)");
    EXPECT_EQ(scene.objects.size(), 32u);
}

struct CheckCase {
    const char* name;
    std::function<void(Scene&)> change;
    const char* message;
};

class SceneCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(SceneCheck, Texts) {
    Scene scene;
    ASSERT_TRUE(scene3d::add_model_object(scene, cube_model(), "Cube"));
    GetParam().change(scene);
    const auto r = scene3d::check_scene(scene);
    if (!GetParam().message) {
        EXPECT_TRUE(r) << r.error();
    } else {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), GetParam().message);
    }
}

Light point(std::array<double, 3> direction) {
    return {LightKind{light_kind::Point{}}, {0, 0, 0}, direction, {1, 1, 1}, 1, {}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneCheck,
    ::testing::Values(
        CheckCase{"fresh", [](Scene&) {}, nullptr},
        CheckCase{"lights_64", [](Scene& s) { s.lights.assign(64, point({0, 0, -1})); }, nullptr},
        CheckCase{"lights_65", [](Scene& s) { s.lights.assign(65, point({0, 0, -1})); },
                  "SceneLimit: too many objects or lights"},
        CheckCase{"duplicate_id", [](Scene& s) { s.objects.push_back(s.objects[0]); }, "SceneId: duplicate model id"},
        CheckCase{"zero_id", [](Scene& s) { s.objects[0].id = 0; }, "SceneId: duplicate model id"},
        CheckCase{"top_ids", [](Scene& s) { s.objects[0].id = 18'446'744'073'709'351'615ull; },
                  "SceneId: duplicate model id"},
        CheckCase{"model_validation", [](Scene& s) { s.objects[0].model = Shared<Model>(Model{{}, {ModelNode{}}, {0, 0}}); },
                  "invalid or duplicate scene root"},
        CheckCase{"zero_scale", [](Scene& s) { s.objects[0].scale = {1, 0, 1}; },
                  "SceneTransform: invalid transform, opacity or clip"},
        CheckCase{"missing_clip", [](Scene& s) { s.objects[0].animation = 1; },
                  "SceneTransform: invalid transform, opacity or clip"},
        CheckCase{"opacity", [](Scene& s) { s.objects[0].opacity = 1.5f; },
                  "SceneTransform: invalid transform, opacity or clip"},
        CheckCase{"fov_179", [](Scene& s) { s.camera.projection.v = projection::Perspective{179}; },
                  "SceneCamera: field of view must be 1–179 degrees"},
        CheckCase{"fov_178_999", [](Scene& s) { s.camera.projection.v = projection::Perspective{178.999}; }, nullptr},
        CheckCase{"ortho_zero", [](Scene& s) { s.camera.projection.v = projection::Orthographic{0}; },
                  "SceneCamera: orthographic height must be positive"},
        CheckCase{"up_parallel", [](Scene& s) { s.camera.up = {0, 0, 3}; },
                  "SceneCamera: invalid camera or clipping range"},
        CheckCase{"target_at_eye", [](Scene& s) { s.camera.target = s.camera.position; },
                  "SceneCamera: invalid camera or clipping range"},
        CheckCase{"near_after_far", [](Scene& s) { s.camera.near = s.camera.far; },
                  "SceneCamera: invalid camera or clipping range"},
        CheckCase{"ambient", [](Scene& s) { s.ambient = {0, 1000.5, 0}; }, "SceneLight: invalid ambient light"},
        CheckCase{"zero_direction", [](Scene& s) { s.lights = {point({0, 0, 0})}; }, "SceneLight: invalid light"},
        CheckCase{"spot_cone",
                  [](Scene& s) {
                      s.lights = {point({0, 0, -1})};
                      s.lights[0].kind.v = light_kind::Spot{0.5, 0.4};
                  },
                  "SceneLight: invalid spot cone"},
        CheckCase{"imported_camera_missing", [](Scene& s) { s.imported_camera = ImportedCamera{s.objects[0].id, 0}; },
                  "SceneCamera: imported camera node is missing"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(SceneObject, AnimationTime) {
    Object o;
    Model m;
    ModelNode node;
    m.nodes = {node};
    m.roots = {0};
    model::Channel c;
    c.path = ChannelPath::Scale;
    c.interp = Interpolation::Linear;
    c.times = {0, 3};
    c.values = {1, 1, 1, 2, 2, 2};
    m.animations.push_back({"clip", {c}});
    o.model = Shared<Model>(m);
    o.animation = 0;
    o.time_scale = 2;
    o.time_offset = 1;
    EXPECT_DOUBLE_EQ(scene3d::animation_time(o, 2), 2);
    EXPECT_DOUBLE_EQ(scene3d::animation_time(o, -2), 0);
    EXPECT_DOUBLE_EQ(scene3d::animation_time(o, -1.25), 1.5);
    o.looped = false;
    EXPECT_DOUBLE_EQ(scene3d::animation_time(o, 2), 5);
}

TEST(SceneObject, WorldMatrixRotations) {
    Object o;
    o.rotation = {90, 0, 0};
    auto p = geom::mat4_point(scene3d::world_matrix(o), {0, 1, 0});
    EXPECT_NEAR(p[0], 0, 1e-12);
    EXPECT_NEAR(p[1], 0, 1e-12);
    EXPECT_NEAR(p[2], 1, 1e-12);
    o.rotation = {0, 0, 90};
    p = geom::mat4_point(scene3d::world_matrix(o), {1, 0, 0});
    EXPECT_NEAR(p[1], 1, 1e-12);
    // Scaled first, then rotated, then translated.
    o.scale = {2, 1, 1};
    o.translation = {0, 0, 7};
    p = geom::mat4_point(scene3d::world_matrix(o), {1, 0, 0});
    EXPECT_NEAR(p[1], 2, 1e-12);
    EXPECT_NEAR(p[2], 7, 1e-12);
}

}  // namespace
}  // namespace tsr
