#include "document/history.h"

namespace tsr {

void History::push(DocumentEdit edit) {
    key.reset();
    const bool was_sealed = std::exchange(sealed, false);
    redo.clear();
    if (!was_sealed && !undo.empty() && DocumentEdit::absorb(undo.back().edit, edit)) return;
    undo.push_back(HistoryEntry{std::nullopt, std::nullopt, std::move(edit)});
    if (!unlimited && undo.size() > kLimit) undo.pop_front();
}

bool History::apply(Document& doc, DocumentEdit edit) {
    if (!doc.apply_edit_exact(edit)) return false;
    push(std::move(edit));
    return true;
}

void History::clear() {
    undo.clear();
    redo.clear();
    key.reset();
    sealed = false;
}

void History::set_last_targets(HistoryTarget before, HistoryTarget after) {
    if (undo.empty()) return;
    undo.back().before = std::move(before);
    undo.back().after = std::move(after);
    key.reset();
    sealed = true;
}

std::optional<HistoryStep> History::undo_step() {
    key.reset();
    sealed = true;
    if (undo.empty()) return std::nullopt;
    redo.push_back(std::move(undo.back()));
    undo.pop_back();
    const HistoryEntry& entry = redo.back();
    return HistoryStep{entry.edit.clone().inverse(), entry.before};
}

std::optional<HistoryStep> History::redo_step() {
    key.reset();
    sealed = true;
    if (redo.empty()) return std::nullopt;
    undo.push_back(std::move(redo.back()));
    redo.pop_back();
    const HistoryEntry& entry = undo.back();
    return HistoryStep{entry.edit.clone(), entry.after};
}

}  // namespace tsr
