#include "deep_color/storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tsr::deep_color {
namespace {

std::uint64_t reserved() { return PixelBudget::global()->snapshot().reserved; }

TEST(SampleStorage, EmptyHoldsNothingAndChargesNothing) {
    const std::uint64_t before = reserved();
    ByteStorage profile = ByteStorage::empty();
    EXPECT_EQ(profile.size(), 0u);
    EXPECT_EQ(profile.charged_bytes(), 0u);
    EXPECT_EQ(reserved(), before);
    auto span = profile.make_mut();
    ASSERT_TRUE(span.has_value());
    EXPECT_TRUE(span->empty());
}

TEST(SampleStorage, ZeroedChargesItsBytesUntilTheLastHandleGoes) {
    const std::uint64_t before = reserved();
    {
        auto s = FloatStorage::zeroed(100);
        ASSERT_TRUE(s.has_value()) << s.error();
        ASSERT_EQ(s->size(), 100u);
        for (float v : s->values()) EXPECT_EQ(v, 0.0f);
        EXPECT_EQ(reserved(), before + 400);
        FloatStorage copy = *s;
        s = FloatStorage::empty();
        EXPECT_EQ(reserved(), before + 400);
    }
    EXPECT_EQ(reserved(), before);
    auto none = FloatStorage::zeroed(0);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->size(), 0u);
}

TEST(SampleStorage, FromVecChargesTheCapacity) {
    std::vector<float> v;
    v.reserve(16);
    v.resize(10, 2.0f);
    const std::uint64_t before = reserved();
    auto s = FloatStorage::from_vec(std::move(v));
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->size(), 10u);
    EXPECT_EQ(s->charged_bytes(), 64u);
    EXPECT_EQ(reserved(), before + 64);
}

TEST(SampleStorage, MakeMutOnTheOnlyHandleWritesInPlace) {
    auto s = FloatStorage::zeroed(4);
    ASSERT_TRUE(s.has_value());
    const float* before = s->values().data();
    const std::uint64_t charged = reserved();
    auto span = s->make_mut();
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->data(), before);
    EXPECT_EQ(reserved(), charged);
}

TEST(SampleStorage, MakeMutOnASharedArrayCopiesAndLeavesTheOtherHolder) {
    auto a = FloatStorage::from_vec({1.0f, 2.0f, 3.0f});
    ASSERT_TRUE(a.has_value());
    FloatStorage b = *a;
    ASSERT_TRUE(b.shares_with(*a));
    const std::uint64_t before = reserved();
    auto span = b.make_mut();
    ASSERT_TRUE(span.has_value()) << span.error();
    (*span)[1] = 9.0f;
    EXPECT_FALSE(b.shares_with(*a));
    EXPECT_EQ(a->values()[1], 2.0f);
    EXPECT_EQ(b.values()[1], 9.0f);
    EXPECT_EQ(b.values()[0], 1.0f);
    EXPECT_EQ(reserved(), before + 12);
}

TEST(CheckedPixelBufferLen, SizesAndRefusals) {
    struct Case {
        std::uint32_t w, h;
        std::uint64_t per;
        std::uint64_t want;  // 0: refused
        const char* error;
    };
    const std::uint32_t big = std::numeric_limits<std::uint32_t>::max();
    const Case cases[] = {
        {2, 3, 4, 24, nullptr},
        {0, 3, 4, 0, "Pixel dimensions must be positive"},
        {5, 0, 0, 0, "Pixel dimensions must be positive"},
        {1u << 31, 1u << 29, 1, std::uint64_t{1} << 60, nullptr},
        {1u << 31, 1u << 30, 1, 0, "Pixel dimensions overflow addressable memory"},  // exactly 2^61
        {big, big, std::numeric_limits<std::uint64_t>::max(), 0,
         "Pixel dimensions overflow addressable memory"},
    };
    for (const Case& c : cases) {
        auto got = checked_pixel_buffer_len(c.w, c.h, c.per);
        if (c.error == nullptr) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, c.want);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.error);
        }
    }
    auto just_below = checked_pixel_buffer_len(1, 1, (std::uint64_t{1} << 61) - 1);
    ASSERT_TRUE(just_below.has_value());
    EXPECT_EQ(*just_below, (std::uint64_t{1} << 61) - 1);
}

}  // namespace
}  // namespace tsr::deep_color
