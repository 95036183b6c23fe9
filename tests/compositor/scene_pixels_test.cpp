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

TEST(SceneImages, FramesCheckTheMotionFirst) {
    Document doc = test::empty_document(2, 2);
    Layer deep = test::solid_raster_layer("deep", 2, 2, {1, 2, 3, 255});
    deep.kind.raster()->pixels.native = NativePixels{};
    doc.layers.push_back(deep);
    doc.motion.fps = 0;
    bool asked = false;
    auto frame = render_frame_rgba8(doc, false, [&] { return asked = true; }, 1, 0);
    EXPECT_EQ(frame.error(), "MotionRange: invalid duration or frame rate");
    EXPECT_FALSE(asked);
    doc.motion.fps = 30;
    EXPECT_EQ(render_frame_rgba8(doc, false, {}, 1, 0).error(), kPrecisionRefusal);
}

TEST(ExportScenes, ScaleAndSizeRules) {
    EXPECT_EQ(clamp_export_scale(0), 1u);
    EXPECT_EQ(clamp_export_scale(3), 3u);
    EXPECT_EQ(clamp_export_scale(12), 8u);
    EXPECT_EQ(export_size(test::empty_document(0.2f, 0.2f), 1), (ExportSize{1, 1}));
    EXPECT_EQ(export_size(test::empty_document(10, 5.4f), 12), (ExportSize{80, 43}));
    EXPECT_EQ(export_size(test::empty_document(NAN, 1e12f), 1), (ExportSize{0, 4294967295u}));

    Document doc = test::empty_document(3, 2);
    doc.layers.push_back(test::solid_raster_layer("red", 3, 2, {255, 0, 0, 255}));
    auto zero = render_document_rgba8(doc, 0);
    ASSERT_TRUE(zero) << zero.error();
    EXPECT_EQ(zero->width(), 3u);
    EXPECT_EQ(zero->height(), 2u);
    auto big = render_document_rgba8(doc, 12);
    ASSERT_TRUE(big) << big.error();
    EXPECT_EQ(big->width(), 24u);
    EXPECT_EQ(big->pixel(12, 8), (Rgba8{255, 0, 0, 255}));
}

TEST(ExportScenes, CollectRefusesNativePrecisionAnywhereInTheTree) {
    Document plain = test::empty_document(2, 2);
    Document inner = test::empty_document(2, 2);
    Composition c;
    c.document = Box<Document>(inner);
    plain.motion.compositions.push_back(c);
    auto list = collect_rgba8_scene(plain);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->size(), 2u);

    Document masked = test::empty_document(2, 2);
    Layer layer = test::solid_raster_layer("l", 2, 2, {1, 2, 3, 255});
    layer.mask = layer.kind.raster()->pixels;
    layer.mask->native = NativePixels{};
    masked.layers.push_back(layer);
    EXPECT_EQ(collect_rgba8_scene(masked).error(), kPrecisionRefusal);

    // The refusal reaches into nested compositions and colour settings.
    Document outer = test::empty_document(2, 2);
    Document wide = test::empty_document(2, 2);
    wide.color.depth = SampleDepth::F32;
    Composition w;
    w.document = Box<Document>(wide);
    outer.motion.compositions.push_back(w);
    EXPECT_EQ(collect_rgba8_scene(outer).error(), kPrecisionRefusal);
    Document cmyk = test::empty_document(2, 2);
    cmyk.color.model = ColorModel::Cmyk;
    EXPECT_EQ(collect_rgba8_scene(cmyk).error(), kPrecisionRefusal);

    Document deep = test::empty_document(2, 2);
    for (int i = 0; i < 9; ++i) {
        Document up = test::empty_document(2, 2);
        Composition k;
        k.document = Box<Document>(deep);
        up.motion.compositions = {k};
        deep = up;
    }
    EXPECT_EQ(collect_rgba8_scene(deep).error(), "CompositionDepth: at most eight nested compositions");
}

TEST(ExportScenes, WhiteBackgroundFollowsArtboards) {
    auto target = test::transparent_pixmap(40, 20);
    Document clear = test::empty_document(40, 20);
    clear.transparent = true;
    paint_export_background(target, clear, 1);
    for (auto b : target.data()) ASSERT_EQ(b, 0);

    Document page = test::empty_document(40, 20);
    paint_export_background(target, page, 1);
    EXPECT_EQ(target.pixel(39, 19), (Rgba8{255, 255, 255, 255}));

    auto boards_target = test::transparent_pixmap(40, 20);
    Document boards = test::empty_document(40, 20);
    boards.artboards.push_back(Artboard{.origin = {2, 2}, .size = {8, 8}, .rotation = 0.7853982f});
    boards.artboards.push_back(Artboard{.origin = {22, 4}, .size = {12, 6}, .rotation = 0.2f});
    paint_export_background(boards_target, boards, 1);
    EXPECT_EQ(boards_target.pixel(6, 6), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(boards_target.pixel(28, 7), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(boards_target.pixel(2, 2), (Rgba8{})) << "the rotated corner leaves the box corner bare";
    EXPECT_EQ(boards_target.pixel(15, 15), (Rgba8{}));
}

}  // namespace
}  // namespace tsr::compositor
