#pragma once
// The budgets and consistency rules a document's animation and its nested compositions must
// meet before they are rendered, exported or saved (Document::validate_compositions).
#include <vector>

#include "document/motion.h"

namespace tsr::compositions {

// True when some key's time is not strictly below the next key's time.
bool keys_out_of_order(const std::vector<Key>& keys);
// A curve is valid unless it is a cubic Bézier with a non-finite control, a control beyond
// ±10000, or x1 or x2 outside [0, 1].
bool is_valid_curve(const Ease& ease);

}  // namespace tsr::compositions
