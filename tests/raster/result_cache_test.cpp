#include "raster/result_cache.h"

#include <gtest/gtest.h>

namespace tsr {
namespace {

struct Entry {
    std::uint64_t cost = 0;
    std::uint64_t last_used = 0;
};

TEST(FrequencyCounter, CountsSaturateAndAgeByHalving) {
    FrequencyCounter f;
    EXPECT_EQ(f.count(1), 0);
    for (int i = 0; i < 300; ++i) f.touch(1);
    EXPECT_EQ(f.count(1), 255);
    f.touch(2);
    for (int i = 0; i < 723; ++i) f.touch(3);  // 1024 touches so far
    f.touch(4);                               // ages first
    EXPECT_EQ(f.count(1), 127);
    EXPECT_EQ(f.count(2), 0) << "a count below 2 is forgotten";
    EXPECT_EQ(f.count(4), 1);
}

TEST(AdmitEntry, EvictsOnlyForMoreFrequentKeys) {
    std::unordered_map<std::uint64_t, Entry> entries;
    std::uint64_t total = 0;
    FrequencyCounter f;
    for (std::uint64_t k = 1; k <= 3; ++k) {
        f.touch(k);
        ASSERT_TRUE(admit_entry(entries, total, f, k, 10, 100, 3));
        entries[k] = {10, k};
        total += 10;
    }
    f.touch(9);
    EXPECT_FALSE(admit_entry(entries, total, f, 9, 10, 100, 3)) << "as often as the oldest: refused";
    EXPECT_EQ(entries.size(), 3u);
    f.touch(9);
    EXPECT_TRUE(admit_entry(entries, total, f, 9, 10, 100, 3));
    EXPECT_FALSE(entries.contains(1)) << "the least recently used goes";
    EXPECT_EQ(total, 20u);

    // Too large: never admitted, and the old entry under the key is gone.
    EXPECT_FALSE(admit_entry(entries, total, f, 2, 101, 100, 3));
    EXPECT_FALSE(entries.contains(2));
    EXPECT_EQ(total, 10u);
}

}  // namespace
}  // namespace tsr
