#pragma once
// Internal to the resources module: the record behind a MemoryLease handle.

#include <cstdint>
#include <memory>
#include <mutex>

#include "resources/memory_lease.h"

namespace tsr {

struct MemoryLease::Record {
    explicit Record(std::shared_ptr<PixelBudget> owning_budget)
        : budget(std::move(owning_budget)) {}
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    // Returns the admission to the budget.
    ~Record();

    const std::shared_ptr<PixelBudget> budget;
    // Guarded by the budget's mutex.
    std::uint64_t admitted = 0;
    std::uint64_t in_use = 0;
    std::uint64_t owned_capacity = 0;
    // Taken only after the budget's mutex.
    std::mutex owner_lock;
    std::weak_ptr<OwnerToken> owner;
};

}  // namespace tsr
