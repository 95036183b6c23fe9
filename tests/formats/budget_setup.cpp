// The formats tests run on a process-wide budget of a fixed small size, without the kernel's
// available-memory check, so that refusals are the same on every machine.

#include "formats/decode_fixtures.h"
#include "resources/pixel_budget.h"

namespace tsr::testing {
namespace {

const bool kBudgetConfigured = [] {
    PixelBudget::Options options;
    options.budget_bytes = kTestBudget;
    options.check_available = false;
    return PixelBudget::configure_global(std::move(options));
}();

}  // namespace

bool test_budget_configured() { return kBudgetConfigured; }

}  // namespace tsr::testing
