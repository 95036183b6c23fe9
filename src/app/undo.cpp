// Undo and redo over the active document's edit log, and the one place that applies an edit
// to the active document for the application.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "app/app.h"

namespace tsr {

namespace {

// Edits that insert, remove or move layers, or move or replace shapes wholesale, shift the
// meaning of layer indices.
bool changes_layer_list(const DocumentEdit& edit) {
    return std::visit(
        [](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, DocumentEdit::Batch>) {
                return std::any_of(k.edits.begin(), k.edits.end(), changes_layer_list);
            } else {
                return std::is_same_v<K, DocumentEdit::InsertLayer> || std::is_same_v<K, DocumentEdit::RemoveLayer> ||
                       std::is_same_v<K, DocumentEdit::MoveLayer> || std::is_same_v<K, DocumentEdit::ReplaceLayer> ||
                       std::is_same_v<K, DocumentEdit::ReplaceLayerShapes> ||
                       std::is_same_v<K, DocumentEdit::MoveShapesToLayer>;
            }
        },
        edit.kind);
}

std::optional<std::uint64_t> layer_id_at(const Document& doc, std::size_t index) {
    if (index >= doc.layers.size()) return std::nullopt;
    return doc.layers[index].id;
}

// A pair with a shape goes to the first vector layer that now holds the shape; a whole layer
// follows its layer id.
std::optional<std::pair<std::size_t, std::uint64_t>> resolve_pair(
    const Document& doc, const std::unordered_map<std::uint64_t, std::size_t>& index_of, std::uint64_t layer_id,
    std::uint64_t object) {
    if (object != 0) {
        for (std::size_t i = 0; i < doc.layers.size(); ++i)
            if (doc.layers[i].is_vector() && doc.layers[i].find_shape(object) != nullptr)
                return std::pair{i, object};
        return std::nullopt;
    }
    auto it = index_of.find(layer_id);
    if (it == index_of.end()) return std::nullopt;
    return std::pair{it->second, std::uint64_t{0}};
}

}  // namespace

bool App::apply_document_edit(DocumentEdit& edit) {
    Document& doc = live.document;
    SelectionState& sel = live.selection;
    const bool list_edit = changes_layer_list(edit);

    std::optional<std::uint64_t> active_id;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;  // (layer id, object id)
    std::optional<std::pair<std::uint64_t, std::uint64_t>> individual;
    if (list_edit) {
        if (sel.active_layer) active_id = layer_id_at(doc, *sel.active_layer);
        for (const auto& [index, object] : sel.selection)
            if (auto id = layer_id_at(doc, index)) pairs.emplace_back(*id, object);
        if (sel.individual_object)
            if (auto id = layer_id_at(doc, sel.individual_object->first))
                individual = std::pair{*id, sel.individual_object->second};
    }

    const bool applied = doc.apply_edit_exact(edit);

    if (!list_edit) return applied;
    std::unordered_map<std::uint64_t, std::size_t> index_of;
    for (std::size_t i = 0; i < doc.layers.size(); ++i) index_of.emplace(doc.layers[i].id, i);
    sel.active_layer.reset();
    if (active_id)
        if (auto it = index_of.find(*active_id); it != index_of.end()) sel.active_layer = it->second;
    sel.selection.clear();
    for (const auto& [layer_id, object] : pairs)
        if (auto pair = resolve_pair(doc, index_of, layer_id, object)) sel.selection.push_back(*pair);
    sel.individual_object.reset();
    if (individual) sel.individual_object = resolve_pair(doc, index_of, individual->first, individual->second);
    if (live.remembered_layer && !index_of.contains(*live.remembered_layer)) live.remembered_layer.reset();
    return applied;
}

HistoryTarget App::capture_history_target() const {
    const SelectionState& sel = live.selection;
    bool group_valid = sel.group_cache && sel.group_cache->document_key == live.swap_id && !sel.selected_layer;
    if (group_valid) {
        std::set<std::pair<std::uint64_t, std::uint64_t>> objects;
        for (const auto& [index, object] : sel.selection)
            if (auto id = layer_id_at(live.document, index)) objects.emplace(*id, object);
        group_valid = objects == sel.group_cache->objects;
    }
    return history_target::capture(live.document, live.swap_id, sel, group_valid);
}

void App::undo() {
    // The photo studio keeps its own history of folder settings; the document's stays put.
    if (studio == Studio::Photo) return;
    const bool live_preview = edit_session && !edit_session->starting_shapes.empty();
    finish_transform_session(SessionEnd::Cancel);
    if (live_preview) return;
    std::optional<HistoryStep> step = live.history.undo_step();
    if (step) apply_history_step(*step, "undo");
}

void App::redo() {
    if (studio == Studio::Photo) return;
    finish_transform_session(SessionEnd::Cancel);
    std::optional<HistoryStep> step = live.history.redo_step();
    if (step) apply_history_step(*step, "redo");
}

void App::apply_history_step(HistoryStep& step, const char* status_text) {
    apply_document_edit(step.edit);
    if (step.target) history_target::restore(live.document, live.swap_id, *step.target, live.selection);
    live.dirty = true;
    revalidate_after_edit();
    relayout_all_text();
    status = status_text;
}

}  // namespace tsr
