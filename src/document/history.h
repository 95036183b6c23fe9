#pragma once
// The undo history of one document: an edit log. Undo applies the inverse of an entry's edit,
// redo the edit again; the document is never copied per step.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "document/edit.h"
#include "document/history_target.h"

namespace tsr {

struct HistoryEntry {
    std::optional<HistoryTarget> before;  // restored by undo
    std::optional<HistoryTarget> after;   // restored by redo
    DocumentEdit edit;                    // the forward change
};

// What undo or redo applies, with the selection to restore afterwards.
struct HistoryStep {
    DocumentEdit edit;
    std::optional<HistoryTarget> target;
};

struct History {
    static constexpr std::size_t kLimit = 200;

    std::optional<std::uint64_t> key;  // coalescing key of the last keyed step
    std::deque<HistoryEntry> undo;     // oldest first
    std::deque<HistoryEntry> redo;     // the entry undone last at the end
    bool sealed = false;               // the next push starts a new entry
    bool unlimited = false;            // no bound while replaying many steps

    // Records an edit that has been applied, merging it into the last entry when it changes
    // the same thing.
    void push(DocumentEdit edit);
    // Applies the edit and records what was done; an edit that changed nothing leaves no
    // entry. Returns whether it applied.
    bool apply(Document& doc, DocumentEdit edit);
    void clear();
    // Attaches selection snapshots to the newest entry and seals it.
    void set_last_targets(HistoryTarget before, HistoryTarget after);

    // The inverse of the newest entry's edit with its `before`; the entry moves to redo.
    std::optional<HistoryStep> undo_step();
    // A copy of the newest redo entry's edit with its `after`; the entry moves back.
    std::optional<HistoryStep> redo_step();
};

}  // namespace tsr
