#include "resources/leased_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "budget_fixtures.h"

namespace tsr::resources {
namespace {

using tsr::testing::error_of;
using tsr::testing::kMiB;
using tsr::testing::make_budget;

const std::string kOverflowText = "Buffer allocation size overflow";
const std::string kForeignText =
    "Initialized storage needs a same-pool lease covering its actual capacity";
const std::string kTakenText = "A memory lease already belongs to another initialized buffer";
const std::string kAdoptText =
    "Buffer adoption needs one exclusive same-pool lease covering its allocation capacity";

struct Totals {
    std::uint64_t reserved;
    std::uint64_t in_use;
    friend bool operator==(const Totals&, const Totals&) = default;
};

Totals totals(PixelBudget& budget) { return {budget.snapshot().reserved, budget.in_use()}; }
Totals global_totals() { return totals(*PixelBudget::global()); }

template <class T>
class ZeroedSamples : public ::testing::Test {};

using ElementTypes =
    ::testing::Types<std::uint8_t, std::uint16_t, float, std::uint64_t, std::array<float, 4>>;
TYPED_TEST_SUITE(ZeroedSamples, ElementTypes);

TYPED_TEST(ZeroedSamples, CoverExactlyTheirBytesUntilDropped) {
    const Totals before = global_totals();
    {
        auto buffer = LeasedBuffer<TypeParam>::zeroed_samples(1000);
        ASSERT_TRUE(buffer.has_value()) << buffer.error();
        ASSERT_EQ(buffer->size(), 1000u);
        EXPECT_EQ(buffer->capacity(), 1000u);
        EXPECT_TRUE(std::all_of(buffer->samples().begin(), buffer->samples().end(),
                                [](const TypeParam& v) { return v == TypeParam{}; }));
        const std::uint64_t bytes = 1000 * sizeof(TypeParam);
        EXPECT_EQ(buffer->lease().admitted(), bytes);
        EXPECT_EQ(buffer->lease().owned_capacity(), bytes);
        EXPECT_EQ(buffer->lease().in_use(), bytes);
        EXPECT_EQ(buffer->lease().budget(), PixelBudget::global());
        EXPECT_EQ(global_totals(), (Totals{before.reserved + bytes, before.in_use + bytes}));
    }
    EXPECT_EQ(global_totals(), before);
}

TEST(LeasedBufferZeroed, ZeroLengthAdmitsNothing) {
    auto buffer = LeasedBuffer<float>::zeroed_samples(0);
    ASSERT_TRUE(buffer.has_value());
    EXPECT_EQ(buffer->size(), 0u);
    EXPECT_EQ(buffer->lease().admitted(), 0u);
    auto bytes = alloc_pixel_samples(0);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->lease().admitted(), 0u);
}

TEST(LeasedBufferZeroed, SizeOverflowAndBudgetRefusal) {
    const Totals before = global_totals();
    const std::size_t limit = std::size_t{1} << 62;
    EXPECT_EQ(error_of(LeasedBuffer<float>::zeroed_samples(limit)), kOverflowText);
    using Pixels = LeasedBuffer<std::array<float, 4>>;
    EXPECT_EQ(error_of(Pixels::zeroed_samples(std::size_t{1} << 60)), kOverflowText);
    // One element less fits 64 bits but not the budget: 2^64 - 4 bytes is 2^44 MiB rounded up.
    const std::uint64_t budget_mib = PixelBudget::global()->snapshot().budget / kMiB;
    EXPECT_EQ(error_of(LeasedBuffer<float>::zeroed_samples(limit - 1)),
              "This operation needs an estimated 17592186044416 MiB; the shared pixel budget is " +
                  std::to_string(budget_mib) +
                  " MiB. Close other documents or increase available memory.");
    EXPECT_EQ(global_totals(), before);
}

TEST(LeasedBufferZeroed, HookRunsAtBothAdmissionsAndCanStopEither) {
    const Totals before = global_totals();
    for (int fail_at : {0, 1, 2}) {
        int calls = 0;
        const AdmitHook hook = [&]() -> std::expected<void, std::string> {
            if (calls++ == fail_at) return std::unexpected(std::string("job cancelled"));
            return {};
        };
        auto buffer = LeasedBuffer<float>::zeroed_samples_with_hook(256, hook);
        if (fail_at < 2) {
            EXPECT_EQ(error_of(buffer), "job cancelled") << fail_at;
            EXPECT_EQ(calls, fail_at + 1);
            EXPECT_EQ(global_totals(), before);
        } else {
            ASSERT_TRUE(buffer.has_value());
            EXPECT_EQ(calls, 2);
            EXPECT_EQ(buffer->lease().admitted(), 1024u);
        }
    }
    EXPECT_EQ(global_totals(), before);
}

TEST(LeasedBufferCopy, CopiesIntoTheGivenBudget) {
    const auto budget = make_budget(kMiB);
    const std::vector<std::uint16_t> source{1, 2, 3, 65535};
    {
        auto copy = LeasedBuffer<std::uint16_t>::copy_from_slice(budget, source);
        ASSERT_TRUE(copy.has_value()) << copy.error();
        EXPECT_TRUE(std::ranges::equal(copy->samples(), source));
        EXPECT_EQ(copy->lease().budget(), budget);
        EXPECT_EQ(totals(*budget), (Totals{8, 8}));
    }
    EXPECT_EQ(totals(*budget), (Totals{0, 0}));

    const std::vector<std::uint8_t> too_big(kMiB + 1);
    EXPECT_EQ(error_of(LeasedBuffer<std::uint8_t>::copy_from_slice(budget, too_big)),
              "This operation needs an estimated 2 MiB; the shared pixel budget is 1 MiB. Close "
              "other documents or increase available memory.");
    EXPECT_EQ(totals(*budget), (Totals{0, 0}));
}

TEST(LeaseBinding, ElementSizeOfEachBindingName) {
    const auto budget = make_budget(kMiB);
    using Bind = std::expected<void, std::string> (*)(PixelBudget&, std::uint64_t, std::uint64_t,
                                                      const MemoryLease&,
                                                      const std::shared_ptr<OwnerToken>&);
    const std::pair<Bind, std::uint64_t> cases[] = {{&MemoryLease::bind_buffer, 1},
                                                    {&MemoryLease::bind_initialized_buffer, 2},
                                                    {&init_leased_storage, 4}};
    for (const auto& [bind, size] : cases) {
        auto lease = MemoryLease::acquire(budget, 1000);
        ASSERT_TRUE(lease.has_value());
        const auto token = std::make_shared<OwnerToken>();
        ASSERT_TRUE(bind(*budget, 100, 30, *lease, token).has_value()) << size;
        EXPECT_EQ(lease->owned_capacity(), 100 * size);
        EXPECT_EQ(lease->in_use(), 30 * size);
        EXPECT_EQ(budget->in_use(), 30 * size);
        // Rebinding the same buffer follows its new length.
        ASSERT_TRUE(bind(*budget, 100, 60, *lease, token).has_value());
        EXPECT_EQ(budget->in_use(), 60 * size);
        auto lock = budget->lock();
        MemoryLease::unbind(lock, *lease, token, true);
    }
    EXPECT_EQ(totals(*budget), (Totals{0, 0}));
}

TEST(LeaseBinding, RefusalsChangeNothing) {
    const auto budget = make_budget(kMiB);
    const auto other_budget = make_budget(kMiB);
    auto lease = MemoryLease::acquire(budget, 400);
    ASSERT_TRUE(lease.has_value());
    const auto token = std::make_shared<OwnerToken>();

    EXPECT_EQ(error_of(init_leased_storage(*budget, std::uint64_t{1} << 62, 0, *lease, token)),
              kOverflowText);
    EXPECT_EQ(error_of(init_leased_storage(*budget, 101, 0, *lease, token)), kForeignText);
    EXPECT_EQ(error_of(init_leased_storage(*other_budget, 10, 0, *lease, token)), kForeignText);
    EXPECT_EQ(lease->owned_capacity(), 0u);
    EXPECT_EQ(totals(*budget), (Totals{400, 0}));
    EXPECT_EQ(totals(*other_budget), (Totals{0, 0}));
    EXPECT_TRUE(init_leased_storage(*budget, 100, 100, *lease, token).has_value());
    auto lock = budget->lock();
    MemoryLease::unbind(lock, *lease, token, true);
}

TEST(LeaseBinding, LeaseOfALiveBufferCannotBeBoundAgain) {
    const auto budget = make_budget(kMiB);
    const std::vector<std::uint8_t> bytes(64, 7);
    std::optional<LeasedBuffer<std::uint8_t>> first;
    first.emplace(std::move(*LeasedBuffer<std::uint8_t>::copy_from_slice(budget, bytes)));
    const MemoryLease lease = first->lease();
    const auto second = std::make_shared<OwnerToken>();

    EXPECT_EQ(error_of(MemoryLease::bind_buffer(*budget, 64, 10, lease, second)), kTakenText);
    EXPECT_EQ(totals(*budget), (Totals{64, 64}));

    first.reset();
    EXPECT_EQ(lease.owned_capacity(), 0u);
    EXPECT_EQ(totals(*budget), (Totals{64, 0}));
    ASSERT_TRUE(MemoryLease::bind_buffer(*budget, 64, 10, lease, second).has_value());
    EXPECT_EQ(totals(*budget), (Totals{64, 10}));
    auto lock = budget->lock();
    MemoryLease::unbind(lock, lease, second, true);
}

TEST(LeaseBinding, OwnerThatNoLongerExistsIsReplaced) {
    const auto budget = make_budget(kMiB);
    auto lease = MemoryLease::acquire(budget, 100);
    ASSERT_TRUE(lease.has_value());
    auto gone = std::make_shared<OwnerToken>();
    ASSERT_TRUE(MemoryLease::bind_buffer(*budget, 100, 50, *lease, gone).has_value());
    gone.reset();
    const auto next = std::make_shared<OwnerToken>();
    ASSERT_TRUE(MemoryLease::bind_buffer(*budget, 100, 20, *lease, next).has_value());
    EXPECT_EQ(budget->in_use(), 20u);
    {
        auto lock = budget->lock();
        MemoryLease::unbind(lock, *lease, next, false);
    }
    EXPECT_EQ(lease->owned_capacity(), 100u);
    EXPECT_EQ(lease->in_use(), 0u);
}

TEST(LeasedBufferAdoption, FromVecLeasesTheListCapacity) {
    const Totals before = global_totals();
    std::vector<std::uint8_t> list{1, 2, 3};
    list.reserve(100);
    {
        auto storage = LeasedBuffer<std::uint8_t>::from_vec(std::move(list));
        ASSERT_TRUE(storage.has_value()) << storage.error();
        EXPECT_TRUE(std::ranges::equal(storage->bytes(), std::vector<std::uint8_t>{1, 2, 3}));
        EXPECT_EQ(storage->lease().admitted(), 100u);
        EXPECT_EQ(global_totals(), (Totals{before.reserved + 100, before.in_use + 3}));
    }
    EXPECT_EQ(global_totals(), before);
}

TEST(LeasedBufferAdoption, RefusesSharedForeignOrSmallLeases) {
    const Totals before = global_totals();
    const auto foreign = make_budget(kMiB);

    auto shared = MemoryLease::acquire(PixelBudget::global(), 100);
    ASSERT_TRUE(shared.has_value());
    const MemoryLease second_handle = *shared;
    EXPECT_EQ(error_of(LeasedBuffer<std::uint8_t>::from_vec_with_lease(
                  std::vector<std::uint8_t>(100), std::move(*shared))),
              kAdoptText);
    // The adoption dropped its handle.
    EXPECT_EQ(second_handle.use_count(), 1);

    auto other_pool = MemoryLease::acquire(foreign, 100);
    ASSERT_TRUE(other_pool.has_value());
    EXPECT_EQ(error_of(LeasedBuffer<std::uint8_t>::from_vec_with_lease(
                  std::vector<std::uint8_t>(100), std::move(*other_pool))),
              kAdoptText);
    EXPECT_EQ(totals(*foreign), (Totals{0, 0}));

    auto small = MemoryLease::acquire(PixelBudget::global(), 99);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(error_of(LeasedBuffer<std::uint8_t>::from_vec_with_lease(
                  std::vector<std::uint8_t>(100), std::move(*small))),
              kAdoptText);
    EXPECT_EQ(global_totals(), (Totals{before.reserved + 100, before.in_use}));
}

TEST(LeasedBufferDetach, KeepsTheAdmissionButNoBytesInUse) {
    const Totals before = global_totals();
    auto buffer = alloc_pixel_samples(100);
    ASSERT_TRUE(buffer.has_value());
    buffer->samples_mut()[7] = 42;
    EXPECT_EQ(global_totals(), (Totals{before.reserved + 100, before.in_use + 100}));

    // The emptied buffer stays behind holding nothing.
    auto detached = std::move(*buffer).into_shared();
    EXPECT_EQ(buffer->size(), 0u);
    EXPECT_EQ(detached.first.size(), 100u);
    EXPECT_EQ(detached.first[7], 42);
    EXPECT_EQ(detached.second.use_count(), 1);
    EXPECT_EQ(global_totals(), (Totals{before.reserved + 100, before.in_use}));
    EXPECT_EQ(detached.second.owned_capacity(), 100u);
    EXPECT_EQ(error_of(PixelBudget::admit(detached.second, 99)),
              "Cannot shrink admission below its owned buffer capacity");

    // Detached storage can be adopted back.
    auto storage = adopt_pixel_vec(std::move(detached));
    ASSERT_TRUE(storage.has_value()) << storage.error();
    EXPECT_EQ(storage->bytes()[7], 42);
    EXPECT_EQ(global_totals(), (Totals{before.reserved + 100, before.in_use + 100}));
}

TEST(LeasedBufferMove, MovedBufferKeepsItsLease) {
    const auto budget = make_budget(kMiB);
    const std::vector<float> values{1.0f, 2.0f};
    auto made = LeasedBuffer<float>::copy_from_slice(budget, values);
    ASSERT_TRUE(made.has_value());
    LeasedBuffer<float> moved = std::move(*made);
    EXPECT_EQ(totals(*budget), (Totals{8, 8}));
    auto other = LeasedBuffer<float>::copy_from_slice(budget, std::vector<float>{3.0f});
    ASSERT_TRUE(other.has_value());
    moved = std::move(*other);
    EXPECT_EQ(moved.samples()[0], 3.0f);
    EXPECT_EQ(totals(*budget), (Totals{4, 4}));
}

TEST(SampleStorageCopyOnWrite, WritesInPlaceWhenUnshared) {
    const auto budget = make_budget(kMiB);
    SampleStorage storage(std::move(
        *LeasedBuffer<std::uint8_t>::copy_from_slice(budget, std::vector<std::uint8_t>(10))));
    const auto* data = storage.bytes().data();
    auto bytes = storage.make_mut();
    ASSERT_TRUE(bytes.has_value());
    (*bytes)[0] = 9;
    EXPECT_EQ(storage.bytes().data(), data);
    EXPECT_EQ(storage.bytes()[0], 9);
    EXPECT_EQ(budget->snapshot().reserved, 10u);
}

TEST(SampleStorageCopyOnWrite, CopiesThroughTheBudgetWhenShared) {
    const auto budget = make_budget(kMiB);
    SampleStorage storage(std::move(*LeasedBuffer<std::uint8_t>::copy_from_slice(
        budget, std::vector<std::uint8_t>(600'000, 1))));
    const SampleStorage other = storage;

    // A second copy does not fit the 1 MiB budget.
    EXPECT_EQ(error_of(storage.make_mut()),
              "Not enough free memory for this operation (1 MiB requested). Current documents "
              "and edits were kept.");
    EXPECT_EQ(storage.bytes().data(), other.bytes().data());

    SampleStorage small(std::move(
        *LeasedBuffer<std::uint8_t>::copy_from_slice(budget, std::vector<std::uint8_t>{1, 2, 3})));
    const SampleStorage reader = small;
    auto bytes = small.make_mut();
    ASSERT_TRUE(bytes.has_value());
    (*bytes)[0] = 7;
    EXPECT_EQ(reader.bytes()[0], 1);
    EXPECT_EQ(small.bytes()[0], 7);
    EXPECT_NE(small.bytes().data(), reader.bytes().data());
    EXPECT_EQ(budget->snapshot().reserved, 600'000u + 3 + 3);
}

}  // namespace
}  // namespace tsr::resources
