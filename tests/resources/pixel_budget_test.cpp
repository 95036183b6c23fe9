#include "resources/pixel_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "budget_fixtures.h"
#include "resources/job_control.h"
#include "resources/memory_lease.h"

namespace tsr {
namespace {

using namespace std::chrono_literals;
using testing::error_of;
using testing::FakeMeminfo;
using testing::kMiB;
using testing::make_budget;

std::string budget_text(std::uint64_t n, std::uint64_t m) {
    return "This operation needs an estimated " + std::to_string(n) +
           " MiB; the shared pixel budget is " + std::to_string(m) +
           " MiB. Close other documents or increase available memory.";
}

std::string free_text(std::uint64_t n) {
    return "Not enough free memory for this operation (" + std::to_string(n) +
           " MiB requested). Current documents and edits were kept.";
}

const std::string kShrinkText = "Cannot shrink admission below its owned buffer capacity";
const std::string kCancelledText = "Photo opening cancelled.";

MemoryLease acquire(const std::shared_ptr<PixelBudget>& budget, std::uint64_t bytes) {
    auto lease = MemoryLease::acquire(budget, bytes);
    EXPECT_TRUE(lease.has_value()) << lease.error();
    return std::move(*lease);
}

// Binds a buffer that has filled `length` of `capacity` bytes to the lease.
std::shared_ptr<OwnerToken> bind_bytes(PixelBudget& budget, const MemoryLease& lease,
                                       std::uint64_t capacity, std::uint64_t length) {
    auto token = std::make_shared<OwnerToken>();
    auto bound = MemoryLease::bind_buffer(budget, capacity, length, lease, token);
    EXPECT_TRUE(bound.has_value()) << bound.error();
    return token;
}

struct Totals {
    std::uint64_t reserved;
    std::uint64_t in_use;
    friend bool operator==(const Totals&, const Totals&) = default;
};

Totals totals(PixelBudget& budget) { return {budget.snapshot().reserved, budget.in_use()}; }

TEST(JobControl, StartsClearAndIsShared) {
    const JobControl job = JobControl::create();
    EXPECT_FALSE(job.cancel_flag().load());
    EXPECT_EQ(job.state().load(), 0u);
    EXPECT_EQ(job.progress_done().load(), 0u);
    EXPECT_EQ(job.progress_total().load(), 0u);
    const JobControl copy = job;
    copy.cancel_flag().store(true);
    copy.progress_total().store(7);
    EXPECT_TRUE(job.cancel_flag().load());
    EXPECT_EQ(job.progress_total().load(), 7u);
    EXPECT_FALSE(JobControl::create().cancel_flag().load());
}

struct SizeCase {
    const char* name;
    std::optional<std::string> meminfo;
    std::uint64_t expected;
};

class BudgetSizeRule : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BudgetSizeRule, HalfOfMemTotalClamped) {
    PixelBudget::Options options;
    const auto text = GetParam().meminfo;
    options.meminfo = [text] { return text; };
    EXPECT_EQ(PixelBudget::create(options)->snapshot().budget, GetParam().expected);
}

std::string total_kib(std::uint64_t kib) { return "MemTotal: " + std::to_string(kib) + " kB\n"; }

INSTANTIATE_TEST_SUITE_P(
    Sizes, BudgetSizeRule,
    ::testing::Values(SizeCase{"unreadable", std::nullopt, 1024 * kMiB},
                      SizeCase{"no_mem_total", "MemAvailable: 1000 kB\n", 1024 * kMiB},
                      SizeCase{"mib_400", total_kib(400 * 1024), 256 * kMiB},
                      SizeCase{"mib_512", total_kib(512 * 1024), 256 * kMiB},
                      SizeCase{"just_over_512_mib", total_kib(512 * 1024 + 2), 256 * kMiB + 1024},
                      SizeCase{"gib_6", total_kib(6 * 1024 * 1024), 3072 * kMiB},
                      SizeCase{"gib_16", total_kib(16 * 1024 * 1024), 8192 * kMiB},
                      SizeCase{"gib_64", total_kib(64 * 1024 * 1024), 8192 * kMiB}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PixelBudgetGlobal, OneInstanceForEveryThread) {
    const auto first = PixelBudget::global();
    std::shared_ptr<PixelBudget> seen[4];
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = PixelBudget::global(); });
    for (auto& t : threads) t.join();
    for (const auto& other : seen) EXPECT_EQ(other, first);
    const std::uint64_t size = first->snapshot().budget;
    EXPECT_GE(size, 256 * kMiB);
    EXPECT_LE(size, 8192 * kMiB);
    // Once the budget exists its options are fixed.
    PixelBudget::Options options;
    options.budget_bytes = 1 * kMiB;
    EXPECT_FALSE(PixelBudget::configure_global(std::move(options)));
    EXPECT_EQ(PixelBudget::global()->snapshot().budget, size);
}

