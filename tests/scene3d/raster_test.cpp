#include <gtest/gtest.h>

#include <map>

#include "fixtures.h"
#include "scene3d/render/raster.h"

namespace tsr {
namespace {

using render::RasterVertex;

// An orthographic frame whose view units are output pixels: view x = X − w/2, y = h/2 − Y.
struct Flat {
    std::uint32_t w = 8, h = 8;
    render::SceneView view;
    render::CameraFrame camera;
    Material material = scene3d_test::unlit({1, 1, 1, 0.5f});  // translucent: every centre is a fragment
    std::vector<Shared<Texture>> textures;
    std::array<double, 3> ambient{0, 0, 0};
    std::vector<Light> lights;
    render::KeepGoing keep_going = [] { return true; };

    Flat() {
        view.view_width = w;
        view.view_height = h;
        view.width = w;
        view.height = h;
        camera.projection.v = camera_projection::Orthographic{w / 2.0, h / 2.0, 0, 100};
        camera.right = {1, 0, 0};
        camera.up = {0, 1, 0};
        camera.forward = {0, 0, 1};
    }
    RasterVertex at(double x, double y, double depth = 1) const {
        RasterVertex q;
        q.v[render::kView] = x - w / 2.0;
        q.v[render::kView + 1] = h / 2.0 - y;
        q.v[render::kView + 2] = depth;
        q.v[render::kNormal + 2] = 1;
        return q;
    }
    render::TriangleInputs inputs() const {
        return {view, camera, material, 1, textures, ambient, lights, keep_going};
    }
};

using Pt = std::array<double, 2>;

// How often each pixel was covered by the given triangles.
std::map<std::uint64_t, int> coverage(const Flat& f, const std::vector<std::array<Pt, 3>>& tris) {
    render::RenderTarget target(f.w, f.h);
    for (const auto& t : tris) {
        auto ok = render::rasterize_triangle(target, f.at(t[0][0], t[0][1]), f.at(t[1][0], t[1][1]),
                                             f.at(t[2][0], t[2][1]), f.inputs());
        EXPECT_TRUE(ok) << ok.error();
    }
    std::map<std::uint64_t, int> count;
    for (const auto& frag : target.fragments) ++count[frag.pixel];
    return count;
}

TEST(TriangleRaster, SharedEdgesThroughCentresCoverOnce) {
    Flat f;
    // A square with corners on pixel centres, split three ways: by its diagonal, by a vertical
    // line and by a horizontal line, each running through pixel centres.
    const std::vector<std::vector<std::array<Pt, 3>>> splits = {
        {{{{1.5, 1.5}, {5.5, 1.5}, {5.5, 5.5}}}, {{{1.5, 1.5}, {5.5, 5.5}, {1.5, 5.5}}}},
        {{{{1.5, 1.5}, {3.5, 1.5}, {3.5, 5.5}}},
         {{{1.5, 1.5}, {3.5, 5.5}, {1.5, 5.5}}},
         {{{3.5, 1.5}, {5.5, 1.5}, {5.5, 5.5}}},
         {{{3.5, 1.5}, {5.5, 5.5}, {3.5, 5.5}}}},
        {{{{1.5, 1.5}, {5.5, 1.5}, {5.5, 3.5}}},
         {{{1.5, 1.5}, {5.5, 3.5}, {1.5, 3.5}}},
         {{{1.5, 3.5}, {5.5, 3.5}, {5.5, 5.5}}},
         {{{1.5, 3.5}, {5.5, 5.5}, {1.5, 5.5}}}},
    };
    for (std::size_t s = 0; s < splits.size(); ++s) {
        const auto count = coverage(f, splits[s]);
        for (const auto& [pixel, n] : count) EXPECT_EQ(n, 1) << "split " << s << " pixel " << pixel;
        // Centres strictly inside the square are covered, including those on the shared lines.
        for (std::uint64_t y = 2; y <= 4; ++y)
            for (std::uint64_t x = 2; x <= 4; ++x) EXPECT_EQ(count.count(y * f.w + x), 1u) << s << ":" << x << "," << y;
        // The square's own edges follow the top-left rule: top and left in, bottom and right out.
        EXPECT_EQ(count.count(1 * f.w + 3), 1u) << s;
        EXPECT_EQ(count.count(3 * f.w + 1), 1u) << s;
        EXPECT_EQ(count.count(5 * f.w + 3), 0u) << s;
        EXPECT_EQ(count.count(3 * f.w + 5), 0u) << s;
    }
    // The winding does not matter.
    const auto ccw = coverage(f, {{{{1.5, 1.5}, {5.5, 5.5}, {5.5, 1.5}}}});
    const auto cw = coverage(f, {{{{1.5, 1.5}, {5.5, 1.5}, {5.5, 5.5}}}});
    EXPECT_EQ(ccw, cw);
}

TEST(TriangleRaster, DegenerateBudgetAndCancel) {
    Flat f;
    EXPECT_TRUE(coverage(f, {{{{0, 0}, {4, 4}, {8, 8}}}}).empty());
    render::RenderTarget target(f.w, f.h);
    target.samples_left = 10;
    auto r = render::rasterize_triangle(target, f.at(0, 0), f.at(8, 0), f.at(0, 8), f.inputs());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "SceneWork: triangle sample budget exhausted");
    f.keep_going = [] { return false; };
    render::RenderTarget fresh(f.w, f.h);
    r = render::rasterize_triangle(fresh, f.at(0, 0), f.at(8, 0), f.at(0, 8), f.inputs());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cancelled: render cancelled");
}

TEST(TriangleRaster, MaskAndBlendModes) {
    Flat f;
    auto run = [&](AlphaMode mode, float alpha, float opacity) {
        f.material = scene3d_test::unlit({1, 1, 1, alpha});
        f.material.alpha_mode = mode;
        render::RenderTarget target(f.w, f.h);
        render::TriangleInputs in = f.inputs();
        in.opacity = opacity;
        EXPECT_TRUE(render::rasterize_triangle(target, f.at(0, 0), f.at(8, 0), f.at(0, 8), in));
        return std::pair{target.color[0], target.fragments.size()};
    };
    EXPECT_EQ(run(AlphaMode::Mask, 0.49f, 1).first[3], 0);
    EXPECT_EQ(run(AlphaMode::Mask, 0.49f, 1).second, 0u);
    EXPECT_EQ(run(AlphaMode::Mask, 0.5f, 1).first, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_GT(run(AlphaMode::Blend, 0.5f, 1).second, 0u);
    EXPECT_EQ(run(AlphaMode::Blend, 0.5f, 1).first[3], 0);
    EXPECT_GT(run(AlphaMode::Opaque, 1, 0.5f).second, 0u);
}

TEST(TriangleRaster, SpotConeEdgeIsHardWhenAnglesMeet) {
    Flat f;
    f.material = Material{};
    f.material.metallic = 0;
    f.material.roughness = 1;
    f.material.base_color = {1, 1, 1, 1};
    // A spot 2 units in front of the surface, pointing at it, cone half-angle 45°: it lights the
    // disc of radius 2 around the centre.
    Light spot{LightKind{light_kind::Spot{0.7853981633974483, 0.7853981633974483}}, {0, 0, 2}, {0, 0, -1}, {1, 1, 1},
               1, {}};
    f.lights = {spot};
    render::RenderTarget target(f.w, f.h);
    auto q0 = f.at(0, 0), q1 = f.at(8, 0), q2 = f.at(0, 8), q3 = f.at(8, 8);
    // World positions equal view positions here.
    for (auto* q : {&q0, &q1, &q2, &q3})
        for (int k = 0; k < 3; ++k) q->v[render::kWorld + k] = k < 2 ? q->v[render::kView + k] : 0;
    ASSERT_TRUE(render::rasterize_triangle(target, q0, q1, q2, f.inputs()));
    ASSERT_TRUE(render::rasterize_triangle(target, q1, q3, q2, f.inputs()));
    // Pixel (4, 4) sits at (0.5, −0.5): inside the cone. Pixel (0, 0) at (−3.5, 3.5): outside.
    EXPECT_GT(target.color[4 * f.w + 4][0], 0);
    EXPECT_EQ(target.color[0][0], 0);
    EXPECT_EQ(target.color[0][3], 1);
}

TEST(TextureSampling, WrapModes) {
    const std::int64_t mirror_in[] = {-1, 3, 4, 5, 6};
    const std::uint64_t mirror_out[] = {0, 2, 1, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(render::wrap_index(mirror_in[i], 3, TextureWrap::Mirror), mirror_out[i]);
    EXPECT_EQ(render::wrap_index(-1, 3, TextureWrap::Repeat), 2u);
    EXPECT_EQ(render::wrap_index(7, 3, TextureWrap::Repeat), 1u);
    EXPECT_EQ(render::wrap_index(-5, 3, TextureWrap::Clamp), 0u);
    EXPECT_EQ(render::wrap_index(9, 3, TextureWrap::Clamp), 2u);
}

TEST(TextureSampling, TexelCentresAndDecoding) {
    Texture t;
    t.width = 2;
    t.height = 1;
    t.data = {{0, 0.5f, 1, 1}, {1, 1, 1, 0}};
    t.wrap = {TextureWrap::Clamp, TextureWrap::Clamp};
    auto c = render::sample_texture(t, false, 0.25, 0.5);
    EXPECT_DOUBLE_EQ(c[1], 0.5);
    c = render::sample_texture(t, false, 0.5, 0.5);  // halfway between the two centres
    EXPECT_DOUBLE_EQ(c[0], 0.5);
    EXPECT_DOUBLE_EQ(c[3], 0.5);
    c = render::sample_texture(t, true, 0.25, 0.5);
    EXPECT_NEAR(c[1], 0.21404114, 1e-8);  // sRGB 0.5 in linear light
    EXPECT_DOUBLE_EQ(c[3], 1);            // alpha is never decoded
}

}  // namespace
}  // namespace tsr
