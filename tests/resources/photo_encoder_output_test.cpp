#include "resources/photo_encoder_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "budget_fixtures.h"

namespace tsr::resources {
namespace {

using namespace std::chrono_literals;
using tsr::testing::error_of;
using tsr::testing::kMiB;
using tsr::testing::make_budget;

const std::string kCancelledText = "Photo opening cancelled.";
const std::string kPastLimitText = "Photo encoder exceeded its admitted output size";

std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

PhotoEncoderOutput make_sink(const std::shared_ptr<PixelBudget>& budget, const JobControl& job,
                             std::uint64_t limit, std::size_t initial_capacity) {
    auto sink = PhotoEncoderOutput::create(job, limit, initial_capacity, budget);
    EXPECT_TRUE(sink.has_value()) << sink.error();
    return std::move(*sink);
}

TEST(PhotoEncoderOutput, WritesSeeksAndOverwrites) {
    const auto budget = make_budget(kMiB);
    auto sink = make_sink(budget, JobControl::create(), 100, 8);
    EXPECT_EQ(sink.write(text_bytes("abc")), 3u);
    EXPECT_EQ(sink.write(text_bytes("de")), 2u);
    EXPECT_EQ(sink.position(), 5u);

    // Rewriting inside the written bytes neither grows nor lengthens the output.
    sink.seek(1);
    EXPECT_EQ(sink.write(text_bytes("XY")), 2u);
    EXPECT_EQ(sink.bytes().size(), 5u);
    EXPECT_EQ(sink.capacity(), 8u);
    EXPECT_EQ(sink.position(), 3u);

    // Writing past the end fills the gap with zeros.
    sink.seek(7);
    EXPECT_EQ(sink.write(text_bytes("z")), 1u);
    EXPECT_EQ(sink.bytes().size(), 8u);
    const std::vector<std::uint8_t> expected{'a', 'X', 'Y', 'd', 'e', 0, 0, 'z'};
    EXPECT_TRUE(std::ranges::equal(sink.bytes(), expected));
    EXPECT_EQ(sink.lease().in_use(), 8u);
    EXPECT_EQ(budget->in_use(), 8u);
}

struct DoublingCase {
    const char* name;
    std::size_t initial_capacity;
    std::size_t written;
    std::size_t expected_capacity;
};

class PhotoEncoderGrowth : public ::testing::TestWithParam<DoublingCase> {};

TEST_P(PhotoEncoderGrowth, DoublesOrFitsTheWrite) {
    const DoublingCase& c = GetParam();
    const auto budget = make_budget(kMiB);
    auto sink = make_sink(budget, JobControl::create(), 1000, c.initial_capacity);
    ASSERT_TRUE(sink.write_all(std::vector<std::uint8_t>(c.written, 3)).has_value());
    EXPECT_EQ(sink.capacity(), c.expected_capacity);
    EXPECT_EQ(sink.lease().admitted(), c.expected_capacity);
    EXPECT_EQ(budget->snapshot().reserved, c.expected_capacity);
}

INSTANTIATE_TEST_SUITE_P(Cases, PhotoEncoderGrowth,
                         ::testing::Values(DoublingCase{"doubles", 16, 20, 32},
                                           DoublingCase{"fits_the_write", 16, 40, 40},
                                           DoublingCase{"from_empty", 0, 5, 5},
                                           DoublingCase{"no_growth", 16, 16, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhotoEncoderOutput, WritePastTheLimitChangesNothing) {
    const auto budget = make_budget(kMiB);
    auto sink = make_sink(budget, JobControl::create(), 10, 4);
    EXPECT_EQ(error_of(sink.write(std::vector<std::uint8_t>(11, 1))), kPastLimitText);
    EXPECT_EQ(sink.bytes().size(), 0u);
    EXPECT_EQ(sink.position(), 0u);
    EXPECT_EQ(sink.capacity(), 4u);

    EXPECT_EQ(sink.write(std::vector<std::uint8_t>(10, 1)), 10u);
    EXPECT_EQ(error_of(sink.write(std::vector<std::uint8_t>(1, 1))), kPastLimitText);
    sink.seek(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(error_of(sink.write(std::vector<std::uint8_t>(1, 1))), kPastLimitText);
    EXPECT_EQ(sink.bytes().size(), 10u);
}

TEST(PhotoEncoderOutput, CancelledJobStopsWriting) {
    const auto budget = make_budget(kMiB);
    const auto job = JobControl::create();
    auto sink = make_sink(budget, job, 100, 4);
    ASSERT_TRUE(sink.write(text_bytes("ab")).has_value());
    job.cancel_flag().store(true);
    EXPECT_EQ(error_of(sink.write(text_bytes("c"))), kCancelledText);
    EXPECT_EQ(error_of(sink.write_all(text_bytes("c"))), kCancelledText);
    EXPECT_EQ(sink.bytes().size(), 2u);
}

TEST(PhotoEncoderOutput, CreationIsAdmitted) {
    const auto budget = make_budget(kMiB);
    EXPECT_EQ(
        error_of(PhotoEncoderOutput::create(JobControl::create(), 10 * kMiB, 2 * kMiB, budget)),
        "This operation needs an estimated 2 MiB; the shared pixel budget is 1 MiB. Close "
        "other documents or increase available memory.");
    EXPECT_EQ(budget->snapshot().reserved, 0u);
}

// A 4 MiB budget, 3 MiB of it held elsewhere: growing a 64 KiB sink by 1 MiB must wait.
struct CrowdedBudget {
    std::shared_ptr<PixelBudget> budget = make_budget(4 * kMiB);
    std::optional<MemoryLease> other = MemoryLease::acquire(budget, 3 * kMiB).value();
    JobControl job = JobControl::create();
    PhotoEncoderOutput sink = make_sink(budget, job, 8 * kMiB, 64 * 1024);
};

TEST(PhotoEncoderOutput, CancellingWhileWaitingKeepsTheOldAdmission) {
    CrowdedBudget crowded;
    ASSERT_TRUE(crowded.sink.write(text_bytes("head")).has_value());
    std::thread canceller([job = crowded.job] {
        std::this_thread::sleep_for(30ms);
        job.cancel_flag().store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    const auto written = crowded.sink.write(std::vector<std::uint8_t>(kMiB, 1));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    canceller.join();

    EXPECT_EQ(error_of(written), kCancelledText);
    EXPECT_LT(elapsed, 10s);
    EXPECT_EQ(crowded.sink.lease().admitted(), 64u * 1024);
    EXPECT_EQ(crowded.sink.capacity(), 64u * 1024);
    EXPECT_EQ(crowded.sink.bytes().size(), 4u);
    EXPECT_EQ(crowded.budget->snapshot().reserved, 3 * kMiB + 64 * 1024);
}

TEST(PhotoEncoderOutput, WaitingGrowthProceedsAfterARelease) {
    CrowdedBudget crowded;
    std::thread releaser([&crowded] {
        std::this_thread::sleep_for(30ms);
        crowded.other.reset();
    });
    const auto written = crowded.sink.write(std::vector<std::uint8_t>(kMiB, 1));
    releaser.join();
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(*written, kMiB);
    EXPECT_EQ(crowded.sink.capacity(), kMiB);
    EXPECT_EQ(crowded.sink.lease().admitted(), kMiB);
}

}  // namespace
}  // namespace tsr::resources
