// Whole-document RGBA8 images for exports: precision refusal, size rules, background, frames.
#include "compositor/scene_pixels.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support.h"

namespace tsr::compositor {
namespace {

using raster::Rgba8;

TEST(SceneImages, RefuseNativePrecision) {
    Document doc = test::empty_document(2, 2);
    Layer deep = test::solid_raster_layer("deep", 2, 2, {1, 2, 3, 255});
    deep.kind.raster()->pixels.native = NativePixels{};
    doc.layers.push_back(deep);
    EXPECT_EQ(render_scene_pixels(doc, {1, 2, 2}).error(), kPrecisionRefusal);
    EXPECT_EQ(render_frame_rgba8(doc, false, {}, 1, 0).error(), kPrecisionRefusal);
    Document wide = test::empty_document(2, 2);
    wide.color.depth = SampleDepth::U16;
    EXPECT_EQ(render_scene_pixels(wide, {1, 2, 2}).error(), kPrecisionRefusal);
}

TEST(SceneImages, OutputPixelLimitOnlyWithNestedContent) {
    Document doc = test::empty_document(5000, 4000);
    doc.transparent = true;
    auto plain = render_scene_pixels(doc, {1, 5000, 4000});
    ASSERT_TRUE(plain) << plain.error();
    doc.motion.compositions.push_back(Composition{});
    EXPECT_EQ(render_scene_pixels(doc, {1, 5000, 4000}).error(), "ScenePixels: at most 16 million output pixels");
}

TEST(SceneImages, BackgroundLayersAndScale) {
    Document doc = test::empty_document(4, 2);
    doc.layers.push_back(test::solid_raster_layer("half", 2, 2, {0, 0, 255, 255}));
    auto image = render_scene_pixels(doc, {2, 8, 4});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(1, 1), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(image->pixel(6, 1), (Rgba8{255, 255, 255, 255}));
    doc.transparent = true;
    auto clear = render_scene_pixels(doc, {2, 8, 4});
    EXPECT_EQ(clear->pixel(6, 1), (Rgba8{}));
}

TEST(SceneImages, FrameScaleRulesAndCancellation) {
    struct Case {
        float doc_w, doc_h, scale;
        std::uint32_t w, h;
    };
    for (const Case c : {Case{1, 1, 20, 8, 8}, Case{10, 10, 0.01f, 1, 1}, Case{3, 2, NAN, 3, 2}, Case{0.2f, 0.2f, 1, 1, 1}}) {
        Document doc = test::empty_document(c.doc_w, c.doc_h);
        auto frame = render_frame_rgba8(doc, false, {}, c.scale, NAN);
        ASSERT_TRUE(frame) << frame.error();
        EXPECT_EQ(frame->width(), c.w);
        EXPECT_EQ(frame->height(), c.h);
    }
    Document empty = test::empty_document(2, 2);
    empty.transparent = true;
    EXPECT_EQ(render_frame_rgba8(empty, false, {}, 1, 0)->pixel(1, 1), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(render_frame_rgba8(empty, true, {}, 1, 0)->pixel(1, 1), (Rgba8{}));
    int calls = 0;
    auto cancel_second = [&] { return ++calls < 2; };
    EXPECT_EQ(render_frame_rgba8(empty, true, cancel_second, 1, 0).error(), "Cancelled: render cancelled");
    EXPECT_EQ(render_frame_rgba8(empty, true, [] { return false; }, 1, 0).error(), "Cancelled: render cancelled");
}

}  // namespace
}  // namespace tsr::compositor
