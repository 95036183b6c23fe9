#include "parallel/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tsr::parallel {
namespace {

// A value that depends on the index only, so any split gives the same output.
std::uint64_t mix(std::uint64_t i) {
    i ^= i >> 33;
    i *= 0xff51afd7ed558ccdULL;
    i ^= i >> 33;
    return i;
}

std::vector<std::uint64_t> fill_with(std::size_t threads, std::size_t n) {
    ThreadCap cap(threads);
    std::vector<std::uint64_t> out(n);
    for_range(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) out[i] = mix(i);
    });
    return out;
}

TEST(ThreadCap, LimitsAndRestoresTheThreadCount) {
    const std::size_t free_count = thread_count();
    EXPECT_GE(free_count, 1u);
    {
        ThreadCap one(1);
        EXPECT_EQ(thread_count(), 1u);
        {
            ThreadCap three(3);
            EXPECT_EQ(thread_count(), 3u);
        }
        EXPECT_EQ(thread_count(), 1u);
    }
    EXPECT_EQ(thread_count(), free_count);
    ThreadCap zero(0);
    EXPECT_EQ(thread_count(), 1u);
}

TEST(ThreadCap, OneThreadRunsEveryPieceOnTheCaller) {
    ThreadCap one(1);
    const auto caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    for_range(100'000, [&](std::size_t, std::size_t) {
        if (std::this_thread::get_id() != caller) ++elsewhere;
    });
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST(ForRange, ResultsDoNotDependOnTheThreadCount) {
    const std::size_t n = 1'000'003;
    const auto one = fill_with(1, n);
    EXPECT_EQ(fill_with(2, n), one);
    EXPECT_EQ(fill_with(8, n), one);
    for (std::size_t i : {std::size_t{0}, n / 2, n - 1}) EXPECT_EQ(one[i], mix(i));
}

TEST(ForRange, PiecesCoverEveryIndexOnceInOrder) {
    ThreadCap cap(8);
    const std::size_t n = 200'000;
    std::vector<std::atomic<int>> seen(n);
    for_range(n, [&](std::size_t begin, std::size_t end) {
        EXPECT_LT(begin, end);
        for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
    });
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(seen[i].load(), 1) << i;
    bool ran = false;
    for_range(0, [&](std::size_t, std::size_t) { ran = true; });
    EXPECT_FALSE(ran) << "an empty range runs nothing";
}

TEST(ForRange, AnExceptionReachesTheCallerAfterTheRun) {
    ThreadCap cap(4);
    EXPECT_THROW(for_range(100'000,
                           [](std::size_t begin, std::size_t end) {
                               if (begin <= 5000 && 5000 < end) throw std::logic_error("bad");
                           }),
                 std::logic_error);
}

TEST(ForEachIndex, CancellationStopsWorkEarly) {
    for (std::size_t threads : {1, 8}) {
        ThreadCap cap(threads);
        const std::size_t n = 4'000'000;
        std::atomic<std::size_t> done{0};
        std::atomic<int> checks{0};
        CancelCheck cancel = [&]() -> std::expected<void, std::string> {
            if (checks.fetch_add(1) >= 2) return std::unexpected(std::string("Cancelled"));
            return {};
        };
        auto result = for_each_index(
            n, [&](std::size_t) { done.fetch_add(1); }, cancel);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "Cancelled");
        EXPECT_LT(done.load(), n / 4) << threads << " threads";
        if (threads == 1) {
            EXPECT_EQ(done.load(), 2 * kCancelInterval);
        }
    }
}

TEST(ForEachIndex, CancelCheckRunsAtMultiplesOfTheInterval) {
    ThreadCap cap(8);
    std::atomic<int> checks{0};
    CancelCheck cancel = [&]() -> std::expected<void, std::string> {
        ++checks;
        return {};
    };
    const std::size_t n = 10 * kCancelInterval + 1;
    ASSERT_TRUE(for_each_index(
                    n, [](std::size_t) {}, cancel)
                    .has_value());
    EXPECT_EQ(checks.load(), 11);
}

