#include "document/history.h"

#include <gtest/gtest.h>

#include "document_testing.h"

namespace tsr {
namespace {

using E = DocumentEdit;
using testing::same_document;

Shape rect_shape() { return Shape::create(Geom{geom::Rect{{0, 0}, {10, 10}, 0}}, Style{}); }

// Two layers; layer 0 holds two shapes.
struct Fixture {
    Document doc;
    Shape a = rect_shape(), b = rect_shape();
    Fixture() {
        doc.layers.push_back(Layer::with_name("Shapes"));
        doc.layers.push_back(Layer::with_name("Top"));
        doc.layers[0].kind.v = LayerKind::Vector{{a, b}};
    }
};

TEST(History, KeepsTheNewest200Entries) {
    for (const bool unlimited : {false, true}) {
        History h;
        h.unlimited = unlimited;
        for (int i = 0; i < 300; ++i) h.push(E::SetLayerClipped{static_cast<E::Index>(i), false, true});
        ASSERT_EQ(h.undo.size(), unlimited ? 300u : 200u);
        EXPECT_EQ(std::get<E::SetLayerClipped>(h.undo.front().edit.kind).layer, unlimited ? 0u : 100u);
    }
}

// Which pairs of edits merge into one entry, and what the merged entry holds.
TEST(History, MergesRepeatedChangesOfOneTarget) {
    const Style red{Fill{Rgba{255, 0, 0, 255}}, std::nullopt};
    const Style blue{Fill{Rgba{0, 0, 255, 255}}, std::nullopt};
    const Motion slow{.duration = 5};
    struct Case {
        const char* what;
        E first, second;
        bool merges;
        E merged;  // when it merges
    };
    const std::vector<Case> cases = {
        {"opacity, same shape", E::SetShapeOpacity{0, 7, 1.0f, 0.8f}, E::SetShapeOpacity{0, 7, 0.8f, 0.5f}, true,
         E::SetShapeOpacity{0, 7, 1.0f, 0.5f}},
        {"opacity, other shape", E::SetShapeOpacity{0, 7, 1, 0.8f}, E::SetShapeOpacity{0, 8, 1, 0.5f}, false, {}},
        {"opacity, other layer", E::SetShapeOpacity{0, 7, 1, 0.8f}, E::SetShapeOpacity{1, 7, 1, 0.5f}, false, {}},
        {"style", E::SetShapeStyle{0, 7, Style{}, red}, E::SetShapeStyle{0, 7, red, blue}, true,
         E::SetShapeStyle{0, 7, Style{}, blue}},
        {"layer properties", E::SetLayerProperties{1, {"a"}, {"b"}}, E::SetLayerProperties{1, {"b"}, {"c"}}, true,
         E::SetLayerProperties{1, {"a"}, {"c"}}},
        {"layer properties, other layer", E::SetLayerProperties{1, {"a"}, {"b"}}, E::SetLayerProperties{0, {"b"}, {"c"}},
         false, {}},
        {"motion, any", E::SetMotion{Motion{}, Motion{}}, E::SetMotion{Motion{}, slow}, true, E::SetMotion{Motion{}, slow}},
        {"artboards, any", E::SetArtboards{{}, {Artboard{1}}}, E::SetArtboards{{Artboard{1}}, {}}, true,
         E::SetArtboards{{}, {}}},
        {"corners take radius too", E::SetCorners{0, 7, {}, {1, 1, 1, 1}, 0, 1}, E::SetCorners{0, 7, {1, 1, 1, 1}, {2, 2, 2, 2}, 1, 2},
         true, E::SetCorners{0, 7, {}, {2, 2, 2, 2}, 0, 2}},
        {"raster transform", E::SetRasterTransform{2, {}, {{1, 1}}}, E::SetRasterTransform{2, {{1, 1}}, {{2, 2}}}, true,
         E::SetRasterTransform{2, {}, {{2, 2}}}},
        {"comments", E::SetComments{{}, {CommentPin{1}}}, E::SetComments{{CommentPin{1}}, {CommentPin{2}}}, true,
         E::SetComments{{}, {CommentPin{2}}}},
        {"different kinds", E::SetShapeOpacity{0, 7, 1, 0.8f}, E::SetShapeBlend{0, 7, BlendMode::Normal, BlendMode::Screen},
         false, {}},
        {"kind outside the table", E::SetLayerClipped{0, false, true}, E::SetLayerClipped{0, true, false}, false, {}},
        {"raster shear is keyed input only", E::SetRasterShear{0, 0, 1}, E::SetRasterShear{0, 1, 2}, false, {}},
    };
    for (const Case& c : cases) {
        History h;
        h.push(c.first);
        h.redo.push_back(HistoryEntry{{}, {}, E::MoveLayer{0, 1}});
        h.push(c.second);
        EXPECT_TRUE(h.redo.empty()) << c.what;  // also when the push merged
        ASSERT_EQ(h.undo.size(), c.merges ? 1u : 2u) << c.what;
        if (c.merges) {
            EXPECT_EQ(h.undo.back().edit, c.merged) << c.what;
        }
    }
}

TEST(History, UndoRedoAndTargetsSealTheLastEntry) {
    Fixture f;
    History h;
    h.apply(f.doc, E::SetShapeOpacity{0, f.a.id, 1.0f, 0.8f});
    f.doc.apply_edit(h.undo_step()->edit);
    f.doc.apply_edit(h.redo_step()->edit);
    h.apply(f.doc, E::SetShapeOpacity{0, f.a.id, 0.8f, 0.5f});
    EXPECT_EQ(h.undo.size(), 2u);

    h.set_last_targets(HistoryTarget{}, HistoryTarget{});
    EXPECT_TRUE(h.sealed);
    h.apply(f.doc, E::SetShapeOpacity{0, f.a.id, 0.5f, 0.2f});
    EXPECT_EQ(h.undo.size(), 3u);
    // Unsealed again: the next change of the same shape merges.
    h.apply(f.doc, E::SetShapeOpacity{0, f.a.id, 0.2f, 0.1f});
    EXPECT_EQ(h.undo.size(), 3u);

    History empty;
    empty.set_last_targets(HistoryTarget{.document_key = "x"}, HistoryTarget{});
    EXPECT_TRUE(empty.undo.empty());
    EXPECT_FALSE(empty.sealed);
}

TEST(History, OneUndoReturnsBeforeMergedChanges) {
    Fixture f;
    History h;
    h.apply(f.doc, E::SetShapeOpacity{0, f.a.id, 1.0f, 0.8f});
    h.apply(f.doc, E::SetShapeOpacity{0, f.a.id, 0.8f, 0.5f});
    ASSERT_EQ(h.undo.size(), 1u);
    f.doc.apply_edit(h.undo_step()->edit);
    EXPECT_EQ(f.doc.layers[0].find_shape(f.a.id)->opacity, 1.0f);
    EXPECT_FALSE(h.undo_step());
}

TEST(History, SkippedEditsLeaveNoEntry) {
    Fixture f;
    Document single;
    single.layers.push_back(Layer::with_name("Only"));
    History h;
    h.apply(f.doc, E::SetLayerClipped{0, false, true});
    h.undo_step();
    f.doc.apply_edit(E::SetLayerClipped{0, true, false});
    ASSERT_EQ(h.redo.size(), 1u);
    const std::vector<std::pair<Document*, E>> refused = {
        {&single, E::RemoveLayer{single.layers[0], 0}},
        {&f.doc, E::SetShapeOpacity{0, 999, 1, 0}},
        {&f.doc, E::MoveLayer{7, 0}},
        {&f.doc, E::MoveShapesToLayer{0, 0, 0, 1, 1}},
        {&f.doc, E::Batch{{E::SetShapeOpacity{1, f.a.id, 1, 0}, E::RemoveGuide{3, {}}}}},
    };
    for (const auto& [doc, edit] : refused) {
        const Document before = *doc;
        EXPECT_FALSE(h.apply(*doc, edit)) << edit.kind.index();
        EXPECT_TRUE(same_document(*doc, before));
    }
    EXPECT_TRUE(h.undo.empty());
    EXPECT_EQ(h.redo.size(), 1u);  // nothing was recorded, so redo survives
}

TEST(History, BatchKeepsOnlyTheElementsThatApplied) {
    Fixture f;
    const Document start = f.doc;
    History h;
    // The removal is refused; undoing must not insert its record back.
    ASSERT_TRUE(h.apply(f.doc, E::Batch{{E::RemoveLayer{f.doc.layers[0], 5}, E::MoveLayer{0, 1}}}));
    EXPECT_EQ(std::get<E::Batch>(h.undo.back().edit.kind).edits.size(), 1u);
    f.doc.apply_edit(h.undo_step()->edit);
    EXPECT_TRUE(same_document(f.doc, start));
}

// ---------------------------------------------------------------------------------------
// Selection targets

TEST(HistoryTarget, RestoresTheSelectionByIds) {
    Fixture f;
    f.doc.layers.push_back(*Layer::new_blank_raster("R", 1, 1));
    SelectionState sel;
    sel.active_layer = 2;
    sel.selected_layer = f.doc.layers[1].id;
    sel.selection = {{0, f.b.id}, {2, 0}, {0, f.a.id}};
    sel.individual_object = {{0, f.a.id}};
    sel.group_cache = GroupSelectionCache{"tab", {f.doc.layers[0].id}, {}, f.doc.layers[0].id};
    const HistoryTarget before = history_target::capture(f.doc, "tab", sel, true);
    EXPECT_EQ(before.selection.size(), 3u);

    // Group the first two layers under a new group on top; the raster layer moves to the bottom.
    History h;
    Layer group = Layer::with_name("Group");
    group.is_group = true;
    h.apply(f.doc, E::Batch{{E::InsertLayer{group, 3}, E::MoveLayer{2, 0}, E::SetLayerParent{1, {}, group.id},
                             E::SetLayerParent{2, {}, group.id}}});
    ASSERT_EQ(f.doc.layers[0].name, "R");
    SelectionState after_state{.active_layer = 0, .selection = {{0, 0}}};
    h.set_last_targets(before, history_target::capture(f.doc, "tab", after_state, false));

    auto step = h.undo_step();
    f.doc.apply_edit(step->edit);
    SelectionState restored;
    history_target::restore(f.doc, "tab", *step->target, restored);
    EXPECT_EQ(restored.active_layer, sel.active_layer);
    EXPECT_EQ(restored.selected_layer, sel.selected_layer);
    EXPECT_EQ(restored.selection, sel.selection);
    EXPECT_EQ(restored.individual_object, sel.individual_object);
    ASSERT_TRUE(restored.group_cache);
    EXPECT_EQ(restored.group_cache->objects.size(), 3u);

    step = h.redo_step();
    f.doc.apply_edit(step->edit);
    history_target::restore(f.doc, "tab", *step->target, restored);
    EXPECT_EQ(restored.active_layer, std::optional<std::size_t>(0));
    EXPECT_FALSE(restored.group_cache);
}

TEST(HistoryTarget, LeavesOutWhatNoLongerResolves) {
    Fixture f;
    f.doc.layers.push_back(*Layer::new_blank_raster("R", 1, 1));
    const std::uint64_t shapes = f.doc.layers[0].id, top = f.doc.layers[1].id, raster = f.doc.layers[2].id;
    HistoryTarget t{.document_key = "tab"};
    t.selection = {{shapes, f.a.id}, {shapes, 999}, {raster, 0}, {shapes, 0}, {424242, 0}, {top, f.b.id}, {shapes, f.b.id}};
    t.individual_object = {{raster, f.a.id}};
    t.active_layer = 424242;

    SelectionState state;
    state.selection = {{1, 1}};
    history_target::restore(f.doc, "other tab", t, state);
    EXPECT_EQ(state.selection, (std::vector<std::pair<std::size_t, std::uint64_t>>{{1, 1}}));

    history_target::restore(f.doc, "tab", t, state);
    EXPECT_EQ(state.selection,
              (std::vector<std::pair<std::size_t, std::uint64_t>>{{0, f.a.id}, {2, 0}, {0, f.b.id}}));
    EXPECT_FALSE(state.individual_object);
    EXPECT_FALSE(state.active_layer);
}

}  // namespace
}  // namespace tsr
