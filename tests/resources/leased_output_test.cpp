#include "resources/leased_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "budget_fixtures.h"

namespace tsr::resources {
namespace {

using tsr::testing::error_of;
using tsr::testing::kMiB;
using tsr::testing::make_budget;

struct GrowthCase {
    const char* name;
    std::size_t initial_capacity;
    std::size_t filled;
    std::size_t appended;
    std::size_t expected_capacity;
};

class LeasedOutputGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(LeasedOutputGrowth, GrowsByAQuarterToAtLeast1024) {
    const GrowthCase& c = GetParam();
    auto output = LeasedOutput::with_capacity(c.initial_capacity);
    ASSERT_TRUE(output.has_value()) << output.error();
    ASSERT_TRUE(output->extend_from_slice(std::vector<std::uint8_t>(c.filled, 1)).has_value());
    ASSERT_EQ(output->capacity(), c.initial_capacity);

    ASSERT_TRUE(output->extend_from_slice(std::vector<std::uint8_t>(c.appended, 2)).has_value());
    EXPECT_EQ(output->capacity(), c.expected_capacity);
    EXPECT_EQ(output->size(), c.filled + c.appended);
    EXPECT_EQ(output->samples().front(), c.filled > 0 ? 1 : 2);
    EXPECT_EQ(output->samples().back(), 2);
    // After a growth only the new storage stays admitted.
    EXPECT_EQ(output->lease().admitted(), c.expected_capacity);
    EXPECT_EQ(output->lease().owned_capacity(), c.expected_capacity);
    EXPECT_EQ(output->lease().in_use(), c.filled + c.appended);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeasedOutputGrowth,
    ::testing::Values(GrowthCase{"one_byte_into_empty", 0, 0, 1, 1024},
                      GrowthCase{"one_byte_onto_full_4096", 4096, 4096, 1, 5120},
                      GrowthCase{"ten_thousand_onto_full_4096", 4096, 4096, 10'000, 14'096},
                      GrowthCase{"fits_without_growth", 2000, 10, 1990, 2000},
                      GrowthCase{"small_capacity_still_1024", 100, 100, 1, 1024}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LeasedOutput, EmptyAppendKeepsAnEmptyOutput) {
    auto output = LeasedOutput::with_capacity(0);
    ASSERT_TRUE(output.has_value());
    ASSERT_TRUE(output->extend_from_slice({}).has_value());
    EXPECT_EQ(output->capacity(), 0u);
    EXPECT_EQ(output->lease().admitted(), 0u);
}

TEST(LeasedOutput, RefusedGrowthLeavesTheOutputAsItWas) {
    // Growing from 2 MiB to 2.5 MiB admits 4.5 MiB while the bytes move.
    const auto budget = make_budget(8 * kMiB);
    const auto other = MemoryLease::acquire(budget, 4 * kMiB);
    auto output = LeasedOutput::with_capacity(2 * kMiB, budget);
    ASSERT_TRUE(output.has_value());
    ASSERT_TRUE(output->extend_from_slice(std::vector<std::uint8_t>(2 * kMiB, 5)).has_value());

    EXPECT_EQ(error_of(output->extend_from_slice(std::vector<std::uint8_t>{6})),
              "Not enough free memory for this operation (5 MiB requested). Current documents "
              "and edits were kept.");
    EXPECT_EQ(output->size(), 2 * kMiB);
    EXPECT_EQ(output->capacity(), 2 * kMiB);
    EXPECT_EQ(output->samples().back(), 5);
    EXPECT_EQ(output->lease().admitted(), 2 * kMiB);
    EXPECT_EQ(budget->snapshot().reserved, 6 * kMiB);
    EXPECT_EQ(budget->in_use(), 2 * kMiB);
}

TEST(LeasedOutput, GrowthOverflow) {
    auto output = LeasedOutput::with_capacity(1);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(error_of(output->grow(std::numeric_limits<std::size_t>::max())),
              "Output growth overflows");
    EXPECT_EQ(output->capacity(), 1u);

    auto samples = BudgetedBuffer::with_capacity(0);
    ASSERT_TRUE(samples.has_value());
    EXPECT_EQ(error_of(samples->grow(std::size_t{1} << 62)), "Buffer allocation size overflow");
}

TEST(LeasedOutput, GrowIsExactAndNeverShrinks) {
    auto output = LeasedOutput::with_capacity(10);
    ASSERT_TRUE(output.has_value());
    ASSERT_TRUE(output->extend_from_slice(std::vector<std::uint8_t>{1, 2, 3}).has_value());
    ASSERT_TRUE(output->grow(5).has_value());
    EXPECT_EQ(output->capacity(), 10u);
    ASSERT_TRUE(output->grow(3000).has_value());
    EXPECT_EQ(output->capacity(), 3000u);
    EXPECT_EQ(output->lease().admitted(), 3000u);
    EXPECT_EQ(output->size(), 3u);
    EXPECT_EQ(output->samples()[2], 3);
}

TEST(LeasedOutput, DetachHandsOverBytesAndLease) {
    auto output = LeasedOutput::with_capacity(16);
    ASSERT_TRUE(output.has_value());
    ASSERT_TRUE(output->extend_from_slice(std::vector<std::uint8_t>{4, 5}).has_value());
    auto [bytes, lease] = std::move(*output).into_shared();
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{4, 5}));
    EXPECT_EQ(lease.admitted(), 16u);
    EXPECT_EQ(lease.in_use(), 0u);
    EXPECT_EQ(lease.owned_capacity(), 16u);
}

TEST(BudgetedBuffer, FromU8SamplesDividesBy255) {
    const std::vector<std::uint8_t> levels{0, 1, 51, 128, 254, 255};
    auto buffer = BudgetedBuffer::from_u8_samples(levels);
    ASSERT_TRUE(buffer.has_value()) << buffer.error();
    ASSERT_EQ(buffer->size(), levels.size());
    EXPECT_EQ(buffer->samples()[0], 0.0f);
    EXPECT_EQ(buffer->samples()[1], 1.0f / 255.0f);
    EXPECT_EQ(buffer->samples()[2], 0.2f);
    EXPECT_EQ(buffer->samples()[3], 128.0f / 255.0f);
    EXPECT_EQ(buffer->samples()[5], 1.0f);
    EXPECT_EQ(buffer->capacity(), levels.size());
    EXPECT_EQ(buffer->lease().admitted(), levels.size() * 4);
    EXPECT_EQ(buffer->lease().in_use(), levels.size() * 4);
}

TEST(BudgetedBuffer, GrowsItsSamplesByTheSameRule) {
    auto buffer = BudgetedBuffer::with_capacity(0);
    ASSERT_TRUE(buffer.has_value());
    ASSERT_TRUE(buffer->extend_from_slice(std::vector<float>{0.5f}).has_value());
    EXPECT_EQ(buffer->capacity(), 1024u);
    ASSERT_TRUE(buffer->extend_from_slice(std::vector<float>(1023, 0.25f)).has_value());
    EXPECT_EQ(buffer->capacity(), 1024u);
    ASSERT_TRUE(buffer->extend_from_slice(std::vector<float>{1.0f}).has_value());
    EXPECT_EQ(buffer->capacity(), 1280u);
    EXPECT_EQ(buffer->lease().admitted(), 1280u * 4);
    EXPECT_EQ(buffer->lease().in_use(), 1025u * 4);
    EXPECT_EQ(buffer->samples()[0], 0.5f);
    EXPECT_EQ(buffer->samples()[1024], 1.0f);
}

}  // namespace
}  // namespace tsr::resources
