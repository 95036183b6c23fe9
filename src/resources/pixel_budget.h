#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "resources/meminfo.h"

namespace tsr {

class JobControl;
class MemoryLease;

// A caller's check run before an admission, for progress and cancellation.
using AdmitHook = std::function<std::expected<void, std::string>()>;

// The one process-wide pixel-memory budget. Every large allocation admits its size here first
// and keeps a MemoryLease for as long as the memory lives.
class PixelBudget {
public:
    struct Options {
        // Absent: half the MemTotal, clamped to 256 MiB .. 8 GiB (1 GiB when unknown).
        std::optional<std::uint64_t> budget_bytes;
        // Consult MemAvailable when an admission grows.
        bool check_available = true;
        // Empty: /proc/meminfo.
        resources::MeminfoSource meminfo;
        // How long a waiting admission keeps retrying.
        std::chrono::milliseconds wait_limit{30'000};
    };

    struct Snapshot {
        std::uint64_t reserved;
        std::uint64_t budget;
    };

    class Lock;

    // Created on first use, never destroyed.
    static std::shared_ptr<PixelBudget> global();
    // Fixes the options of the process-wide budget before its first use, e.g. a small fixed size
    // for a test program; false (and no effect) once it exists.
    static bool configure_global(Options options);
    // A separate budget, e.g. of a chosen size for tests.
    static std::shared_ptr<PixelBudget> create(Options options);

    ~PixelBudget();
    PixelBudget(const PixelBudget&) = delete;
    PixelBudget& operator=(const PixelBudget&) = delete;

    // Sets the lease's admitted size on its own budget; it may grow or shrink.
    static std::expected<void, std::string> admit(const MemoryLease& lease, std::uint64_t bytes);
    static std::expected<void, std::string> admit_with(const MemoryLease& lease,
                                                       std::uint64_t bytes, const AdmitHook& hook);
    // When wait is set, a refusal for lack of memory is retried until the wait limit, observing
    // the job's cancel flag.
    static std::expected<void, std::string> admit_waiting(const MemoryLease& lease,
                                                          std::uint64_t bytes,
                                                          const JobControl& job, bool wait);

    // Keeps the lease alive for as long as the holder lives.
    void register_holder(std::weak_ptr<const void> holder, MemoryLease lease);
    // The lease registered first for this very buffer, if any.
    std::optional<MemoryLease> lease_of_shared_buffer(const std::shared_ptr<const void>& buffer);

    // The budget's total size in bytes.
    std::uint64_t capacity() const { return budget_; }

    Snapshot snapshot();
    // Bytes that bound buffers actually hold.
    std::uint64_t in_use();

    // Holds the budget's mutex for MemoryLease::unbind. While it is held, call nothing else of
    // this budget or its leases and drop no lease: they take the same mutex.
    [[nodiscard]] Lock lock();

private:
    struct Holder;
    struct Plan;
    enum class Refusal { shrink, no_memory };

    explicit PixelBudget(Options options);

    static std::expected<void, std::string> admit_impl(const MemoryLease& lease,
                                                       std::uint64_t bytes, const AdmitHook* hook);
    std::expected<Plan, Refusal> plan_locked(const MemoryLease& lease, std::uint64_t bytes);
    void commit_locked(const MemoryLease& lease, const Plan& plan);
    void prune_holders();

    friend class MemoryLease;

    const std::uint64_t budget_;
    const bool check_available_;
    const resources::MeminfoSource meminfo_;
    const std::chrono::milliseconds wait_limit_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Holder> holders_;
    std::uint64_t reserved_ = 0;
    std::uint64_t in_use_ = 0;
};

class PixelBudget::Lock {
public:
    PixelBudget& budget() const { return *budget_; }

private:
    friend class PixelBudget;
    explicit Lock(PixelBudget& budget) : budget_(&budget), guard_(budget.mutex_) {}

    PixelBudget* budget_;
    std::unique_lock<std::mutex> guard_;
};

}  // namespace tsr