TEST(PixelBudgetAdmit, RequestLargerThanBudgetNamesRoundedSizes) {
    // 64 MiB and a bit: the budget rounds down, the request up.
    const auto budget = make_budget(64 * kMiB + 1000);
    auto lease = acquire(budget, 0);
    EXPECT_TRUE(PixelBudget::admit(lease, 64 * kMiB + 1000).has_value());
    EXPECT_EQ(error_of(PixelBudget::admit(lease, 64 * kMiB + 1001)), budget_text(65, 64));
    EXPECT_EQ(lease.admitted(), 64 * kMiB + 1000);
    EXPECT_EQ(error_of(MemoryLease::acquire(budget, 200 * kMiB)), budget_text(200, 64));
}

TEST(PixelBudgetAdmit, FreeMemoryMessageRoundsTheRequestUp) {
    const auto budget = make_budget(2 * kMiB);
    const auto other = acquire(budget, kMiB);
    auto lease = acquire(budget, 0);
    EXPECT_EQ(error_of(PixelBudget::admit(lease, 1'048'577)), free_text(2));
}

TEST(PixelBudgetAdmit, GrowthChecksTheWholeNewTotalAndKeepsEverythingOnRefusal) {
    const auto budget = make_budget(350 * kMiB);
    const auto other = acquire(budget, 100 * kMiB);
    auto lease = acquire(budget, 100 * kMiB);
    bind_bytes(*budget, lease, 60 * kMiB, 40 * kMiB);
    const Totals before = totals(*budget);

    EXPECT_EQ(error_of(PixelBudget::admit(lease, 300 * kMiB)), free_text(300));
    EXPECT_EQ(totals(*budget), before);
    EXPECT_EQ(lease.admitted(), 100 * kMiB);
    EXPECT_EQ(lease.in_use(), 40 * kMiB);

    ASSERT_TRUE(PixelBudget::admit(lease, 250 * kMiB).has_value());
    EXPECT_EQ(totals(*budget), (Totals{350 * kMiB, 40 * kMiB}));
}

TEST(PixelBudgetAdmit, ShrinkStopsAtTheOwnedCapacityAndNeverReadsMeminfo) {
    FakeMeminfo meminfo;
    meminfo.set_available(300 * kMiB);
    const auto budget = make_budget(1024 * kMiB, &meminfo);
    auto lease = acquire(budget, 20 * kMiB);
    const auto token = bind_bytes(*budget, lease, 10 * kMiB, 5 * kMiB);

    meminfo.set_available(0);
    const int reads = meminfo.reads();
    EXPECT_TRUE(PixelBudget::admit(lease, 15 * kMiB).has_value());
    EXPECT_TRUE(PixelBudget::admit(lease, 10 * kMiB).has_value());
    EXPECT_EQ(meminfo.reads(), reads);
    EXPECT_EQ(error_of(PixelBudget::admit(lease, 10 * kMiB - 1)), kShrinkText);
    EXPECT_EQ(lease.admitted(), 10 * kMiB);
    EXPECT_EQ(totals(*budget), (Totals{10 * kMiB, 5 * kMiB}));
    // Growing reads the report again.
    EXPECT_EQ(error_of(PixelBudget::admit(lease, 11 * kMiB)), free_text(11));
    EXPECT_EQ(meminfo.reads(), reads + 1);
}

struct AvailableCase {
    const char* name;
    std::uint64_t other_mib;  // another lease, bound to a buffer of that capacity
    std::uint64_t other_filled_mib;
    std::uint64_t request_mib;
    bool admitted;
};

class AvailableMemoryCheck : public ::testing::TestWithParam<AvailableCase> {};