TEST(ForEachIndex, TheFirstErrorWins) {
    {
        // One thread takes the pieces in index order, so the lowest failing index reports.
        ThreadCap one(1);
        std::atomic<std::size_t> after{0};
        auto result =
            for_each_index(100'000, [&](std::size_t i) -> std::expected<void, std::string> {
                if (i >= 1000) ++after;
                if (i % 1000 == 999) return std::unexpected("item " + std::to_string(i));
                return {};
            });
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "item 999");
        EXPECT_EQ(after.load(), 0u);
    }
    {
        ThreadCap eight(8);
        std::atomic<int> failures{0};
        auto result =
            for_each_index(1'000'000, [&](std::size_t i) -> std::expected<void, std::string> {
                if (i % 7 == 3) {
                    ++failures;
                    return std::unexpected("item " + std::to_string(i));
                }
                return {};
            });
        ASSERT_FALSE(result.has_value());
        const std::size_t index = std::stoul(result.error().substr(5));
        EXPECT_EQ(index % 7, 3u);
        EXPECT_LT(failures.load(), 1000) << "pieces stop once an error is set";
    }
}

TEST(FirstError, KeepsOnlyTheFirstOfRacingThreads) {
    FirstError slot;
    EXPECT_FALSE(slot.has_error());
    EXPECT_FALSE(slot.take().has_value());
    std::atomic<int> kept{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            try {
                if (slot.record("thread " + std::to_string(t))) ++kept;
            } catch (...) {
                ADD_FAILURE() << "record threw";
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(kept.load(), 1);
    EXPECT_TRUE(slot.has_error());
    EXPECT_FALSE(slot.record("late"));
    const auto text = slot.take();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->rfind("thread ", 0), 0u);
}

TEST(ForEachChunk, SplitsRowsAndRefusesAZeroChunkSize) {
    std::vector<std::uint8_t> bytes(10 * 7 + 3);
    const auto zero = for_each_chunk(std::span(bytes), 0, [](std::size_t, std::span<std::uint8_t>) {
        ADD_FAILURE() << "ran with chunk size 0";
    });
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(zero.error(), "Chunk size must be positive");

    ThreadCap cap(8);
    std::vector<std::atomic<std::size_t>> sizes(11);
    auto ok =
        for_each_chunk(std::span(bytes), 7, [&](std::size_t row, std::span<std::uint8_t> chunk) {
            sizes[row] = chunk.size();
            for (auto& b : chunk) b = static_cast<std::uint8_t>(row);
        });
    ASSERT_TRUE(ok.has_value());
    for (std::size_t row = 0; row < 10; ++row) EXPECT_EQ(sizes[row].load(), 7u);
    EXPECT_EQ(sizes[10].load(), 3u);
    for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], i / 7) << i;

    auto failed = for_each_chunk(
        std::span(bytes), 7,
        [](std::size_t row, std::span<std::uint8_t>) -> std::expected<void, std::string> {
            if (row == 4) return std::unexpected(std::string("row 4"));
            return {};
        });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "row 4");
}

TEST(Nesting, InnerRunsInsideAPieceComplete) {
    ThreadCap cap(4);
    std::vector<std::uint64_t> sums(64);
    for_range(sums.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t row = begin; row < end; ++row) {
            std::vector<std::uint64_t> cells(1000);
            for_range(cells.size(), [&](std::size_t b, std::size_t e) {
                for (std::size_t i = b; i < e; ++i) cells[i] = row * 1000 + i;
            });
            sums[row] = std::accumulate(cells.begin(), cells.end(), std::uint64_t{0});
        }
    });
    for (std::size_t row = 0; row < sums.size(); ++row) {
        EXPECT_EQ(sums[row], row * 1000 * 1000 + 999 * 1000 / 2);
    }
}

}  // namespace
}  // namespace tsr::parallel
