// A fixed budget without the kernel's available-memory check, so refusals do not depend on the
// machine.
#include "resources/pixel_budget.h"

namespace tsr::testing {
namespace {

const bool kBudgetConfigured = [] {
    PixelBudget::Options options;
    options.budget_bytes = std::uint64_t{256} << 20;
    options.check_available = false;
    return PixelBudget::configure_global(std::move(options));
}();

}  // namespace
}  // namespace tsr::testing
