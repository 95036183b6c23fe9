#include "resources/pixel_budget.h"

#include <string>
#include <utility>

#include "resources/job_control.h"
#include "resources/lease_record.h"
#include "resources/saturating.h"

namespace tsr {
namespace {

using resources::detail::saturating_add;
using resources::detail::saturating_sub;

constexpr std::uint64_t kMiB = 1'048'576;
// Kept free for the rest of the system whenever an admission grows.
constexpr std::uint64_t kAvailableReserve = 268'435'456;
constexpr std::uint64_t kSmallestBudget = 268'435'456;
constexpr std::uint64_t kLargestBudget = 8'589'934'592;
constexpr std::uint64_t kUnknownMemoryBudget = 1'073'741'824;
constexpr std::chrono::milliseconds kWaitSlice{5};

constexpr const char* kShrinkRefused = "Cannot shrink admission below its owned buffer capacity";
constexpr const char* kCancelled = "Photo opening cancelled.";

std::uint64_t mib_rounded_up(std::uint64_t bytes) {
    return bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0);
}

std::string budget_message(std::uint64_t request, std::uint64_t budget) {
    return "This operation needs an estimated " + std::to_string(mib_rounded_up(request)) +
           " MiB; the shared pixel budget is " + std::to_string(budget / kMiB) +
           " MiB. Close other documents or increase available memory.";
}

std::string free_memory_message(std::uint64_t request) {
    return "Not enough free memory for this operation (" + std::to_string(mib_rounded_up(request)) +
           " MiB requested). Current documents and edits were kept.";
}

std::uint64_t budget_for_total(std::optional<std::uint64_t> total) {
    if (!total) return kUnknownMemoryBudget;
    const std::uint64_t half = *total / 2;
    const std::uint64_t size = half < kSmallestBudget + 1 ? kSmallestBudget : half;
    return size >= kLargestBudget ? kLargestBudget : size;
}

}  // namespace

struct PixelBudget::Holder {
    std::weak_ptr<const void> holder;
    MemoryLease lease;
};

struct PixelBudget::Plan {
    std::uint64_t bytes;
    std::uint64_t reserved;
    std::uint64_t in_use;
    std::uint64_t lease_in_use;
};

PixelBudget::PixelBudget(Options options)
    : budget_(options.budget_bytes
                  ? *options.budget_bytes
                  : budget_for_total(resources::read_meminfo("MemTotal:", options.meminfo))),
      check_available_(options.check_available),
      meminfo_(std::move(options.meminfo)),
      wait_limit_(options.wait_limit) {}

PixelBudget::~PixelBudget() = default;

namespace {

struct GlobalSetup {
    std::mutex mutex;
    bool created = false;
    PixelBudget::Options options;
};

GlobalSetup& global_setup() {
    static GlobalSetup* const setup = new GlobalSetup();
    return *setup;
}

}  // namespace

std::shared_ptr<PixelBudget> PixelBudget::global() {
    // Leaked on purpose: leases may outlive every static destructor.
    static const auto* const instance = [] {
        GlobalSetup& setup = global_setup();
        std::lock_guard guard(setup.mutex);
        setup.created = true;
        return new std::shared_ptr<PixelBudget>(create(std::move(setup.options)));
    }();
    return *instance;
}

bool PixelBudget::configure_global(Options options) {
    GlobalSetup& setup = global_setup();
    std::lock_guard guard(setup.mutex);
    if (setup.created) return false;
    setup.options = std::move(options);
    return true;
}

std::shared_ptr<PixelBudget> PixelBudget::create(Options options) {
    return std::shared_ptr<PixelBudget>(new PixelBudget(std::move(options)));
}

std::expected<void, std::string> PixelBudget::admit(const MemoryLease& lease, std::uint64_t bytes) {
    return admit_impl(lease, bytes, nullptr);
}

std::expected<void, std::string> PixelBudget::admit_with(const MemoryLease& lease,
                                                         std::uint64_t bytes,
                                                         const AdmitHook& hook) {
    return admit_impl(lease, bytes, &hook);
}

std::expected<void, std::string> PixelBudget::admit_impl(const MemoryLease& lease,
                                                         std::uint64_t bytes,
                                                         const AdmitHook* hook) {
    PixelBudget& budget = *lease.record_->budget;
    if (bytes > budget.budget_) return std::unexpected(budget_message(bytes, budget.budget_));
    if (hook != nullptr && *hook) {
        if (auto checked = (*hook)(); !checked) return std::unexpected(std::move(checked.error()));
    }
    budget.prune_holders();
    std::lock_guard guard(budget.mutex_);
    const auto plan = budget.plan_locked(lease, bytes);
    if (!plan) {
        return std::unexpected(plan.error() == Refusal::shrink ? std::string(kShrinkRefused)
                                                               : free_memory_message(bytes));
    }
    budget.commit_locked(lease, *plan);
    return {};
}

