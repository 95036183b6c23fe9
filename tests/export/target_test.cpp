#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "document/document.h"
#include "export/target.h"

using namespace tsr;
using export_::target::SelectionEntry;

namespace {

Document page() { return Document::create("Doc", false, 2, false, 400, 300, 72, false); }

Shape rect(float x, float y, float w, float h) {
    Style style;
    style.fill.v = Rgba{200, 10, 10, 255};
    return Shape::create(Geom{geom::Rect{{x, y}, {w, h}, 0}}, style);
}

Stroke stroke(float width, StrokeAlignment alignment) {
    Stroke s;
    s.width = width;
    s.alignment = alignment;
    s.color = Rgba{0, 0, 0, 255};
    return s;
}

FilterStack blur(float deviation) {
    FilterStack stack;
    stack.items.push_back(Fx{Fx::Blur{deviation}});
    return stack;
}

// The document with the shapes in layer 1, and the result of selecting `picks` of them.
std::expected<Document, std::string> export_of(std::vector<Shape> shapes, std::vector<std::size_t> picks) {
    Document doc = page();
    std::vector<SelectionEntry> entries;
    for (std::size_t i : picks) entries.push_back({1, shapes[i].id});
    doc.layers[1].kind.vector()->shapes = std::move(shapes);
    return export_::target::selection_document(doc, entries);
}

void expect_size(const std::expected<Document, std::string>& out, float w, float h, const char* what) {
    ASSERT_TRUE(out.has_value()) << what << ": " << out.error();
    EXPECT_NEAR(out->width, w, 1e-3) << what;
    EXPECT_NEAR(out->height, h, 1e-3) << what;
}

}  // namespace

TEST(SelectionDocument, StrokesAndEffectsWidenTheCrop) {
    struct Case {
        const char* name;
        Shape shape;
        float w, h;
    };
    auto with_stroke = [](Shape s, Stroke st) {
        s.style.stroke = st;
        return s;
    };
    Stroke dashed = stroke(6, StrokeAlignment::Center);
    dashed.dash = std::array<float, 2>{1, 9};
    Shape blurred = rect(10, 20, 30, 40);
    blurred.filters = blur(5);
    Shape line = Shape::create(Geom{geom::Line{{10, 20}, {40, 20}}}, Style{});
    const std::vector<Case> cases = {
        {"plain", rect(10, 20, 30, 40), 30, 40},
        {"inside stroke", with_stroke(rect(10, 20, 30, 40), stroke(50, StrokeAlignment::Inside)), 30, 40},
        {"outside stroke", with_stroke(rect(10, 20, 30, 40), stroke(6, StrokeAlignment::Outside)), 42, 52},
        {"centred stroke", with_stroke(rect(10, 20, 30, 40), stroke(6, StrokeAlignment::Center)), 36, 46},
        {"dashed stroke", with_stroke(rect(10, 20, 30, 40), dashed), 36, 46},
        {"line, outside", with_stroke(line, stroke(4, StrokeAlignment::Outside)), 30, 4},
        {"line, inside", with_stroke(line, stroke(4, StrokeAlignment::Inside)), 30, 4},
        {"blur 5", blurred, 30 + 56, 40 + 56},
    };
    for (const Case& c : cases) expect_size(export_of({c.shape}, {0}), c.w, c.h, c.name);
}

TEST(SelectionDocument, ResultIsCroppedTransparentWithOneArtboard) {
    Document doc = page();
    doc.layers[1].kind.vector()->shapes = {rect(10, 20, 30, 40), rect(200, 200, 10, 10)};
    const Document before = doc;
    const SelectionEntry pick{1, doc.layers[1].kind.vector()->shapes[0].id};
    auto out = export_::target::selection_document(doc, std::vector<SelectionEntry>{pick, pick});
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_TRUE(doc == before);
    EXPECT_TRUE(out->transparent);
    ASSERT_EQ(out->layers.size(), 1u);
    const auto& shapes = out->layers[0].kind.vector()->shapes;
    ASSERT_EQ(shapes.size(), 1u);
    const auto& r = std::get<geom::Rect>(shapes[0].geom.kind);
    EXPECT_EQ(r.origin, (Pt{0, 0}));
    ASSERT_EQ(out->artboards.size(), 1u);
    EXPECT_EQ(out->artboards[0].name, "Artboard 1");
    EXPECT_EQ(out->artboards[0].origin, (Pt{0, 0}));
    EXPECT_EQ(out->artboards[0].size, (Pt{30, 40}));
    EXPECT_NE(out->artboards[0].id, 0u);
    auto again = export_::target::selection_document(doc, std::vector<SelectionEntry>{pick});
    EXPECT_NE(again->artboards[0].id, out->artboards[0].id);
}

