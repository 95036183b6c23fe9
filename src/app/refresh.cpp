// What stays true after every change of the active document: the revision counter and the
// change time, the references the application holds into the document, and the end of the
// on-canvas edit session.
#include <algorithm>

#include "app/app.h"

namespace tsr {

namespace document {

void restore_shape_states(std::vector<Layer>& layers, const std::vector<ShapeState>& states) {
    for (const ShapeState& state : states) {
        if (state.layer >= layers.size()) continue;
        Layer& layer = layers[state.layer];
        if (state.shape) {
            if (!layer.is_vector()) continue;
            Shape* shape = layer.find_shape(*state.shape);
            if (shape == nullptr) continue;
            if (state.geom) shape->geom = *state.geom;
            shape->rotation = state.rotation;
        } else if (auto* raster = layer.kind.raster()) {
            raster->origin = state.origin;
            raster->size = state.size;
            raster->rotation = state.rotation;
        }
    }
}

}  // namespace document

void App::relayout_all_text() {
    // Text composition comes with the text engine; what callers rely on here is that the
    // revision moves and the change time is stamped.
    ++revision;
    live.changed_at = Clock::now();
}

void App::revalidate_after_edit() {
    const Document& doc = live.document;
    if (live.selected_artboard &&
        std::none_of(doc.artboards.begin(), doc.artboards.end(),
                     [&](const Artboard& a) { return a.id == *live.selected_artboard; }))
        live.selected_artboard.reset();
    if (live.remembered_layer && std::none_of(doc.layers.begin(), doc.layers.end(), [&](const Layer& l) {
            return l.id == *live.remembered_layer;
        }))
        live.remembered_layer.reset();
    // Vector layers are selected through their shapes, other layers as a whole.
    std::erase_if(live.selection.selection, [&](const std::pair<std::size_t, std::uint64_t>& pair) {
        if (pair.first >= doc.layers.size()) return true;
        const Layer& layer = doc.layers[pair.first];
        if (pair.second != 0) return !layer.is_vector() || layer.find_shape(pair.second) == nullptr;
        return layer.is_vector();
    });
    std::erase_if(live.selected_guides, [&](std::size_t guide) { return guide >= doc.guides.size(); });
    if (live.selection.active_layer && *live.selection.active_layer >= doc.layers.size()) {
        if (doc.layers.empty())
            live.selection.active_layer.reset();
        else
            live.selection.active_layer = doc.layers.size() - 1;
    }
}

void App::finish_transform_session(SessionEnd mode) {
    if (mode == SessionEnd::Commit && edit_session) {
        // The live changes are in the document already: record them as one step.
        EditSession session = std::move(*edit_session);
        edit_session.reset();
        std::vector<DocumentEdit> changes;
        for (const ShapeState& state : session.starting_shapes) {
            if (state.layer >= live.document.layers.size()) continue;
            const Layer& layer = live.document.layers[state.layer];
            if (state.shape) {
                const Shape* shape = layer.is_vector() ? layer.find_shape(*state.shape) : nullptr;
                if (shape == nullptr || !state.geom) continue;
                if (*state.geom == shape->geom && state.rotation == shape->rotation) continue;
                changes.emplace_back(DocumentEdit::SetShapeGeometry{state.layer, *state.shape, *state.geom, shape->geom,
                                                                    state.rotation, shape->rotation});
            } else if (const auto* raster = layer.kind.raster()) {
                DocumentEdit::RasterTransform before{state.origin, state.size, state.rotation};
                DocumentEdit::RasterTransform after{raster->origin, raster->size, raster->rotation};
                if (before == after) continue;
                changes.emplace_back(DocumentEdit::SetRasterTransform{state.layer, before, after});
            }
        }
        if (changes.size() == 1)
            apply_inspector_edit(std::move(changes.front()));
        else if (!changes.empty())
            apply_inspector_edit(DocumentEdit::Batch{std::move(changes)});
    }
    std::optional<EditSession> session = std::exchange(edit_session, std::nullopt);
    if (session && !session->starting_shapes.empty()) {
        document::restore_shape_states(live.document.layers, session->starting_shapes);
        relayout_all_text();
    }
}

}  // namespace tsr
