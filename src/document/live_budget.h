#pragma once
// The pixel budget of a live-collaboration replica, checked before it is saved or kept.
#include <expected>
#include <string>

#include "document/replica.h"

namespace tsr::collaboration {

// Every pixel payload the replica holds, in its base cells and in the written values of its
// changes (withdrawn ones too), must decode within the budget; retained sources inside values
// are checked as well. The first problem is returned.
std::expected<void, std::string> check_live_pixel_budget(const Replica& replica);

}  // namespace tsr::collaboration
