// Object centres through layout frames, shape boxes and the extent of a document's artwork.
#include "document/placement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "document/document.h"

namespace tsr {
namespace {

constexpr float kQuarter = static_cast<float>(M_PI / 2);

Shape rect(float x, float y, float w, float h, float rotation = 0) {
    Shape s = Shape::create(Geom{geom::Rect{{x, y}, {w, h}, 0}}, Style{});
    s.rotation = rotation;
    return s;
}

Shape frame(float x, float y, float w, float h, float rotation = 0) {
    Shape s = rect(x, y, w, h, rotation);
    s.layout.frame = true;
    return s;
}

Document with_layer(std::vector<Shape> shapes, float w = 100, float h = 80) {
    Document doc;
    doc.width = w;
    doc.height = h;
    Layer layer = Layer::with_name("Shapes");
    layer.kind.vector()->shapes = std::move(shapes);
    doc.layers.push_back(std::move(layer));
    return doc;
}

// Turned a quarter clockwise on screen about c.
Pt quarter_about(Pt p, Pt c) { return {c.x - (p.y - c.y), c.y + (p.x - c.x)}; }

void expect_pt(std::optional<Pt> got, Pt want, const char* what) {
    ASSERT_TRUE(got) << what;
    EXPECT_NEAR(got->x, want.x, 1e-3) << what;
    EXPECT_NEAR(got->y, want.y, 1e-3) << what;
}

TEST(ObjectCentreInFrames, TurnsWithEachFrameAroundIt) {
    // Three frames, each rotated a quarter about its own centre, the inner ones nested.
    Shape outer = frame(0, 0, 100, 100, kQuarter);
    Shape middle = frame(10, 20, 40, 30, kQuarter);
    Shape inner = frame(30, 30, 10, 40, kQuarter);
    Shape object = rect(32, 40, 4, 6);
    middle.layout.parent = outer.id;
    inner.layout.parent = middle.id;
    object.layout.parent = inner.id;
    const std::uint64_t id = object.id;
    const Document doc = with_layer({outer, middle, inner, object});

    Pt want{34, 43};
    want = quarter_about(want, {35, 50});
    want = quarter_about(want, {30, 35});
    want = quarter_about(want, {50, 50});
    expect_pt(geom::object_centre_in_frames(doc, 0, id), want, "three frames deep");
    expect_pt(geom::object_centre_in_frames(doc, 0, outer.id), {50, 50}, "no parent: its own centre");
}

TEST(ObjectCentreInFrames, NothingWithoutAnAnswer) {
    Shape child = rect(0, 0, 2, 2);
    child.layout.parent = 999'999'999;
    Shape a = frame(0, 0, 10, 10), b = frame(0, 0, 10, 10);
    a.layout.parent = b.id;
    b.layout.parent = a.id;
    const Document doc = with_layer({child, a, b});
    EXPECT_FALSE(geom::object_centre_in_frames(doc, 0, child.id)) << "missing parent";
    EXPECT_FALSE(geom::object_centre_in_frames(doc, 0, a.id)) << "loop";
    EXPECT_FALSE(geom::object_centre_in_frames(doc, 0, 12345)) << "no such object";
    EXPECT_FALSE(geom::object_centre_in_frames(doc, 1, child.id)) << "no such layer";

    Document pixels = doc;
    auto raster = Layer::new_blank_raster("Pixels", 2, 2);
    ASSERT_TRUE(raster);
    pixels.layers[0] = std::move(*raster);
    EXPECT_FALSE(geom::object_centre_in_frames(pixels, 0, child.id)) << "raster layer";
}

TEST(ObjectCentreInFrames, AtMostSixtyThreeParents) {
    for (const int depth : {63, 64}) {
        std::vector<Shape> shapes{rect(0, 0, 2, 2)};
        for (int i = 0; i < depth; ++i) {
            shapes.push_back(frame(0, 0, 10, 10));
            shapes[shapes.size() - 2].layout.parent = shapes.back().id;
        }
        const std::uint64_t id = shapes.front().id;
        const Document doc = with_layer(std::move(shapes));
        EXPECT_EQ(geom::object_centre_in_frames(doc, 0, id).has_value(), depth == 63) << depth << " parents";
    }
}

TEST(ShapeBounds, RotationTurnsTheOutline) {
    EXPECT_EQ(rect(1, 2, 10, 4).bounds(), (Bounds{{1, 2}, {11, 6}}));
    EXPECT_EQ(rect(1, 2, 10, 4, 0.00001f).bounds(), (Bounds{{1, 2}, {11, 6}}));
    const Bounds turned = rect(0, 0, 10, 4, kQuarter).bounds();
    EXPECT_NEAR(turned.min.x, 3, 1e-4);
    EXPECT_NEAR(turned.min.y, -3, 1e-4);
    EXPECT_NEAR(turned.max.x, 7, 1e-4);
    EXPECT_NEAR(turned.max.y, 7, 1e-4);
}

TEST(PlacedItemsBounds, ArtboardsAndVisibleFrames) {
    Document plain = with_layer({rect(-50, -50, 400, 400)}, 120, 90);
    EXPECT_EQ(jobs::placed_items_bounds(plain), (Bounds{{0, 0}, {120, 90}})) << "ordinary objects never count";

    Document doc = with_layer({frame(-20, 10, 10, 10), rect(500, 500, 10, 10)});
    doc.artboards.push_back(Artboard{1, "A", {0, 0}, {100, 50}, 0});
    doc.artboards.push_back(Artboard{2, "B", {200, 0}, {20, 40}, kQuarter});
    // B turned a quarter about (210, 20) spans (190, 10) to (230, 30).
    const Bounds b = jobs::placed_items_bounds(doc);
    EXPECT_NEAR(b.min.x, -20, 1e-4);
    EXPECT_NEAR(b.min.y, 0, 1e-4);
    EXPECT_NEAR(b.max.x, 230, 1e-4);
    EXPECT_NEAR(b.max.y, 50, 1e-4);

    Document hidden_frame = doc;
    hidden_frame.layers[0].kind.vector()->shapes[0].visible = false;
    EXPECT_NEAR(jobs::placed_items_bounds(hidden_frame).min.x, 0, 1e-4);
    Document hidden_layer = doc;
    hidden_layer.layers[0].visible = false;
    EXPECT_NEAR(jobs::placed_items_bounds(hidden_layer).min.x, 0, 1e-4);
}

}  // namespace
}  // namespace tsr
