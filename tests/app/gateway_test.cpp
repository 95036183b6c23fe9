#include <gtest/gtest.h>

#include "app/app.h"
#include "document/input_history.h"
#include "app_fixture.h"

using namespace tsr;
using test_support::AppFixture;
using test_support::rect_shape;

namespace {

struct Gateway : AppFixture {
    std::vector<std::uint64_t> ids = add_shapes();

    DocumentEdit opacity(std::uint64_t id, float to) {
        return DocumentEdit::SetShapeOpacity{1, id, shape(id).opacity, to};
    }
    // One frame of a dragged field: the field leaves its marker, then calls the gateway.
    void drag(DocumentEdit edit, FieldChangeMarker marker = {7, 9}) {
        app.inspector_field_change = marker;
        app.apply_inspector_edit(std::move(edit));
    }
    void select(std::uint64_t id) { app.live.selection.selection = {{1, id}}; }
};

}  // namespace

TEST_F(Gateway, UndoAndRedoWalkBackToEveryEarlierDocument) {
    std::vector<Document> states{app.live.document};
    Layer pixels = *Layer::new_blank_raster("Pixels", 4, 4);
    Style blue;
    blue.fill.v = Rgba{0, 0, 255, 255};
    std::vector<DocumentEdit> edits;
    edits.emplace_back(DocumentEdit::AddShape{1, rect_shape(50, 50)});
    edits.emplace_back(DocumentEdit::SetShapeStyle{1, ids[0], shape(ids[0]).style, blue});
    edits.emplace_back(DocumentEdit::InsertLayer{pixels, 0});
    edits.emplace_back(DocumentEdit::RemoveLayer{Layer{}, 2});  // "Layer 1", now at index 2
    edits.emplace_back(DocumentEdit::SetRuler{app.live.document.ruler, RulerSettings{{5, 6}}});
    for (DocumentEdit& e : edits) {
        app.apply_inspector_edit(std::move(e));
        states.push_back(app.live.document);
    }
    ASSERT_EQ(app.live.history.undo.size(), 5u);
    EXPECT_TRUE(app.live.dirty);

    for (std::size_t i = states.size() - 1; i-- > 0;) {
        app.undo();
        EXPECT_EQ(app.live.document, states[i]) << "after undo to state " << i;
        EXPECT_EQ(app.status, "undo");
    }
    app.status = "unchanged";
    app.undo();  // nothing left
    EXPECT_EQ(app.status, "unchanged");
    for (std::size_t i = 1; i < states.size(); ++i) {
        app.redo();
        EXPECT_EQ(app.live.document, states[i]) << "after redo to state " << i;
        EXPECT_EQ(app.status, "redo");
    }
}

TEST_F(Gateway, EveryEditMovesTheRevisionAndANewEditClearsRedo) {
    const std::uint64_t before = app.revision;
    app.apply_inspector_edit(opacity(ids[0], 0.5f));
    EXPECT_GT(app.revision, before);
    app.apply_inspector_edit(DocumentEdit::SetRuler{app.live.document.ruler, RulerSettings{{1, 1}}});
    app.undo();
    ASSERT_EQ(app.live.history.redo.size(), 1u);
    app.apply_inspector_edit(opacity(ids[1], 0.25f));
    EXPECT_TRUE(app.live.history.redo.empty());
}

TEST_F(Gateway, SixtyFramesOfOneFieldAreOneStep) {
    select(ids[0]);
    app.apply_inspector_edit(DocumentEdit::SetRuler{app.live.document.ruler, RulerSettings{{1, 1}}});
    for (int frame = 1; frame <= 60; ++frame) drag(opacity(ids[0], 1.0f - 0.01f * static_cast<float>(frame)));
    ASSERT_EQ(app.live.history.undo.size(), 2u);
    const float final_value = shape(ids[0]).opacity;
    app.undo();
    EXPECT_EQ(shape(ids[0]).opacity, 1.0f);
    EXPECT_EQ(app.live.document.ruler.origin, (Pt{1, 1}));
    app.redo();
    EXPECT_EQ(shape(ids[0]).opacity, final_value);
}

