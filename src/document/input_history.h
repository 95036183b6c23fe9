#pragma once
// Folding the edits of one dragged field into one undo step: edits that set one value of one
// target merge, keeping the earliest before-value and the latest after-value.
#include <vector>

#include "document/edit.h"

namespace tsr::input_history {

// Appends the edit's leaves to `pieces`, folding each into a piece of the same kind and
// target. False when the edit holds a kind that does not merge; the leaves before it stay.
bool collect_mergeable(const DocumentEdit& edit, std::vector<DocumentEdit>& pieces);
// Folds `later` into `piece` when both set the same value of the same target.
bool merge_piece(DocumentEdit& piece, const DocumentEdit& later);
// The pieces with their after-values read again from the document (targets that are gone
// keep theirs): the single piece, or a Batch of them in order.
DocumentEdit rebuild_edit(std::vector<DocumentEdit> pieces, const Document& doc);

}  // namespace tsr::input_history