TEST_P(AvailableMemoryCheck, UnfilledBytesPlusReserveMustFit) {
    const AvailableCase& c = GetParam();
    FakeMeminfo meminfo;
    meminfo.set_available(300 * kMiB);
    const auto budget = make_budget(1024 * kMiB, &meminfo);
    auto other = acquire(budget, c.other_mib * kMiB);
    std::shared_ptr<OwnerToken> token;
    if (c.other_mib > 0) {
        token = bind_bytes(*budget, other, c.other_mib * kMiB, c.other_filled_mib * kMiB);
    }
    const Totals before = totals(*budget);

    auto lease = MemoryLease::acquire(budget, c.request_mib * kMiB);
    if (c.admitted) {
        ASSERT_TRUE(lease.has_value()) << lease.error();
        EXPECT_EQ(budget->snapshot().reserved, (c.other_mib + c.request_mib) * kMiB);
    } else {
        EXPECT_EQ(error_of(lease), free_text(c.request_mib));
        EXPECT_EQ(totals(*budget), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AvailableMemoryCheck,
                         ::testing::Values(AvailableCase{"fits_with_reserve", 0, 0, 40, true},
                                           AvailableCase{"exceeds_with_reserve", 0, 0, 50, false},
                                           AvailableCase{"filled_bytes_do_not_count", 20, 20, 40,
                                                         true},
                                           AvailableCase{"unfilled_bytes_count", 20, 0, 40, false},
                                           AvailableCase{"exactly_available", 0, 0, 44, true},
                                           AvailableCase{"one_mib_over", 0, 0, 45, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PixelBudgetAdmit, WithoutMemAvailableOnlyTheBudgetLimits) {
    FakeMeminfo meminfo;
    meminfo.set_text("MemTotal: 1024 kB\n");
    const auto budget = make_budget(1024 * kMiB, &meminfo);
    EXPECT_TRUE(MemoryLease::acquire(budget, 1000 * kMiB).has_value());
    EXPECT_GT(meminfo.reads(), 0);

    meminfo.set_text(std::nullopt);
    EXPECT_TRUE(MemoryLease::acquire(budget, 1000 * kMiB).has_value());
}

TEST(PixelBudgetAdmit, UncheckedBudgetNeverReadsMeminfo) {
    FakeMeminfo meminfo;
    PixelBudget::Options options;
    options.budget_bytes = 64 * kMiB;
    options.check_available = false;
    options.meminfo = meminfo.source();
    const auto budget = PixelBudget::create(options);
    EXPECT_TRUE(MemoryLease::acquire(budget, 64 * kMiB).has_value());
    EXPECT_EQ(meminfo.reads(), 0);
}

TEST(PixelBudgetAdmit, HookRunsAfterTheBudgetCheckAndItsErrorChangesNothing) {
    const auto budget = make_budget(10 * kMiB);
    auto lease = acquire(budget, kMiB);
    int calls = 0;
    const AdmitHook failing = [&calls]() -> std::expected<void, std::string> {
        ++calls;
        return std::unexpected(std::string("stopped by the caller"));
    };
    EXPECT_EQ(error_of(PixelBudget::admit_with(lease, 11 * kMiB, failing)), budget_text(11, 10));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(error_of(PixelBudget::admit_with(lease, 2 * kMiB, failing)), "stopped by the caller");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lease.admitted(), kMiB);

    const AdmitHook passing = [&calls]() -> std::expected<void, std::string> {
        ++calls;
        return {};
    };
    EXPECT_TRUE(PixelBudget::admit_with(lease, 2 * kMiB, passing).has_value());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(lease.admitted(), 2 * kMiB);
}

TEST(PixelBudgetRelease, LastHandleReturnsTheAdmission) {
    const auto budget = make_budget(10 * kMiB);
    std::optional<MemoryLease> lease = acquire(budget, 4 * kMiB);
    const auto token = bind_bytes(*budget, *lease, 3 * kMiB, 2 * kMiB);
    std::optional<MemoryLease> copy = *lease;
    EXPECT_EQ(copy->use_count(), 2);

    lease.reset();
    EXPECT_EQ(totals(*budget), (Totals{4 * kMiB, 2 * kMiB}));
    copy.reset();
    EXPECT_EQ(totals(*budget), (Totals{0, 0}));
}

TEST(PixelBudgetWaiting, BehavesLikeAdmitWhenNotWaiting) {
    const auto budget = make_budget(10 * kMiB);
    const auto job = JobControl::create();
    const auto other = acquire(budget, 8 * kMiB);
    auto lease = acquire(budget, 0);
    EXPECT_EQ(error_of(PixelBudget::admit_waiting(lease, 11 * kMiB, job, true)),
              budget_text(11, 10));
    EXPECT_EQ(error_of(PixelBudget::admit_waiting(lease, 3 * kMiB, job, false)), free_text(3));
    EXPECT_TRUE(PixelBudget::admit_waiting(lease, 2 * kMiB, job, false).has_value());
    EXPECT_EQ(lease.admitted(), 2 * kMiB);
}

TEST(PixelBudgetWaiting, ShrinkRefusalIsImmediate) {
    const auto budget = make_budget(10 * kMiB);
    auto lease = acquire(budget, 4 * kMiB);
    const auto token = bind_bytes(*budget, lease, 4 * kMiB, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of(PixelBudget::admit_waiting(lease, kMiB, JobControl::create(), true)),
              kShrinkText);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(PixelBudgetWaiting, AlreadyCancelledJobFailsEvenWhenItWouldFit) {
    const auto budget = make_budget(10 * kMiB);
    const auto job = JobControl::create();
    job.cancel_flag().store(true);
    auto lease = acquire(budget, 0);
    EXPECT_EQ(error_of(PixelBudget::admit_waiting(lease, kMiB, job, false)), kCancelledText);
    EXPECT_EQ(lease.admitted(), 0u);
}

TEST(PixelBudgetWaiting, SucceedsOnceAnotherThreadReleasesMemory) {
    const auto budget = make_budget(10 * kMiB);
    std::optional<MemoryLease> other = acquire(budget, 8 * kMiB);
    auto lease = acquire(budget, 0);
    std::thread releaser([&other] {
        std::this_thread::sleep_for(30ms);
        other.reset();
    });
    const auto admitted = PixelBudget::admit_waiting(lease, 5 * kMiB, JobControl::create(), true);
    releaser.join();
    ASSERT_TRUE(admitted.has_value()) << admitted.error();
    EXPECT_EQ(totals(*budget), (Totals{5 * kMiB, 0}));
}

TEST(PixelBudgetWaiting, CancellationEndsTheWait) {
    const auto budget = make_budget(10 * kMiB);
    const auto other = acquire(budget, 8 * kMiB);
    auto lease = acquire(budget, kMiB);
    const auto job = JobControl::create();
    std::thread canceller([job] {
        std::this_thread::sleep_for(30ms);
        job.cancel_flag().store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    const auto admitted = PixelBudget::admit_waiting(lease, 5 * kMiB, job, true);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    canceller.join();
    EXPECT_EQ(error_of(admitted), kCancelledText);
    // Far below the 30-second limit.
    EXPECT_LT(elapsed, 10s);
    EXPECT_EQ(lease.admitted(), kMiB);
    EXPECT_EQ(budget->snapshot().reserved, 9 * kMiB);
}

TEST(PixelBudgetWaiting, GivesUpAfterTheWaitLimit) {
    const auto budget = make_budget(10 * kMiB, nullptr, 20ms);
    const auto other = acquire(budget, 8 * kMiB);
    auto lease = acquire(budget, 0);
    EXPECT_EQ(error_of(PixelBudget::admit_waiting(lease, 5 * kMiB, JobControl::create(), true)),
              free_text(5));
    EXPECT_EQ(lease.admitted(), 0u);
}

TEST(PixelBudgetHolders, LeaseLivesAsLongAsItsHolder) {
    const auto budget = make_budget(10 * kMiB);
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    auto third = std::make_shared<int>(3);
    budget->register_holder(first, acquire(budget, 1 * kMiB));
    budget->register_holder(second, acquire(budget, 2 * kMiB));
    budget->register_holder(third, acquire(budget, 4 * kMiB));
    EXPECT_EQ(budget->snapshot().reserved, 7 * kMiB);

    // Swap-removal must also examine the entry it moves into the gap.
    first.reset();
    third.reset();
    EXPECT_EQ(budget->snapshot().reserved, 2 * kMiB);
    third = std::make_shared<int>(3);
    budget->register_holder(third, acquire(budget, 4 * kMiB));
    second.reset();
    EXPECT_EQ(budget->snapshot().reserved, 4 * kMiB);

    // An admission prunes too: 4 + 7 would not fit while the third holder lives.
    auto lease = acquire(budget, 0);
    EXPECT_FALSE(PixelBudget::admit(lease, 7 * kMiB).has_value());
    third.reset();
    EXPECT_TRUE(PixelBudget::admit(lease, 7 * kMiB).has_value());
    EXPECT_EQ(budget->snapshot().reserved, 7 * kMiB);
}

TEST(PixelBudgetConcurrency, TotalsStayConsistentUnderContention) {
    const auto budget = make_budget(64 * kMiB);
    std::atomic<int> refusals{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                auto lease = MemoryLease::acquire(budget, (1 + (i + t) % 5) * kMiB);
                if (!lease) {
                    ++refusals;
                    continue;
                }
                auto token = std::make_shared<OwnerToken>();
                ASSERT_TRUE(MemoryLease::bind_buffer(*budget, kMiB, kMiB / 2, *lease, token));
                (void)PixelBudget::admit(*lease, (1 + i % 7) * kMiB);
                auto lock = budget->lock();
                MemoryLease::unbind(lock, *lease, token, true);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(totals(*budget), (Totals{0, 0}));
}

}  // namespace
}  // namespace tsr