TEST_F(Gateway, ARunEndsWhenSelectionChangesRevisionMovesOrUndoRuns) {
    select(ids[0]);
    drag(opacity(ids[0], 0.9f));
    drag(opacity(ids[0], 0.8f));
    EXPECT_EQ(app.live.history.undo.size(), 1u);

    select(ids[1]);  // the selection enters the key
    drag(opacity(ids[0], 0.7f));
    EXPECT_EQ(app.live.history.undo.size(), 2u);

    // An unrelated command moved the revision: same key, new step.
    app.relayout_all_text();
    drag(opacity(ids[0], 0.6f));
    EXPECT_EQ(app.live.history.undo.size(), 3u);

    drag(opacity(ids[0], 0.5f), {1, 2});  // another field
    EXPECT_EQ(app.live.history.undo.size(), 4u);

    app.undo();
    drag(opacity(ids[0], 0.4f), {1, 2});
    EXPECT_EQ(app.live.history.undo.size(), 4u);  // the undone step was replaced
    drag(opacity(ids[0], 0.3f), {1, 2});
    EXPECT_EQ(app.live.history.undo.size(), 4u);
    app.undo();
    EXPECT_EQ(shape(ids[0]).opacity, 0.6f);
}

TEST_F(Gateway, AMarkedBatchThatCannotMergeIsItsOwnSealedStep) {
    select(ids[0]);
    drag(opacity(ids[0], 0.9f));
    std::vector<DocumentEdit> members;
    members.emplace_back(opacity(ids[0], 0.8f));
    members.emplace_back(DocumentEdit::AddShape{1, rect_shape(0, 40)});
    drag(DocumentEdit::Batch{std::move(members)});
    ASSERT_EQ(app.live.history.undo.size(), 2u);
    EXPECT_TRUE(app.live.history.sealed);
    drag(opacity(ids[0], 0.7f));
    EXPECT_EQ(app.live.history.undo.size(), 3u);
}

TEST_F(Gateway, MarkedStepsEndExactlyAtTheDocumentState) {
    select(ids[0]);
    DocumentEdit::SetShapeGeometries first;
    first.items.push_back({1, ids[0], shape(ids[0]).geom, Geom{geom::Rect{{1, 1}, {10, 10}, 0}}, 0, 0.5f});
    drag(first);
    DocumentEdit::SetShapeGeometries second;
    second.items.push_back({1, ids[0], shape(ids[0]).geom, Geom{geom::Rect{{2, 2}, {10, 10}, 0}}, 0.5f, 0.25f});
    second.items.push_back({1, ids[1], shape(ids[1]).geom, Geom{geom::Rect{{3, 3}, {5, 5}, 0}}, 0, 0});
    drag(second);
    ASSERT_EQ(app.live.history.undo.size(), 1u);
    const auto& step = std::get<DocumentEdit::SetShapeGeometries>(app.live.history.undo.back().edit.kind);
    ASSERT_EQ(step.items.size(), 2u);  // the second shape extended the step
    EXPECT_EQ(step.items[0].old_geom, (Geom{geom::Rect{{0, 0}, {10, 10}, 0}}));
    EXPECT_EQ(step.items[0].new_geom, shape(ids[0]).geom);
    EXPECT_EQ(step.items[0].new_rotation, 0.25f);
    const Document edited = app.live.document;
    app.undo();
    EXPECT_EQ(shape(ids[0]).geom, (Geom{geom::Rect{{0, 0}, {10, 10}, 0}}));
    EXPECT_EQ(shape(ids[1]).geom, (Geom{geom::Rect{{10, 0}, {10, 10}, 0}}));
    app.redo();
    EXPECT_EQ(app.live.document, edited);
}

TEST_F(Gateway, HistoryKeepsTwoHundredStepsUnlessUnlimited) {
    for (int i = 0; i < 201; ++i)
        app.apply_inspector_edit(DocumentEdit::SetRuler{app.live.document.ruler, RulerSettings{{float(i), 0}}});
    ASSERT_EQ(app.live.history.undo.size(), 200u);
    EXPECT_EQ(std::get<DocumentEdit::SetRuler>(app.live.history.undo.front().edit.kind).new_value.origin.x, 1.0f);

    app.live.history.unlimited = true;
    select(ids[0]);
    for (int i = 0; i < 3; ++i) {
        drag(opacity(ids[0], 0.5f), {std::uint64_t(i), 1});
        app.apply_inspector_edit(DocumentEdit::SetRuler{app.live.document.ruler, RulerSettings{{float(i), 9}}});
    }
    EXPECT_EQ(app.live.history.undo.size(), 206u);
}

