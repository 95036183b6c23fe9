#include "document/raw_list.h"

#include "resources/pixel_budget.h"

namespace tsr::document {

std::expected<MemoryLease, std::string> admit_blank_records(std::uint64_t bytes) {
    return MemoryLease::acquire(PixelBudget::global(), bytes);
}

}  // namespace tsr::document
