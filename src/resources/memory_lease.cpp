#include "resources/memory_lease.h"

#include <cassert>
#include <limits>

#include "resources/lease_record.h"
#include "resources/saturating.h"

namespace tsr {
namespace {

constexpr const char* kSizeOverflow = "Buffer allocation size overflow";
constexpr const char* kForeignOrSmallLease =
    "Initialized storage needs a same-pool lease covering its actual capacity";
constexpr const char* kLeaseTaken = "A memory lease already belongs to another initialized buffer";

}  // namespace

using resources::detail::saturating_add;
using resources::detail::saturating_sub;

MemoryLease::Record::~Record() {
    if (admitted == 0 && in_use == 0) return;
    PixelBudget& pool = *budget;
    std::lock_guard guard(pool.mutex_);
    pool.reserved_ = saturating_sub(pool.reserved_, admitted);
    pool.in_use_ = saturating_sub(pool.in_use_, in_use);
    pool.changed_.notify_all();
}

std::expected<MemoryLease, std::string> MemoryLease::acquire(
    const std::shared_ptr<PixelBudget>& budget, std::uint64_t bytes) {
    MemoryLease lease(std::make_shared<Record>(budget));
    if (auto admitted = PixelBudget::admit(lease, bytes); !admitted) {
        return std::unexpected(std::move(admitted.error()));
    }
    return lease;
}

std::expected<MemoryLease, std::string> MemoryLease::acquire_with_hook(std::uint64_t bytes,
                                                                       const AdmitHook& hook) {
    MemoryLease lease(std::make_shared<Record>(PixelBudget::global()));
    if (auto admitted = PixelBudget::admit_with(lease, bytes, hook); !admitted) {
        return std::unexpected(std::move(admitted.error()));
    }
    return lease;
}

namespace {

std::expected<MemoryLease, std::string> acquire_on_global(std::uint64_t bytes, const JobControl& job,
                                                          bool wait) {
    auto lease = MemoryLease::acquire(PixelBudget::global(), 0);
    if (!lease) return lease;
    if (auto admitted = PixelBudget::admit_waiting(*lease, bytes, job, wait); !admitted) {
        return std::unexpected(std::move(admitted.error()));
    }
    return lease;
}

}  // namespace

std::expected<MemoryLease, std::string> MemoryLease::acquire_waiting(std::uint64_t bytes,
                                                                     const JobControl& job) {
    return acquire_on_global(bytes, job, true);
}

std::expected<MemoryLease, std::string> MemoryLease::acquire_cancellable(std::uint64_t bytes,
                                                                         const JobControl& job) {
    return acquire_on_global(bytes, job, false);
}

std::expected<void, std::string> MemoryLease::bind_storage(
    PixelBudget& budget, std::uint64_t capacity, std::uint64_t length, std::size_t element_size,
    const MemoryLease& lease, const std::shared_ptr<OwnerToken>& token) {
    assert(token != nullptr);
    assert(length <= capacity);
    if (element_size != 0 && capacity > std::numeric_limits<std::uint64_t>::max() / element_size) {
        return std::unexpected(std::string(kSizeOverflow));
    }
    const std::uint64_t capacity_bytes = capacity * element_size;
    const std::uint64_t length_bytes = length * element_size;
    const std::weak_ptr<OwnerToken> owner = token;

    Record& record = *lease.record_;
    std::lock_guard guard(budget.mutex_);
    if (record.budget.get() != &budget || record.admitted < capacity_bytes) {
        return std::unexpected(std::string(kForeignOrSmallLease));
    }
    std::lock_guard owner_guard(record.owner_lock);
    if (const auto current = record.owner.lock(); current && current != token) {
        return std::unexpected(std::string(kLeaseTaken));
    }
    record.owner = owner;
    budget.in_use_ = saturating_add(saturating_sub(budget.in_use_, record.in_use), length_bytes);
    record.in_use = length_bytes;
    record.owned_capacity = capacity_bytes;
    budget.changed_.notify_all();
    return {};
}

std::expected<void, std::string> MemoryLease::bind_buffer(
    PixelBudget& budget, std::uint64_t capacity, std::uint64_t length, const MemoryLease& lease,
    const std::shared_ptr<OwnerToken>& token) {
    return bind_storage(budget, capacity, length, 1, lease, token);
}

std::expected<void, std::string> MemoryLease::bind_initialized_buffer(
    PixelBudget& budget, std::uint64_t capacity, std::uint64_t length, const MemoryLease& lease,
    const std::shared_ptr<OwnerToken>& token) {
    return bind_storage(budget, capacity, length, 2, lease, token);
}

void MemoryLease::unbind(const PixelBudget::Lock& lock, const MemoryLease& lease,
                         [[maybe_unused]] const std::shared_ptr<OwnerToken>& token, bool clear) {
    Record& record = *lease.record_;
    PixelBudget& budget = lock.budget();
    assert(record.budget.get() == &budget);
    std::lock_guard owner_guard(record.owner_lock);
    assert(record.owner.lock() == token);
    record.owner.reset();
    budget.in_use_ = saturating_sub(budget.in_use_, record.in_use);
    record.in_use = 0;
    if (clear) record.owned_capacity = 0;
    budget.changed_.notify_all();
}

const std::shared_ptr<PixelBudget>& MemoryLease::budget() const { return record_->budget; }

std::uint64_t MemoryLease::admitted() const {
    std::lock_guard guard(record_->budget->mutex_);
    return record_->admitted;
}

std::uint64_t MemoryLease::in_use() const {
    std::lock_guard guard(record_->budget->mutex_);
    return record_->in_use;
}

std::uint64_t MemoryLease::owned_capacity() const {
    std::lock_guard guard(record_->budget->mutex_);
    return record_->owned_capacity;
}

namespace resources {

std::expected<void, std::string> init_leased_storage(PixelBudget& budget, std::uint64_t capacity,
                                                     std::uint64_t length, const MemoryLease& lease,
                                                     const std::shared_ptr<OwnerToken>& token) {
    return MemoryLease::bind_storage(budget, capacity, length, 4, lease, token);
}

}  // namespace resources
}  // namespace tsr