TEST_F(Gateway, LayerListEditsKeepReferencesByIdentity) {
    const std::uint64_t layer1 = app.live.document.layers[1].id;
    app.live.selection.active_layer = 1;
    app.live.selection.selection = {{1, ids[2]}, {0, 0}};  // a whole vector layer does not stay
    app.live.remembered_layer = layer1;
    app.apply_inspector_edit(DocumentEdit::InsertLayer{*Layer::new_blank_raster("Below", 2, 2), 0});
    EXPECT_EQ(app.live.selection.active_layer, std::optional<std::size_t>(2));
    EXPECT_EQ(app.live.selection.selection, (std::vector<std::pair<std::size_t, std::uint64_t>>{{2, ids[2]}}));
    app.live.selection.selection.emplace_back(0, 0);  // the raster layer as a whole

    app.undo();
    EXPECT_EQ(app.live.selection.active_layer, std::optional<std::size_t>(1));
    EXPECT_EQ(app.live.selection.selection, (std::vector<std::pair<std::size_t, std::uint64_t>>{{1, ids[2]}}));

    // Deleting a layer below the active one: the active layer follows its layer, the removed
    // layer's shapes leave the selection; undo brings the layer back.
    app.apply_inspector_edit(DocumentEdit::InsertLayer{Layer::with_name("Top"), 2});
    const std::uint64_t top = app.live.document.layers[2].id;
    app.live.selection.active_layer = 2;
    app.live.selection.selection = {{1, ids[0]}};
    app.apply_inspector_edit(DocumentEdit::RemoveLayer{Layer{}, 1});
    EXPECT_EQ(app.live.selection.active_layer, std::optional<std::size_t>(1));
    EXPECT_TRUE(app.live.selection.selection.empty());
    EXPECT_FALSE(app.live.remembered_layer);
    app.undo();
    EXPECT_EQ(app.live.document.layers[1].id, layer1);
    EXPECT_EQ(app.live.document.layers[1].kind.vector()->shapes.size(), 3u);
    EXPECT_EQ(app.live.document.layers[2].id, top);
    EXPECT_EQ(app.live.selection.active_layer, std::optional<std::size_t>(2));

    // Deleting the active layer itself leaves none.
    app.apply_inspector_edit(DocumentEdit::RemoveLayer{Layer{}, 2});
    EXPECT_FALSE(app.live.selection.active_layer);
}

TEST_F(Gateway, ShapesMovedToAnotherLayerStaySelected) {
    app.apply_inspector_edit(DocumentEdit::InsertLayer{Layer::with_name("Top"), 2});
    app.live.selection.selection = {{1, ids[1]}};
    std::vector<DocumentEdit> group;
    group.emplace_back(DocumentEdit::MoveShapesToLayer{1, 1, 2, 0, 1});
    app.apply_inspector_edit(DocumentEdit::Batch{std::move(group)});
    EXPECT_EQ(app.live.selection.selection, (std::vector<std::pair<std::size_t, std::uint64_t>>{{2, ids[1]}}));
    app.undo();
    EXPECT_EQ(app.live.selection.selection, (std::vector<std::pair<std::size_t, std::uint64_t>>{{1, ids[1]}}));
}

TEST_F(Gateway, RevalidationDropsStaleReferences) {
    Document& doc = app.live.document;
    const std::vector<Artboard> boards = doc.artboards;
    app.live.selected_artboard = boards.at(0).id;
    doc.guides = {{true, 10}, {false, 20}};
    app.live.selected_guides = {0, 1};
    app.apply_inspector_edit(DocumentEdit::SetArtboards{boards, {}});
    EXPECT_FALSE(app.live.selected_artboard);
    app.apply_inspector_edit(DocumentEdit::SetGuides{doc.guides, {{true, 10}}});
    EXPECT_EQ(app.live.selected_guides, std::vector<std::size_t>{0});
    // An active layer index past the end (after a change outside the layer list) moves to
    // the last layer.
    app.live.selection.active_layer = 7;
    app.revalidate_after_edit();
    EXPECT_EQ(app.live.selection.active_layer, std::optional<std::size_t>(1));
}