TEST(SelectionDocument, FramesBringTheirContentAndChildrenKeepBareFrames) {
    Shape frame = rect(0, 0, 100, 100);
    frame.layout.frame = true;
    frame.filters = blur(5);
    Shape child = rect(10, 10, 20, 20);
    child.layout.parent = frame.id;
    Shape other = rect(300, 200, 5, 5);

    auto whole = export_of({frame, child, other}, {0});
    expect_size(whole, 100 + 56, 100 + 56, "frame");
    const auto& kept = whole->layers[0].kind.vector()->shapes;
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].id, child.id);
    EXPECT_EQ(kept[1].style.fill, child.style.fill);

    // The frame stays around a selected child, unpainted, and its effects still widen the crop.
    Shape stroked_frame = frame;
    stroked_frame.style.stroke = stroke(3, StrokeAlignment::Center);
    auto inner = export_of({stroked_frame, child, other}, {1});
    expect_size(inner, 20 + 56, 20 + 56, "child");
    const auto& shapes = inner->layers[0].kind.vector()->shapes;
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].id, frame.id);
    EXPECT_TRUE(std::holds_alternative<Fill::None>(shapes[0].style.fill.v));
    EXPECT_FALSE(shapes[0].style.stroke.has_value());
    EXPECT_EQ(shapes[1].style.fill, child.style.fill);
}

TEST(SelectionDocument, RotatedFrameCropsToTheTransformedCorners) {
    Shape frame = rect(0, 0, 100, 100);
    frame.layout.frame = true;
    frame.rotation = std::numbers::pi_v<float> / 4;
    Shape child = rect(40, 40, 20, 20);
    child.layout.parent = frame.id;
    const float diagonal = 20 * std::sqrt(2.0f);
    expect_size(export_of({frame, child}, {1}), diagonal, diagonal, "rotated parent");
}

TEST(SelectionDocument, WholeRasterLayerIsCroppedToItsPlacedImage) {
    Document doc = page();
    auto raster = Layer::new_blank_raster("Paint", 3, 2);
    ASSERT_TRUE(raster.has_value());
    raster->kind.raster()->origin = Pt{5, 6};
    doc.layers.push_back(std::move(*raster));
    auto out = export_::target::selection_document(doc, std::vector<SelectionEntry>{{2, 0}});
    expect_size(out, 3, 2, "raster");
    ASSERT_EQ(out->layers.size(), 1u);
    EXPECT_EQ(out->layers[0].kind.raster()->origin, (Pt{0, 0}));
    EXPECT_TRUE(out->layers[0].kind.raster()->pixels == doc.layers[2].kind.raster()->pixels);
}

TEST(SelectionDocument, Refusals) {
    Document doc = page();
    Shape text = Shape::create(Geom{geom::Text{TypeRun{}}}, Style{});
    text.style.stroke = stroke(2, StrokeAlignment::Center);
    doc.layers[1].kind.vector()->shapes = {text};
    using export_::target::kNothingSelected;
    struct Case {
        std::vector<SelectionEntry> entries;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {{}, kNothingSelected},
             {{{1, 0}}, kNothingSelected},        // a vector layer as a whole
             {{{9, 1}}, kNothingSelected},        // no such layer
             {{{1, 12345}}, kNothingSelected},    // no such object
             {{{1, text.id}}, "Could not bound the selected stroke"},
         }) {
        auto out = export_::target::selection_document(doc, c.entries);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error(), c.error);
    }
}

TEST(ExportArea, CropMovesContentAndRefusesInfiniteAreas) {
    Document doc = page();
    doc.layers[1].kind.vector()->shapes = {rect(10, 20, 30, 40)};
    auto inverted = export_::validate_export_area(doc, 10, 10, 5, 50);
    ASSERT_TRUE(inverted.has_value());
    EXPECT_EQ(inverted->width, 1);
    EXPECT_EQ(inverted->height, 40);
    EXPECT_EQ(inverted->artboards[1].origin.x, doc.artboards[1].origin.x - 10);
    EXPECT_EQ(std::get<geom::Rect>(inverted->layers[1].kind.vector()->shapes[0].geom.kind).origin, (Pt{0, 10}));
    for (float bad : {INFINITY, -INFINITY, NAN}) {
        auto refused = export_::validate_export_area(doc, 0, bad, 10, 10);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), "The export area has invalid dimensions");
    }
    EXPECT_FALSE(export_::validate_export_area(doc, 0, 0, INFINITY, 10).has_value());
}
