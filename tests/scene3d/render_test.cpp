#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "fixtures.h"
#include "scene3d/model/geom.h"
#include "scene3d/render/render.h"
#include "scene3d/scene.h"

namespace tsr {
namespace {

using scene3d_test::one_primitive_model;
using scene3d_test::triangle;
using scene3d_test::unlit;

constexpr double kPi = 3.141592653589793;

// A quad in the plane z, spanning x0…x1 and y0…y1, facing +z.
Primitive quad(float x0, float y0, float x1, float y1, float z) {
    Primitive p;
    p.positions = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
    p.normals.assign(4, {0, 0, 1});
    p.indices = {0, 1, 2, 0, 2, 3};
    return p;
}

Object object_of(Model m) {
    Object o;
    o.model = Shared<Model>(std::move(m));
    return o;
}

// Looks down −z from (0, 0, 5) at a 2 × 2 window onto a 100 × 100 view.
Scene ortho_scene() {
    Scene s;
    s.camera.projection.v = projection::Orthographic{2};
    s.lights.clear();
    s.ambient = {0, 0, 0};
    return s;
}

render::SceneView view(std::uint32_t w, std::uint32_t h) {
    render::SceneView v;
    v.view_width = w;
    v.view_height = h;
    v.width = w;
    v.height = h;
    return v;
}

std::array<float, 4> px(const render::ScenePixels& p, std::uint32_t x, std::uint32_t y) {
    return p.pixels[std::size_t{y} * p.width + x];
}

render::ScenePixels render_ok(const Scene& s, const render::SceneView& v) {
    auto r = render::render_scene(s, v, [] { return true; }, 0);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? std::move(*r) : render::ScenePixels{};
}

TEST(SceneRender, EmptySceneIsTransparent) {
    Scene s;
    const auto p = render_ok(s, view(8, 4));
    ASSERT_EQ(p.pixels.size(), 32u);
    for (const auto& c : p.pixels) EXPECT_EQ(c, (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(SceneRender, OutputAndViewLimits) {
    Scene s;
    struct {
        std::uint32_t w, h;
        const char* message;
    } sizes[] = {{0, 5, "ScenePixels: at most 16 million output pixels"},
                 {4001, 4000, "ScenePixels: at most 16 million output pixels"}};
    for (const auto& c : sizes) {
        auto r = render::render_scene(s, view(c.w, c.h), {}, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.message);
    }
    EXPECT_TRUE(render::render_scene(s, view(4000, 4000), {}, 0));
    auto bad = view(10, 10);
    bad.view_height = 0;
    EXPECT_EQ(render::render_scene(s, bad, {}, 0).error(), "SceneView: invalid output transform or time");
    EXPECT_EQ(render::render_scene(s, view(10, 10), {}, std::nan("")).error(), "SceneView: invalid output transform or time");
    EXPECT_EQ(render::render_scene(s, view(10, 10), [] { return false; }, 0).error(), "Cancelled: render cancelled");
    s.camera.target = s.camera.position;
    EXPECT_EQ(render::render_scene(s, view(10, 10), {}, 0).error(), "SceneCamera: invalid camera or clipping range");
}

TEST(SceneRender, UnlitOrthographicQuadCoversItsWindow) {
    Scene s = ortho_scene();
    // x −0.5 … 0.5 and y 0 … 1 of a 2 × 2 window over 100 × 100 pixels: columns 25–74, rows 0–49.
    s.objects.push_back(object_of(one_primitive_model(quad(-0.5f, 0, 0.5f, 1, 0), {unlit({0.8f, 0.4f, 0.2f, 1})})));
    const auto p = render_ok(s, view(100, 100));
    EXPECT_EQ(px(p, 50, 25), (std::array<float, 4>{0.8f, 0.4f, 0.2f, 1}));
    EXPECT_EQ(px(p, 25, 0)[3], 1);
    EXPECT_EQ(px(p, 74, 49)[3], 1);
    EXPECT_EQ(px(p, 24, 25)[3], 0);
    EXPECT_EQ(px(p, 75, 25)[3], 0);
    EXPECT_EQ(px(p, 50, 50)[3], 0);
}

TEST(SceneRender, OrthographicWidthFollowsViewAspect) {
    // Height 2 on a 200 × 100 view sees x in −2 … 2.
    Scene s = ortho_scene();
    s.objects.push_back(object_of(one_primitive_model(quad(1.5f, -1, 2.5f, 1, 0), {unlit({1, 1, 1, 1})})));
    const auto p = render_ok(s, view(200, 100));
    EXPECT_EQ(px(p, 199, 50)[3], 1);  // x ≈ 1.99
    EXPECT_EQ(px(p, 174, 50)[3], 0);  // x ≈ 1.49
    EXPECT_EQ(px(p, 176, 50)[3], 1);
}

// The shading of a white-lit surface facing the viewer head-on, worked through by hand:
// N = V = L = H, so NdotL = NdotV = NdotH = VdotH = 1, G = 1 and F = F0.
std::array<double, 3> head_on(std::array<double, 3> base, double rough, double metal, double ambient,
                              double intensity) {
    const double q = std::pow(rough, 4);
    const double d = q / (kPi * std::pow(q, 2));
    std::array<double, 3> out{};
    for (int k = 0; k < 3; ++k) {
        const double f0 = 0.04 * (1 - metal) + metal * base[k];
        out[k] = base[k] * ambient + intensity * (d * f0 / 4 + (1 - f0) * (1 - metal) * base[k] / kPi);
    }
    return out;
}

TEST(SceneRender, LitTriangleMatchesHandShading) {
    Scene s = ortho_scene();
    s.ambient = {0.1, 0.1, 0.1};
    s.lights.push_back({LightKind{light_kind::Directional{}}, {}, {0, 0, -3}, {1, 1, 1}, 2, {}});
    Material m;
    m.base_color = {0.8f, 0.4f, 0.2f, 1};
    m.metallic = 0.25f;
    m.roughness = 0.5f;
    s.objects.push_back(object_of(one_primitive_model(triangle({-1, -1, 0}, {1, -1, 0}, {0, 1, 0}), {m})));
    const auto p = render_ok(s, view(100, 100));
    const auto want = head_on({0.8, 0.4, 0.2}, 0.5, 0.25, 0.1, 2);
    const auto got = px(p, 50, 50);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << k;
    EXPECT_EQ(got[3], 1);
}

TEST(SceneRender, LitCubeFrontFaceAndPointLightRange) {
    // The default perspective camera at (0, 0, 5) sees the cube's +z face at the centre.
    Scene s;
    s.lights.clear();
    s.ambient = {0, 0, 0};
    s.lights.push_back({LightKind{light_kind::Point{}}, {0, 0, 3}, {0, 0, -1}, {1, 1, 1}, 4, {}});
    Material m;
    m.base_color = {0.5f, 0.5f, 0.5f, 1};
    m.metallic = 0;
    m.roughness = 1;
    Primitive cube = scene3d_test::indexed_cube();
    model::flatten_primitive(cube);
    s.objects.push_back(object_of(one_primitive_model(cube, {m})));
    const auto p = render_ok(s, view(64, 64));
    // The centre pixel's ray hits z = 1 near (0, 0): light 2 units away, at 1/d² = 1/4, head-on
    // up to the pixel-centre offset.
    const auto c = px(p, 32, 32);
    const double x = 0.5 / 32 * 4 * std::tan(22.5 * kPi / 180);  // half a pixel at distance 4
    const render::V3 P{x, -x, 1};
    const double d2 = P[0] * P[0] + P[1] * P[1] + 4;
    const double cos_l = 2 / std::sqrt(d2);
    EXPECT_NEAR(c[0], head_on({0.5, 0.5, 0.5}, 1, 0, 0, 4 / d2 * cos_l)[0], 2e-3);
    EXPECT_EQ(c[3], 1);
    // With a range of 2 the light no longer reaches the face.
    s.lights[0].range = 2;
    EXPECT_EQ(px(render_ok(s, view(64, 64)), 32, 32)[0], 0);
}

TEST(SceneRender, NearerSurfaceWinsWhateverTheOrder) {
    for (bool near_first : {true, false}) {
        Scene s = ortho_scene();
        Object near = object_of(one_primitive_model(quad(-1, -1, 1, 1, 1), {unlit({1, 0, 0, 1})}));
        Object far = object_of(one_primitive_model(quad(-1, -1, 1, 1, -1), {unlit({0, 0, 1, 1})}));
        if (near_first) s.objects = {near, far};
        else s.objects = {far, near};
        s.objects[1].id = s.objects[0].id + 1;
        const auto p = render_ok(s, view(20, 20));
        EXPECT_EQ(px(p, 10, 10), (std::array<float, 4>{1, 0, 0, 1})) << near_first;
    }
}

TEST(SceneRender, TranslucentFragmentsBlendBackToFront) {
    Scene s = ortho_scene();
    Object glass = object_of(one_primitive_model(quad(-1, -1, 1, 1, 1), {unlit({0, 1, 0, 0.5f})}));
    Object wall = object_of(one_primitive_model(quad(-1, -1, 1, 1, 0), {unlit({1, 0, 0, 1})}));
    Object hidden = object_of(one_primitive_model(quad(-1, -1, 0, 1, -1), {unlit({0, 0, 1, 0.5f})}));
    s.objects = {glass, wall, hidden};
    for (std::size_t i = 1; i < s.objects.size(); ++i) s.objects[i].id = s.objects[0].id + i;
    const auto p = render_ok(s, view(20, 20));
    // Green at half alpha over red; the blue fragment behind the wall changes nothing.
    EXPECT_EQ(px(p, 5, 10), (std::array<float, 4>{0.5f, 0.5f, 0, 1}));
    EXPECT_EQ(px(p, 15, 10), (std::array<float, 4>{0.5f, 0.5f, 0, 1}));

    // Object opacity makes an opaque material translucent too.
    Scene o = ortho_scene();
    o.objects.push_back(object_of(one_primitive_model(quad(-1, -1, 1, 1, 0), {unlit({1, 1, 1, 1})})));
    o.objects[0].opacity = 0.25f;
    EXPECT_EQ(px(render_ok(o, view(4, 4)), 2, 2), (std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.25f}));
}

TEST(SceneRender, BackFacesAndDoubleSided) {
    Scene s = ortho_scene();
    Primitive back = quad(-1, -1, 1, 1, 0);
    std::swap(back.indices[1], back.indices[2]);
    std::swap(back.indices[4], back.indices[5]);
    for (auto& n : back.normals) n = {0, 0, -1};
    Material m = unlit({1, 1, 1, 1});
    s.objects.push_back(object_of(one_primitive_model(back, {m})));
    EXPECT_EQ(px(render_ok(s, view(4, 4)), 2, 2)[3], 0);
    m.double_sided = true;
    s.objects[0].model = Shared<Model>(one_primitive_model(back, {m}));
    EXPECT_EQ(px(render_ok(s, view(4, 4)), 2, 2)[3], 1);
}

TEST(SceneRender, NearPlaneClipsTriangle) {
    // Camera at z 5 looking down −z with near 1: a quad reaching from z 0 to z 10 is cut at
    // z 4; the part in front of the near plane still draws.
    Scene s = ortho_scene();
    s.camera.near = 1;
    Primitive floor;
    floor.positions = {{-1, -0.5f, 0}, {1, -0.5f, 0}, {1, -0.5f, 10}, {-1, -0.5f, 10}};
    floor.normals.assign(4, {0, 1, 0});
    floor.indices = {0, 2, 1, 0, 3, 2};
    Material m = unlit({1, 1, 1, 1});
    m.double_sided = true;
    s.objects.push_back(object_of(one_primitive_model(floor, {m})));
    // Seen edge-on from an orthographic camera it covers nothing, so tilt it toward the camera.
    s.objects[0].rotation = {30, 0, 0};
    const auto r = render::render_scene(s, view(40, 40), {}, 0);
    ASSERT_TRUE(r) << r.error();
    int covered = 0;
    for (const auto& c : r->pixels) covered += c[3] > 0;
    EXPECT_GT(covered, 0);
    // The clip polygon of a triangle half behind the near plane has four corners.
    render::CameraFrame cam{{camera_projection::Orthographic{1, 1, 1, 100}}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<render::RasterVertex> tri(3);
    tri[0].v[render::kView + 2] = 0;
    tri[1].v[render::kView + 2] = 2;
    tri[1].v[render::kView] = 0.5;
    tri[2].v[render::kView + 2] = 2;
    tri[2].v[render::kView + 1] = 0.5;
    const auto poly = render::clip_to_frustum(tri, cam, view(10, 10));
    ASSERT_EQ(poly.size(), 4u);
    for (const auto& q : poly) EXPECT_GE(q.v[render::kView + 2], 1 - 1e-12);
}

TEST(SceneRender, TriangleBudget) {
    Scene s = ortho_scene();
    Primitive p = triangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0});  // faces away: culled, still counted
    p.indices.clear();
    for (int i = 0; i < 250'001; ++i) p.indices.insert(p.indices.end(), {0, 1, 2});
    s.objects.push_back(object_of(one_primitive_model(p)));
    const auto r = render::render_scene(s, view(4, 4), {}, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "SceneTriangles: at most 250000 rendered triangles");
    s.objects[0].visible = false;
    EXPECT_TRUE(render::render_scene(s, view(4, 4), {}, 0));
}

TEST(SceneRender, ImportedCameraAndLights) {
    Scene s;
    s.lights.clear();
    s.ambient = {0, 0, 0};
    Material m;
    m.base_color = {1, 1, 1, 1};
    m.metallic = 0;
    m.roughness = 1;
    Model model = one_primitive_model(quad(-1, -1, 1, 1, 0), {m});
    // A camera node at z 3 looking down −z, and a directional light shining along −z.
    ModelNode cam;
    cam.translation = {0, 0, 3};
    cam.camera = 0;
    cam.light = 0;
    model.cameras.push_back({"c", {camera_projection::Orthographic{1, 1, 0.1, 10}}});
    model.lights.push_back({"l", {model_light_kind::Directional{}}, {1, 1, 1}, 1, {}});
    model.nodes.push_back(cam);
    model.roots.push_back(1);
    ASSERT_TRUE(scene3d::add_model_object(s, model, "M"));
    ASSERT_TRUE(s.imported_camera);
    auto r = render::render_scene(s, view(10, 10), {}, 0);
    ASSERT_TRUE(r) << r.error();
    EXPECT_NEAR(px(*r, 5, 5)[0], head_on({1, 1, 1}, 1, 0, 0, 1)[0], 1e-6);
    // Hidden objects bring no lights, but their camera still serves.
    s.objects[0].visible = false;
    r = render::render_scene(s, view(10, 10), {}, 0);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(px(*r, 5, 5)[3], 0);
    // A camera node scaled to nothing is degenerate.
    s.objects[0].visible = true;
    Model flat = *s.objects[0].model;
    flat.nodes[1].scale = {0, 0, 0};
    s.objects[0].model = Shared<Model>(flat);
    EXPECT_EQ(render::render_scene(s, view(10, 10), {}, 0).error(), "SceneCamera: degenerate animated camera");
}

TEST(SceneRender, SameInputsSamePixels) {
    Scene s;
    Material m;
    m.metallic = 0;
    s.objects.push_back(object_of(one_primitive_model(scene3d_test::indexed_cube(), {m})));
    s.objects[0].rotation = {20, 30, 0};
    const auto a = render_ok(s, view(32, 32));
    const auto b = render_ok(s, view(32, 32));
    EXPECT_EQ(a.pixels, b.pixels);
    int covered = 0;
    for (const auto& c : a.pixels) covered += c[3] == 1;
    EXPECT_GT(covered, 50);
}

}  // namespace
}  // namespace tsr

namespace tsr {
namespace {

TEST(SceneRender, SkinnedVerticesFollowTheirJoint) {
    // A quad over x −1 … 0 bound wholly to a joint that sits at x + 1: it draws over x 0 … 1.
    Scene s = ortho_scene();
    Primitive p = quad(-1, -1, 0, 1, 0);
    p.joints.assign(4, {0, 0, 0, 0});
    p.weights.assign(4, {1, 0, 0, 0});
    Model m = scene3d_test::one_primitive_model(p, {scene3d_test::unlit({1, 1, 1, 1})});
    ModelNode joint;
    joint.translation = {1, 0, 0};
    m.nodes[0].skin = 0;
    m.nodes[0].children = {1};
    m.nodes.push_back(joint);
    m.skins.push_back({{1}, {geom::mat4_identity()}});
    Object o;
    o.model = Shared<Model>(m);
    s.objects.push_back(o);
    const auto r = render::render_scene(s, view(20, 20), {}, 0);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->pixels[10 * 20 + 15][3], 1);
    EXPECT_EQ(r->pixels[10 * 20 + 5][3], 0);
}

}  // namespace
}  // namespace tsr