std::expected<void, std::string> PixelBudget::admit_waiting(const MemoryLease& lease,
                                                            std::uint64_t bytes,
                                                            const JobControl& job, bool wait) {
    PixelBudget& budget = *lease.record_->budget;
    if (bytes > budget.budget_) return std::unexpected(budget_message(bytes, budget.budget_));
    const auto start = std::chrono::steady_clock::now();
    if (job.cancel_flag().load()) return std::unexpected(std::string(kCancelled));
    for (;;) {
        budget.prune_holders();
        std::unique_lock guard(budget.mutex_);
        const auto plan = budget.plan_locked(lease, bytes);
        if (plan) {
            budget.commit_locked(lease, *plan);
            return {};
        }
        if (plan.error() == Refusal::shrink) return std::unexpected(std::string(kShrinkRefused));
        if (!wait || std::chrono::steady_clock::now() - start > budget.wait_limit_) {
            return std::unexpected(free_memory_message(bytes));
        }
        budget.changed_.wait_for(guard, kWaitSlice);
        guard.unlock();
        if (job.cancel_flag().load()) return std::unexpected(std::string(kCancelled));
    }
}

auto PixelBudget::plan_locked(const MemoryLease& lease, std::uint64_t bytes)
    -> std::expected<Plan, Refusal> {
    const MemoryLease::Record& record = *lease.record_;
    if (bytes < record.owned_capacity) return std::unexpected(Refusal::shrink);

    const std::uint64_t previous = record.admitted;
    const std::uint64_t held = record.in_use;
    std::uint64_t reserved = bytes;
    if (reserved_ >= previous) {
        reserved = reserved_ > UINT64_MAX - bytes ? UINT64_MAX : reserved_ + bytes - previous;
    }
    const std::uint64_t kept = std::min(bytes, held);
    const std::uint64_t in_use = saturating_sub(in_use_, held) + kept;

    if (reserved > budget_) return std::unexpected(Refusal::no_memory);
    if (bytes > previous && check_available_) {
        // Only admitted bytes that no buffer has filled yet still need fresh memory.
        const auto available = resources::read_meminfo("MemAvailable:", meminfo_);
        if (available &&
            saturating_add(saturating_sub(reserved, in_use), kAvailableReserve) > *available) {
            return std::unexpected(Refusal::no_memory);
        }
    }
    return Plan{bytes, reserved, in_use, kept};
}

void PixelBudget::commit_locked(const MemoryLease& lease, const Plan& plan) {
    MemoryLease::Record& record = *lease.record_;
    reserved_ = plan.reserved;
    in_use_ = plan.in_use;
    record.admitted = plan.bytes;
    record.in_use = plan.lease_in_use;
    changed_.notify_all();
}

void PixelBudget::register_holder(std::weak_ptr<const void> holder, MemoryLease lease) {
    std::lock_guard guard(mutex_);
    holders_.push_back(Holder{std::move(holder), std::move(lease)});
}

std::optional<MemoryLease> PixelBudget::lease_of_shared_buffer(
    const std::shared_ptr<const void>& buffer) {
    if (!buffer) return std::nullopt;
    std::lock_guard guard(mutex_);
    for (const Holder& entry : holders_) {
        // Same allocation: owner_before is false both ways.
        if (!entry.holder.owner_before(buffer) && !buffer.owner_before(entry.holder)) {
            return entry.lease;
        }
    }
    return std::nullopt;
}

void PixelBudget::prune_holders() {
    // Declared before the lock: the released leases take the same mutex.
    std::vector<MemoryLease> released;
    {
        std::lock_guard guard(mutex_);
        for (std::size_t i = 0; i < holders_.size();) {
            if (!holders_[i].holder.expired()) {
                ++i;
                continue;
            }
            released.push_back(std::move(holders_[i].lease));
            if (i + 1 != holders_.size()) holders_[i] = std::move(holders_.back());
            holders_.pop_back();
        }
    }
}

PixelBudget::Snapshot PixelBudget::snapshot() {
    prune_holders();
    std::lock_guard guard(mutex_);
    return Snapshot{reserved_, budget_};
}

std::uint64_t PixelBudget::in_use() {
    std::lock_guard guard(mutex_);
    return in_use_;
}

PixelBudget::Lock PixelBudget::lock() { return Lock(*this); }

}  // namespace tsr
