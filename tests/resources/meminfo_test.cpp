#include "resources/meminfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tsr::resources {
namespace {

MeminfoSource text_source(std::optional<std::string> text) {
    return [text] { return text; };
}

struct MeminfoCase {
    const char* name;
    std::string text;
    std::string key;
    std::optional<std::uint64_t> expected;
};

class ReadMeminfoTest : public ::testing::TestWithParam<MeminfoCase> {};

TEST_P(ReadMeminfoTest, ReadsOneEntryInBytes) {
    const MeminfoCase& c = GetParam();
    EXPECT_EQ(read_meminfo(c.key, text_source(c.text)), c.expected);
}

constexpr std::uint64_t kLimit = std::uint64_t{1} << 54;

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadMeminfoTest,
    ::testing::Values(
        MeminfoCase{"typical", "MemTotal:       16384 kB\nMemAvailable:    8192 kB\n",
                    "MemAvailable:", 8192 * 1024},
        MeminfoCase{"key_needs_colon", "MemTotal: 1 kB\n", "MemTotal", std::nullopt},
        MeminfoCase{"key_is_whole_field", "MemTotal:5 kB\n", "MemTotal:", std::nullopt},
        MeminfoCase{"missing_key", "MemFree: 1 kB\n", "MemTotal:", std::nullopt},
        MeminfoCase{"leading_plus", "MemTotal: +5 kB\n", "MemTotal:", 5 * 1024},
        MeminfoCase{"lone_plus", "MemTotal: + kB\n", "MemTotal:", std::nullopt},
        MeminfoCase{"minus", "MemTotal: -5 kB\n", "MemTotal:", std::nullopt},
        MeminfoCase{"other_character", "MemTotal: 12a kB\n", "MemTotal:", std::nullopt},
        MeminfoCase{"no_value", "MemTotal:\n", "MemTotal:", std::nullopt},
        MeminfoCase{"overflows_64_bits", "MemTotal: 18446744073709551616 kB\n",
                    "MemTotal:", std::nullopt},
        MeminfoCase{"largest_allowed", "MemTotal: 18014398509481983 kB\n",
                    "MemTotal:", (kLimit - 1) * 1024},
        MeminfoCase{"at_limit", "MemTotal: 18014398509481984 kB\n", "MemTotal:", std::nullopt},
        MeminfoCase{"invalid_line_then_valid", "MemTotal: x kB\nMemTotal: 7 kB\n",
                    "MemTotal:", 7 * 1024},
        MeminfoCase{"crlf_and_no_unit", "MemTotal: 3\r\nMemAvailable: 4\r\n",
                    "MemTotal:", 3 * 1024},
        MeminfoCase{"tabs_and_leading_space", "  MemTotal:\t42\tkB", "MemTotal:", 42 * 1024},
        MeminfoCase{"unicode_space", "MemTotal:\u00A05 kB\n", "MemTotal:", 5 * 1024},
        MeminfoCase{"not_utf8", "MemTotal: 5 kB\nJunk: \xff\n", "MemTotal:", std::nullopt},
        MeminfoCase{"empty", "", "MemTotal:", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadMeminfo, UnreadableSourceIsAbsent) {
    EXPECT_EQ(read_meminfo("MemTotal:", text_source(std::nullopt)), std::nullopt);
}

TEST(ReadMeminfo, DefaultSourceIsTheKernelReport) {
    const auto total = read_meminfo("MemTotal:");
    ASSERT_TRUE(total.has_value());
    EXPECT_GT(*total, 0u);
    EXPECT_EQ(*total % 1024, 0u);
}

}  // namespace
}  // namespace tsr::resources