TEST_F(Gateway, UndoFirstRevertsALivePreview) {
    app.apply_inspector_edit(opacity(ids[0], 0.5f));
    // A live scale on the canvas: the document shows it, the starting shapes are saved.
    const Document before = app.live.document;
    app.edit_session = EditSession{{ShapeState{1, ids[0], shape(ids[0]).geom, 0}}};
    app.live.document.layers[1].find_shape(ids[0])->geom = Geom{geom::Rect{{0, 0}, {40, 40}, 0}};
    app.undo();
    EXPECT_EQ(app.live.document, before);
    EXPECT_FALSE(app.edit_session);
    EXPECT_EQ(app.live.history.undo.size(), 1u);
    app.undo();
    EXPECT_EQ(shape(ids[0]).opacity, 1.0f);

    // Redo cancels an open session and goes on.
    app.edit_session = EditSession{{ShapeState{1, ids[0], shape(ids[0]).geom, 0}}};
    app.live.document.layers[1].find_shape(ids[0])->geom = Geom{geom::Rect{{0, 0}, {40, 40}, 0}};
    app.redo();
    EXPECT_EQ(app.live.document, before);
}

TEST_F(Gateway, AnEditCommitsTheOpenSessionAsItsOwnStep) {
    const Geom start = shape(ids[0]).geom;
    app.edit_session = EditSession{{ShapeState{1, ids[0], start, 0}}};
    app.live.document.layers[1].find_shape(ids[0])->geom = Geom{geom::Rect{{5, 5}, {20, 20}, 0}};
    app.apply_inspector_edit(opacity(ids[1], 0.5f));
    EXPECT_FALSE(app.edit_session);
    ASSERT_EQ(app.live.history.undo.size(), 2u);
    app.undo();
    app.undo();
    EXPECT_EQ(shape(ids[0]).geom, start);
}

TEST_F(Gateway, PhotoStudioUndoLeavesTheDocumentHistory) {
    app.apply_inspector_edit(opacity(ids[0], 0.5f));
    app.studio = Studio::Photo;
    app.undo();
    EXPECT_EQ(shape(ids[0]).opacity, 0.5f);
    EXPECT_EQ(app.live.history.undo.size(), 1u);
}

TEST(InputHistory, MergesOnlyTheSameTargetAndKind) {
    std::vector<DocumentEdit> pieces;
    EXPECT_TRUE(input_history::collect_mergeable(DocumentEdit::SetFillOpacity{std::nullopt, 1, 1, 0.5f}, pieces));
    EXPECT_TRUE(input_history::collect_mergeable(DocumentEdit::SetFillOpacity{std::nullopt, 1, 0.5f, 0.2f}, pieces));
    EXPECT_TRUE(input_history::collect_mergeable(DocumentEdit::SetFillOpacity{7, 1, 1, 0.3f}, pieces));
    ASSERT_EQ(pieces.size(), 2u);  // the layer and its shape are different targets
    const auto& layer_piece = std::get<DocumentEdit::SetFillOpacity>(pieces[0].kind);
    EXPECT_EQ(layer_piece.old_value, 1.0f);
    EXPECT_EQ(layer_piece.new_value, 0.2f);
    EXPECT_FALSE(input_history::collect_mergeable(DocumentEdit::SetRuler{}, pieces));
    EXPECT_FALSE(input_history::collect_mergeable(DocumentEdit::AddShape{}, pieces));
}

TEST_F(Gateway, AnEditThatCouldNotApplyLeavesNoStep) {
    // The last layer cannot be removed; undoing a recorded refusal would insert an empty layer.
    app.live.document.layers.resize(1);
    const Document before = app.live.document;
    app.apply_inspector_edit(DocumentEdit::RemoveLayer{Layer{}, 0});
    app.apply_inspector_edit(DocumentEdit::SetShapeOpacity{0, 424242, 1, 0.5f});
    EXPECT_TRUE(app.live.history.undo.empty());
    app.undo();
    EXPECT_EQ(app.live.document, before);
}

TEST_F(Gateway, UndoRestoresTheSelectionOfAStepWithTargets) {
    app.live.selection.selection = {{1, ids[0]}};
    const HistoryTarget before = app.capture_history_target();
    app.apply_inspector_edit(DocumentEdit::InsertLayer{Layer::with_name("Group"), 0});
    app.live.selection.selection = {{2, ids[1]}, {2, ids[2]}};
    app.live.history.set_last_targets(before, app.capture_history_target());
    app.live.selection.selection.clear();
    app.undo();
    EXPECT_EQ(app.live.selection.selection, (std::vector<std::pair<std::size_t, std::uint64_t>>{{1, ids[0]}}));
    app.redo();
    EXPECT_EQ(app.live.selection.selection,
              (std::vector<std::pair<std::size_t, std::uint64_t>>{{2, ids[1]}, {2, ids[2]}}));
}
