#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "scene3d/model/geom.h"
#include "scene3d/model/posing.h"

namespace tsr {
namespace {

model::Channel linear_translation() {
    model::Channel c;
    c.node = 0;
    c.path = ChannelPath::Translation;
    c.interp = Interpolation::Linear;
    c.times = {0, 1};
    c.values = {0, 0, 0, 10, 0, 0};
    return c;
}

TEST(Posing, SlerpOfOppositeSigns) {
    const auto q = model::slerp({0, 0, 0, 1}, {0, 0, 0, -1}, 0.5);
    EXPECT_NEAR(q[3], 1, 1e-12);
    EXPECT_NEAR(q[0] + q[1] + q[2], 0, 1e-12);
    // A quarter turn about z halfway: an eighth turn.
    const double s = std::sqrt(0.5);
    const auto h = model::slerp({0, 0, 0, 1}, {0, 0, s, s}, 0.5);
    EXPECT_NEAR(h[2], std::sin(M_PI / 8), 1e-12);
    EXPECT_NEAR(h[3], std::cos(M_PI / 8), 1e-12);
}

TEST(Posing, LinearSamplingHoldsEnds) {
    const auto c = linear_translation();
    struct {
        double t, x;
    } cases[] = {{0.25, 2.5}, {-1, 0}, {5, 10}, {1, 10}};
    for (const auto& k : cases) {
        const auto v = model::sample_channel(c, k.t);
        ASSERT_TRUE(v);
        EXPECT_NEAR((*v)[0], k.x, 1e-6) << k.t;
    }
    EXPECT_FALSE(model::sample_channel(c, std::nan("")));
    auto short_values = c;
    short_values.values.pop_back();
    EXPECT_FALSE(model::sample_channel(short_values, 0.5));
}

TEST(Posing, StepAndCubicSampling) {
    auto step = linear_translation();
    step.interp = Interpolation::Step;
    EXPECT_EQ((*model::sample_channel(step, 0.9))[0], 0);
    model::Channel cubic;
    cubic.path = ChannelPath::Translation;
    cubic.interp = Interpolation::CubicSpline;
    cubic.times = {0, 1};
    // Per key: in-tangent, value, out-tangent.
    cubic.values = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_NEAR((*model::sample_channel(cubic, 0.5))[0], 0.5, 1e-12);
    EXPECT_NEAR((*model::sample_channel(cubic, 0.25))[0], 0.15625, 1e-12);
}

TEST(Posing, MatrixNodeIgnoresAnimation) {
    Model m = scene3d_test::triangle_model();
    Matrix4 fixed = geom::mat4_identity();
    fixed[1][3] = 3;
    m.nodes[0].matrix = fixed;
    m.animations.push_back({"a", {linear_translation()}});
    const auto local = model::local_matrices(m, {0, 0.5});
    EXPECT_EQ(local[0], fixed);
    m.nodes[0].matrix.reset();
    EXPECT_NEAR(model::local_matrices(m, {0, 0.5})[0][0][3], 5, 1e-9);
    // An animation index beyond the list is the rest pose.
    EXPECT_EQ(model::local_matrices(m, {7, 0.5})[0][0][3], 0);
}

TEST(Posing, HierarchyInstancesAndAttachments) {
    Model m = scene3d_test::triangle_model();
    // Node 1: child of 0, moved by (0, 0, 2), draws the mesh again and carries a light.
    ModelNode child;
    child.translation = {0, 0, 2};
    child.mesh = 0;
    child.light = 0;
    m.nodes[0].translation = {1, 0, 0};
    m.nodes[0].children = {1};
    m.nodes.push_back(child);
    // Node 2 is unreachable from the roots.
    ModelNode loose;
    loose.mesh = 0;
    loose.light = 0;
    m.nodes.push_back(loose);
    m.lights.push_back({"l", {model_light_kind::Point{}}, {1, 1, 1}, 1, {}});

    const auto world = model::world_matrices(m, model::local_matrices(m, {}));
    EXPECT_EQ(world[1][0][3], 1);
    EXPECT_EQ(world[1][2][3], 2);
    EXPECT_EQ(world[2], geom::mat4_identity());

    const auto inst = model::mesh_instances(m, {});
    ASSERT_EQ(inst.size(), 2u);
    EXPECT_EQ(inst[0].matrix[2][3], 0);
    EXPECT_EQ(inst[1].matrix[2][3], 2);

    const auto lights = model::attachment_nodes(m, model::AttachmentKind::Light, {});
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].node, 1u);
    EXPECT_TRUE(model::attachment_nodes(m, model::AttachmentKind::Camera, {}).empty());

    const auto box = model::bounds(m);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->min, (std::array<double, 3>{1, 0, 0}));
    EXPECT_EQ(box->max, (std::array<double, 3>{2, 1, 2}));
}

TEST(Posing, SkinnedBounds) {
    Model m = scene3d_test::triangle_model();
    auto& p = m.meshes[0].primitives[0];
    p.joints.assign(3, {0, 0, 0, 0});
    // The first vertex has no weight at all and keeps its model-space position.
    p.weights = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    ModelNode joint;
    joint.translation = {0, 5, 0};
    m.nodes[0].children = {1};
    m.nodes[0].skin = 0;
    m.nodes.push_back(joint);
    m.skins.push_back({{1}, {geom::mat4_identity()}});
    const auto box = model::bounds(m);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->min[1], 0);  // vertex 0 stays at y 0
    EXPECT_EQ(box->max[1], 6);  // vertex 2 moves from 1 to 6
    EXPECT_FALSE(model::bounds(Model{}));
}

}  // namespace
}  // namespace tsr
