#include "document/edit.h"

#include <gtest/gtest.h>

#include <functional>

#include "document/history.h"

#include "document_testing.h"
#include "random_documents.h"

namespace tsr {
namespace {

using E = DocumentEdit;
using testing::RandomDocs;
using testing::same_document;

// ---------------------------------------------------------------------------------------
// Properties over random documents

// For every kind: applying an edit and then its inverse gives back the document; an edit
// that was skipped changed nothing at all.
TEST(DocumentEditProperty, EveryKindIsUndoneByItsInverse) {
    RandomDocs gen(0xD0C5);
    std::vector<int> applied_kinds(testing::kEditKinds);
    for (int round = 0; round < 12; ++round) {
        const Document start = gen.document();
        for (std::size_t k = 0; k < testing::kEditKinds; ++k) {
            E edit = gen.edit(start, k);
            ASSERT_EQ(edit.kind.index(), k);
            Document doc = start;
            const bool applied = doc.apply_edit_exact(edit);
            if (!applied) {
                EXPECT_TRUE(same_document(doc, start)) << "skipped kind " << k;
                continue;
            }
            ++applied_kinds[k];
            // Applying the settled edit to the start gives the same document.
            Document again = start;
            again.apply_edit(edit);
            EXPECT_TRUE(same_document(again, doc)) << "kind " << k;

            doc.apply_edit(edit.clone().inverse());
            EXPECT_TRUE(same_document(doc, start)) << "kind " << k << " round " << round;
        }
    }
    // The generator reached every kind with edits that apply.
    for (std::size_t k = 0; k < testing::kEditKinds; ++k) EXPECT_GT(applied_kinds[k], 0) << "kind " << k;
}

// Undoing a whole random sequence returns to the start, redoing it returns to the end.
TEST(DocumentEditProperty, UndoAndRedoOfRandomSequences) {
    RandomDocs gen(0x5EED);
    for (int round = 0; round < 40; ++round) {
        const Document start = gen.document();
        Document doc = start;
        History history;
        for (int i = 0; i < 60; ++i) history.apply(doc, gen.any_edit(doc));
        const Document end = doc;
        ASSERT_LE(history.undo.size(), History::kLimit);

        std::size_t undone = 0;
        while (auto step = history.undo_step()) {
            doc.apply_edit(step->edit);
            ++undone;
        }
        ASSERT_TRUE(same_document(doc, start)) << "round " << round << " after " << undone << " undos";
        while (auto step = history.redo_step()) doc.apply_edit(step->edit);
        ASSERT_TRUE(same_document(doc, end)) << "round " << round;
    }
}

// ---------------------------------------------------------------------------------------
// Cases

Document doc_with_layers(int n) {
    Document doc;
    for (int i = 0; i < n; ++i) doc.layers.push_back(Layer::with_name("L" + std::to_string(i)));
    return doc;
}

std::vector<std::string> names(const Document& doc) {
    std::vector<std::string> out;
    for (const Layer& l : doc.layers) out.push_back(l.name);
    return out;
}

Shape rect_shape(float radius = 0) { return Shape::create(Geom{geom::Rect{{0, 0}, {10, 10}, radius}}, Style{}); }

TEST(DocumentEdit, FillOpacityIsClampedAndShapeOpacityIsNot) {
    Document doc = doc_with_layers(1);
    const Shape s = rect_shape();
    doc.layers[0].kind.v = LayerKind::Vector{{s}};
    const struct {
        E::Target target;
        float value;
        float stored;
    } cases[] = {{std::nullopt, 1.5f, 1.0f}, {std::nullopt, -0.2f, 0.0f}, {s.id, 1.5f, 1.0f}, {s.id, -0.2f, 0.0f}};
    for (const auto& c : cases) {
        doc.apply_edit(E::SetFillOpacity{c.target, 0, 1, c.value});
        const float got = c.target ? doc.layers[0].find_shape(s.id)->fill_opacity : doc.layers[0].fill_opacity;
        EXPECT_EQ(got, c.stored);
    }
    doc.apply_edit(E::SetShapeOpacity{0, s.id, 1, 1.5f});
    EXPECT_EQ(doc.layers[0].find_shape(s.id)->opacity, 1.5f);
}

TEST(DocumentEdit, LayerListPositions) {
    struct Case {
        const char* what;
        int layers;
        std::function<E(const Document&)> edit;
        bool applies;
        std::vector<std::string> after;
    };
    const Layer extra = Layer::with_name("X");
    const std::vector<Case> cases = {
        {"remove the only layer", 1, [](const Document& d) { return E::RemoveLayer{d.layers[0], 0}; }, false, {"L0"}},
        {"remove one of two", 2, [](const Document& d) { return E::RemoveLayer{d.layers[0], 0}; }, true, {"L1"}},
        {"remove past the end", 2, [](const Document& d) { return E::RemoveLayer{d.layers[0], 2}; }, false, {"L0", "L1"}},
        {"insert past the end", 3, [&](const Document&) { return E::InsertLayer{extra, 1000}; }, true, {"L0", "L1", "L2", "X"}},
        {"insert at 1", 3, [&](const Document&) { return E::InsertLayer{extra, 1}; }, true, {"L0", "X", "L1", "L2"}},
        {"move first past the end", 5, [](const Document&) { return E::MoveLayer{0, 99}; }, true, {"L1", "L2", "L3", "L4", "L0"}},
        {"move from past the end", 5, [](const Document&) { return E::MoveLayer{7, 0}; }, false, {"L0", "L1", "L2", "L3", "L4"}},
        {"move up", 5, [](const Document&) { return E::MoveLayer{3, 1}; }, true, {"L0", "L3", "L1", "L2", "L4"}},
    };
    for (const Case& c : cases) {
        const Document start = doc_with_layers(c.layers);
        Document doc = start;
        E edit = c.edit(doc);
        EXPECT_EQ(doc.apply_edit_exact(edit), c.applies) << c.what;
        EXPECT_EQ(names(doc), c.after) << c.what;
        if (!c.applies) continue;
        // Clamped positions invert to the position used.
        doc.apply_edit(std::move(edit).inverse());
        EXPECT_TRUE(same_document(doc, start)) << c.what;
    }
}

TEST(DocumentEdit, ShapePositionsPastTheEndInvertExactly) {
    Document doc = doc_with_layers(2);
    std::vector<Shape> shapes{rect_shape(), rect_shape(), rect_shape()};
    doc.layers[0].kind.v = LayerKind::Vector{shapes};
    const Document start = doc;
    const E cases[] = {E::MoveShape{0, 0, 50}, E::MoveShapesToLayer{0, 1, 1, 40, 9}};
    for (const E& c : cases) {
        Document d = start;
        E edit = c;
        ASSERT_TRUE(d.apply_edit_exact(edit));
        d.apply_edit(std::move(edit).inverse());
        EXPECT_TRUE(same_document(d, start)) << c.kind.index();
    }
    // The spelled-out positions: two shapes arrive at 0 and 1 of the empty layer.
    E move = E::MoveShapesToLayer{0, 1, 1, 40, 9};
    doc.apply_edit_exact(move);
    EXPECT_EQ(std::get<E::MoveShapesToLayer>(move.kind), (E::MoveShapesToLayer{0, 1, 1, 0, 2}));
    EXPECT_EQ(doc.layers[1].kind.vector()->shapes.size(), 2u);
}

TEST(DocumentEdit, Guides) {
    const Guide a{true, 10};
    struct Case {
        const char* what;
        std::vector<Guide> before;
        E edit;
        std::vector<Guide> after;
    };
    const std::vector<Case> cases = {
        {"remove by index", {a, {false, 4}}, E::RemoveGuide{1, {}}, {a}},
        {"remove near match", {a}, E::RemoveGuide{E::kNoIndex, {true, 10.005f}}, {}},
        {"no match beyond 0.01", {a}, E::RemoveGuide{E::kNoIndex, {true, 10.02f}}, {a}},
        {"orientation must match", {a}, E::RemoveGuide{E::kNoIndex, {false, 10}}, {a}},
        {"insert clamps", {a}, E::InsertGuide{9, {false, 1}}, {a, {false, 1}}},
    };
    for (const Case& c : cases) {
        Document doc;
        doc.guides = c.before;
        doc.apply_edit(c.edit);
        EXPECT_EQ(doc.guides, c.after) << c.what;
    }

    // The inverse of AddGuide removes the appended guide, the last of identical ones.
    Document doc;
    doc.guides = {a, {false, 3}};
    const E add = E::AddGuide{a};
    doc.apply_edit(add);
    doc.apply_edit(add);
    EXPECT_EQ(doc.guides.size(), 4u);
    doc.apply_edit(add.clone().inverse());
    EXPECT_EQ(doc.guides, (std::vector<Guide>{a, {false, 3}, a}));
    doc.apply_edit(add.clone().inverse());
    EXPECT_EQ(doc.guides, (std::vector<Guide>{a, {false, 3}}));
}

TEST(DocumentEdit, CornersSetTheRadiusOfRectanglesOnly) {
    Document doc = doc_with_layers(1);
    Shape rect = rect_shape(2);
    Shape ellipse = Shape::create(Geom{geom::Ellipse{{0, 0}, {5, 5}}}, Style{});
    doc.layers[0].kind.v = LayerKind::Vector{{rect, ellipse}};
    for (const Shape* s : {&rect, &ellipse}) doc.apply_edit(E::SetCorners{0, s->id, {}, {1, 2, 3, 4}, 0, 7});
    const Shape& r = *doc.layers[0].find_shape(rect.id);
    const Shape& e = *doc.layers[0].find_shape(ellipse.id);
    EXPECT_EQ(r.corners, (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(std::get<geom::Rect>(r.geom.kind).radius, 7);
    EXPECT_EQ(e.corners, (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(e.geom, ellipse.geom);
}

// Layers: 0 holds the shapes, 1 is an empty vector layer, 2 is raster, 3 carries a mask
// whose source is the second shape of layer 0.
struct MoveFixture {
    Document doc = doc_with_layers(2);
    Shape a = rect_shape(), b = rect_shape();
    MoveFixture() {
        doc.layers[0].kind.v = LayerKind::Vector{{a, b}};
        doc.layers.push_back(*Layer::new_blank_raster("R", 2, 2));
        Layer masked = Layer::with_name("Masked");
        masked.artwork_masks.push_back(ArtworkMask{MaskSource{doc.layers[0].id, b.id}});
        doc.layers.push_back(masked);
    }
    const MaskSource& source() const { return doc.layers[3].artwork_masks[0].source; }
};

TEST(DocumentEdit, MoveShapesToLayer) {
    {
        MoveFixture f;
        const Document start = f.doc;
        E same_layer = E::MoveShapesToLayer{0, 0, 0, 0, 1};
        EXPECT_FALSE(f.doc.apply_edit_exact(same_layer));
        E to_raster = E::MoveShapesToLayer{0, 0, 2, 0, 2};
        EXPECT_FALSE(f.doc.apply_edit_exact(to_raster));
        EXPECT_TRUE(same_document(f.doc, start));
    }
    MoveFixture f;
    f.doc.apply_edit(E::MoveShapesToLayer{0, 1, 1, 0, 1});
    EXPECT_EQ(f.doc.layers[1].kind.vector()->shapes.front().id, f.b.id);
    EXPECT_EQ(f.source().layer, f.doc.layers[1].id);
}

TEST(DocumentEdit, BatchRelinksMaskSourcesOnlyForItsOwnLayerEdits) {
    const Layer fresh = Layer::with_name("New");
    for (const bool batched : {false, true}) {
        MoveFixture f;
        // A stale source: the shape lives on layer 0, the mask names layer 1.
        f.doc.layers[3].artwork_masks[0].source.layer = f.doc.layers[1].id;
        const E insert = E::InsertLayer{fresh, 0};
        f.doc.apply_edit(batched ? E(E::Batch{{insert}}) : insert);
        EXPECT_EQ(f.doc.layers[4].artwork_masks[0].source.layer, batched ? f.doc.layers[1].id : f.doc.layers[2].id);
    }
}

TEST(DocumentEdit, BatchInverseRunsBackwards) {
    const E a = E::MoveLayer{0, 2};
    const E b = E::SetLayerClipped{1, false, true};
    const E c = E::AddGuide{{true, 5}};
    const E inverse = E(E::Batch{{a, b, c}}).inverse();
    EXPECT_EQ(inverse, E(E::Batch{{c.clone().inverse(), b.clone().inverse(), a.clone().inverse()}}));

    Document doc = doc_with_layers(3);
    const Document start = doc;
    doc.apply_edit(E::Batch{{a, b, c}});
    doc.apply_edit(inverse);
    EXPECT_TRUE(same_document(doc, start));
}

TEST(DocumentEdit, RemoveShapesDropsTracksEvenWithoutTheLayer) {
    Document doc = doc_with_layers(1);
    const Shape s = rect_shape();
    doc.motion.tracks.push_back(Track{s.id, AnimatedProperty::X, {}});
    doc.motion.tracks.push_back(Track{77, AnimatedProperty::Y, {}});
    doc.motion.expressions.push_back(Expression{s.id, AnimatedProperty::Opacity, "1", true});
    doc.apply_edit(E::RemoveShapes{5, {s}});
    ASSERT_EQ(doc.motion.tracks.size(), 1u);
    EXPECT_EQ(doc.motion.tracks[0].shape, 77u);
    EXPECT_TRUE(doc.motion.expressions.empty());
}

// Undo puts back the shapes that were removed, not what the edit assumed they were.
TEST(DocumentEdit, RemovalsCarryWhatTheyRemoved) {
    Document doc = doc_with_layers(2);
    Shape s = rect_shape();
    doc.layers[0].kind.v = LayerKind::Vector{{s}};
    const Document start = doc;

    Shape stale = s;
    stale.name = "stale";
    Shape absent = rect_shape();
    E remove = E::RemoveShapes{0, {stale, absent}};
    ASSERT_TRUE(doc.apply_edit_exact(remove));
    doc.apply_edit(remove.clone().inverse());
    EXPECT_TRUE(same_document(doc, start));

    E remove_layer = E::RemoveLayer{Layer::with_name("not this one"), 0};
    ASSERT_TRUE(doc.apply_edit_exact(remove_layer));
    doc.apply_edit(std::move(remove_layer).inverse());
    EXPECT_TRUE(same_document(doc, start));
}

TEST(DocumentEdit, PixelEditsShareBuffers) {
    Document doc;
    doc.layers.push_back(*Layer::new_blank_raster("R", 2, 2));
    const Pixels old = doc.layers[0].kind.raster()->pixels;
    const Pixels now = *Pixels::from_rgba_vec(2, 2, std::vector<std::uint8_t>(16, 200));
    const E edit = E::SetLayerPixels{0, false, old, now};
    const E copy = edit.clone();
    const auto& copied = std::get<E::SetLayerPixels>(copy.kind);
    EXPECT_TRUE(copied.old_value->rgba.shares_with(old.rgba));
    EXPECT_TRUE(copied.new_value->rgba.shares_with(now.rgba));

    doc.apply_edit(copy);
    const Pixels& installed = doc.layers[0].kind.raster()->pixels;
    EXPECT_TRUE(installed.rgba.shares_with(now.rgba));
    EXPECT_EQ(installed.solid_color(), 0xC8C8C8C8u);

    // Swapping storage exchanges buffers without copying; a buffer of another length is refused.
    E swap = E::SetPixelStorage{0, false, now.rgba, old.rgba};
    ASSERT_TRUE(doc.apply_edit_exact(swap));
    EXPECT_TRUE(doc.layers[0].kind.raster()->pixels.rgba.shares_with(old.rgba));
    E longer = E::SetPixelStorage{0, false, old.rgba, *PixelBuffer::zeroed(20)};
    EXPECT_FALSE(doc.apply_edit_exact(longer));
}

TEST(DocumentEdit, KindsMismatchingTheLayerAreSkipped) {
    Document doc = doc_with_layers(1);
    doc.layers.push_back(*Layer::new_blank_raster("R", 1, 1));
    const Shape s = rect_shape();
    const std::vector<E> skipped = {
        E::SetRasterShear{0, 0, 1},                        // raster-only on a vector layer
        E::SetRasterTransform{0, {}, {{1, 1}, {2, 2}, 1}},
        E::SetLayerPixels{1, true, Pixels{}, Pixels{}},   // mask flag on a layer without mask
        E::SetShapeOpacity{1, s.id, 1, 0},                // shape kind on a raster layer
        E::AddShape{1, s},
        E::SetShapeBlend{0, s.id, BlendMode::Normal, BlendMode::Screen},  // object not in the layer
        E::SetLayerClipped{2, false, true},               // layer past the end
        E::MoveShape{0, 0, 1},
    };
    for (const E& e : skipped) {
        Document d = doc;
        E copy = e;
        EXPECT_FALSE(d.apply_edit_exact(copy)) << e.kind.index();
        EXPECT_TRUE(same_document(d, doc)) << e.kind.index();
    }
}

}  // namespace
}  // namespace tsr
