#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "export/export.h"
#include "resources/pixel_budget.h"

namespace tsr::export_ {
namespace {

TEST(ExportBuffers, FloatTo16BitConversion) {
    const float in[] = {0.5f, 1.2f, -0.1f, NAN, 1.5f, -0.2f, 0.0f, 1.0f};
    auto out = collect_u16_from_f32(in);
    ASSERT_TRUE(out);
    const std::vector<std::uint16_t> got(out->samples().begin(), out->samples().end());
    EXPECT_EQ(got, (std::vector<std::uint16_t>{32768, 65535, 0, 0, 65535, 0, 0, 65535}));
}

TEST(ExportBuffers, ZeroedSamplesAreChargedToTheBudget) {
    const auto before = PixelBudget::global()->snapshot().reserved;
    {
        auto buffer = zeroed_u16_samples(1000);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->size(), 1000u);
        for (auto v : buffer->samples()) ASSERT_EQ(v, 0);
        EXPECT_GE(PixelBudget::global()->snapshot().reserved, before + 2000);
    }
    EXPECT_EQ(PixelBudget::global()->snapshot().reserved, before);

    auto none = zeroed_u16_samples(0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->size(), 0u);

    auto huge = zeroed_u16_samples(std::numeric_limits<std::size_t>::max());
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "Buffer allocation size overflow");
}

std::uint32_t word(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const std::uint8_t px[4] = {r, g, b, a};
    std::uint32_t w;
    std::memcpy(&w, px, 4);
    return w;
}

TEST(ExportBuffers, UnpremultiplyRgba8) {
    const std::uint32_t in[] = {word(64, 32, 0, 128), word(255, 255, 255, 255), word(0, 0, 0, 0),
                                word(1, 0, 200, 0), word(200, 100, 50, 200)};
    const std::uint32_t want[] = {word(128, 64, 0, 128), word(255, 255, 255, 255), word(0, 0, 0, 0),
                                  word(255, 0, 255, 0), word(255, 128, 64, 200)};
    auto out = unpremultiply_rgba8(in);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(out->samples()[i], want[i]) << i;
}

}  // namespace
}  // namespace tsr::export_
