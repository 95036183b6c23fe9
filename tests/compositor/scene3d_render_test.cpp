// Documents holding a 3D scene render it over their layers.
#include <gtest/gtest.h>

#include "compositor/scene_pixels.h"
#include "scene3d/primitives.h"
#include "scene3d/scene.h"
#include "support.h"

namespace tsr::compositor {
namespace {

// A 40 × 20 transparent document whose scene shows an unlit red plane filling the left half.
Document scene_document() {
    Document doc = test::empty_document(40, 20);
    doc.transparent = true;
    Scene scene;
    Material red;
    red.base_color = {1, 0, 0, 1};
    red.unlit = true;
    scene3d::ShapeParams plane;
    plane.size = {2, 2, 0};
    EXPECT_TRUE(scene3d::add_model_object(scene, scene3d::primitive_model(scene3d::ShapeKind::Plane, plane, red), "P"));
    // The plane fills x −1 … 1; the view sees x −2 … 2, so the plane covers the middle half.
    scene.camera = Camera{};
    scene.camera.projection.v = projection::Orthographic{2};
    doc.motion.scene3d = scene;
    return doc;
}

TEST(Scene3dRender, ExportShowsTheScene) {
    const Document doc = scene_document();
    const auto image = render_document_rgba8(doc, 2);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width(), 80u);
    EXPECT_EQ(image->pixel(40, 20), (raster::Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(image->pixel(21, 20), (raster::Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(image->pixel(18, 20), (raster::Rgba8{0, 0, 0, 0}));
    EXPECT_EQ(image->pixel(61, 20), (raster::Rgba8{0, 0, 0, 0}));
}

TEST(Scene3dRender, SceneErrorsReachTheCaller) {
    Document doc = scene_document();
    doc.motion.scene3d->camera.near = -1;
    const auto image = render_document_rgba8(doc, 1);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), "SceneCamera: invalid camera or clipping range");
}

}  // namespace
}  // namespace tsr::compositor
