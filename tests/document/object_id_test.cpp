#include "document/object_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace tsr::document {
namespace {

constexpr std::uint64_t kStep = 0x1379B97F4A7C15;
constexpr std::uint64_t kTwo53 = std::uint64_t{1} << 53;

std::uint64_t after(std::uint64_t v, int steps = 1) {
    for (int i = 0; i < steps; ++i) v = (v + kStep) % kTwo53;
    return v;
}

TEST(ObjectId, ConsecutiveIdsDifferByTheStep) {
    // The seed's bits above 53 play no part.
    const std::uint64_t seed = 0xFFFF'0000'0000'1234;
    detail::reset_object_id_generator(seed);
    std::uint64_t expected = after(seed & (kTwo53 - 1));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(next_object_id(), expected);
        expected = after(expected);
    }
}

TEST(ObjectId, WrapsModulo2To53AndSkipsZero) {
    detail::reset_object_id_generator(kTwo53 - 5);
    EXPECT_EQ(next_object_id(), kStep - 5);

    detail::reset_object_id_generator(kTwo53 - kStep);  // the next value would be 0
    EXPECT_EQ(next_object_id(), kStep);
}

TEST(ObjectId, NeverReturnsARegisteredId) {
    const std::uint64_t seed = 42;
    detail::reset_object_id_generator(seed);
    const std::uint64_t first = next_object_id();
    ASSERT_EQ(first, after(seed));
    const std::uint64_t blocked = after(first);
    register_object_id(blocked);
    register_object_id(blocked);  // a second registration changes nothing
    EXPECT_EQ(next_object_id(), after(blocked));
}

TEST(ObjectId, RegisteringBeforeAnyDrawConsumesOneDraw) {
    const std::uint64_t seed = 987654321;
    detail::reset_object_id_generator(seed);
    register_object_id(std::uint64_t{0xFFFF'FFFF'FFFF'FFFF});  // any 64-bit value is accepted
    EXPECT_EQ(next_object_id(), after(seed, 2));
}

TEST(ObjectId, ThreadsDrawDistinctIds) {
    detail::reset_object_id_generator(5);
    constexpr int kThreads = 8, kEach = 2000;
    std::vector<std::vector<std::uint64_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) drawn[t].push_back(next_object_id());
        });
    }
    for (auto& t : threads) t.join();
    std::vector<std::uint64_t> all;
    for (const auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
    // Together the threads drew exactly the first values of the sequence.
    std::vector<std::uint64_t> expected;
    for (std::uint64_t v = 5; expected.size() < all.size();) expected.push_back(v = after(v));
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

}  // namespace
}  // namespace tsr::document
