// The one gateway every change of the active document passes: it applies the edit, records
// one undo step (folding the drags of one field into one step) and refreshes what depends on
// the document.
#include "app/app.h"
#include "document/input_history.h"

namespace tsr {

namespace {

constexpr std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    // splitmix64 finaliser over the running value and the next word
    h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBULL;
    h ^= h >> 31;
    return h;
}

}  // namespace

std::uint64_t App::selection_fingerprint() const {
    const SelectionState& sel = live.selection;
    std::uint64_t h = mix(0x7473722D73656CULL, static_cast<std::uint64_t>(studio));
    h = mix(h, sel.selection.size());
    for (const auto& [layer, object] : sel.selection) h = mix(mix(h, layer), object);
    h = mix(h, sel.active_layer ? *sel.active_layer + 1 : 0);
    h = mix(h, sel.selected_layer ? *sel.selected_layer : 0);
    h = mix(h, sel.selected_layer.has_value());
    h = mix(h, sel.individual_object ? sel.individual_object->first + 1 : 0);
    h = mix(h, sel.individual_object ? sel.individual_object->second : 0);
    h = mix(h, live.selected_artboard ? *live.selected_artboard : 0);
    return h;
}

void App::apply_inspector_edit(DocumentEdit edit) {
    std::optional<std::uint64_t> key;
    if (std::optional<FieldChangeMarker> marker = std::exchange(inspector_field_change, std::nullopt)) {
        // Anything that moved the revision since the last marked edit ends the run.
        if (!last_field_edit || *last_field_edit != revision) {
            live.history.key.reset();
            live.history.sealed = true;
        }
        std::uint64_t k = mix(mix(mix(0, marker->a), marker->b), selection_fingerprint());
        key = k == 0 ? 1 : k;
    }
    finish_transform_session(SessionEnd::Commit);
    // An edit whose target is gone is not recorded: undoing it would put back records the
    // edit never removed.
    if (apply_document_edit(edit)) record_edit(std::move(edit), key);
    live.dirty = true;
    relayout_all_text();
    last_field_edit = key ? std::optional(revision) : std::nullopt;
    revalidate_after_edit();
}

void App::record_edit(DocumentEdit recorded, std::optional<std::uint64_t> key) {
    History& history = live.history;
    if (!key) {
        history.push(std::move(recorded));
        return;
    }
    std::vector<DocumentEdit> pieces;
    if (!input_history::collect_mergeable(recorded, pieces)) {
        // A step of its own that nothing will merge into.
        history.sealed = true;
        history.push(std::move(recorded));
        history.sealed = true;
        return;
    }
    std::vector<DocumentEdit> previous;
    if (history.key == key && !history.undo.empty() &&
        input_history::collect_mergeable(history.undo.back().edit, previous)) {
        for (const DocumentEdit& piece : pieces) input_history::collect_mergeable(piece, previous);
        history.undo.back().edit = input_history::rebuild_edit(std::move(previous), live.document);
    } else {
        history.undo.push_back(
            HistoryEntry{std::nullopt, std::nullopt, input_history::rebuild_edit(std::move(pieces), live.document)});
        if (!history.unlimited && history.undo.size() > History::kLimit) history.undo.pop_front();
    }
    history.key = key;
    history.sealed = true;
    history.redo.clear();
}

}  // namespace tsr
