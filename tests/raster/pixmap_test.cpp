#include "raster/pixmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "raster/mask.h"
#include "raster_fixtures.h"
#include "resources/pixel_budget.h"

namespace tsr::raster {
namespace {

using testing::make_pixmap;

TEST(Pixmap, RefusesZeroAndOversizedSizes) {
    struct Case {
        std::uint32_t w, h;
        const char* error;
    };
    const Case cases[] = {
        {0, 10, "Pixmap size must be positive"},
        {10, 0, "Pixmap size must be positive"},
        {0, 0, "Pixmap size must be positive"},
        {1u << 29, 1, "Pixmap size is too large"},  // a row of 2^31 bytes
        {1, 1u << 31, "Pixmap size is too large"},
        {46341, 46341, "Pixmap size is too large"},  // 2^31 pixels and more
    };
    for (const auto& c : cases) {
        auto p = Pixmap::create(c.w, c.h);
        ASSERT_FALSE(p.has_value()) << c.w << " x " << c.h;
        EXPECT_EQ(p.error(), c.error) << c.w << " x " << c.h;
        auto m = Mask::create(c.w, c.h);
        if (c.w != (1u << 29)) {
            ASSERT_FALSE(m.has_value()) << c.w << " x " << c.h;
            EXPECT_EQ(m.error(), c.error);
        }
    }
}

TEST(Pixmap, IsCreatedTransparentAndHoldsItsBudgetAdmission) {
    const auto budget = PixelBudget::global();
    const auto before = budget->snapshot().reserved;
    {
        auto p = Pixmap::create(300, 200);
        ASSERT_TRUE(p.has_value()) << p.error();
        EXPECT_EQ(p->stride(), 1200u);
        EXPECT_EQ(p->data().size(), 300u * 200 * 4);
        EXPECT_TRUE(std::all_of(p->data().begin(), p->data().end(), [](auto b) { return b == 0; }));
        EXPECT_EQ(budget->snapshot().reserved, before + 300u * 200 * 4);
    }
    EXPECT_EQ(budget->snapshot().reserved, before);
}

TEST(Pixmap, PixelAccessUsesTheDocumentedByteOrder) {
    Pixmap p = make_pixmap(3, 2);
    p.set_pixel(2, 1, {10, 20, 30, 40});
    const std::size_t at = (2 + 1 * 3) * 4;
    EXPECT_EQ(p.data()[at], 10);
    EXPECT_EQ(p.data()[at + 1], 20);
    EXPECT_EQ(p.data()[at + 2], 30);
    EXPECT_EQ(p.data()[at + 3], 40);
    EXPECT_EQ(p.pixel(2, 1), (Rgba8{10, 20, 30, 40}));
    EXPECT_THROW(p.pixel(3, 0), std::out_of_range);
    EXPECT_THROW(p.set_pixel(0, 2, {}), std::out_of_range);
}

TEST(Pixmap, FillPremultipliesTheColour) {
    Pixmap p = make_pixmap(2, 2);
    p.fill(Color{1, 0.5f, 0, 0.5f});
    EXPECT_EQ(p.pixel(1, 1), (Rgba8{128, 64, 0, 128}));
    EXPECT_EQ(Rgba8::premultiply(Color{2, -1, 0.2f, 1}), (Rgba8{255, 0, 51, 255}));
}

TEST(Pixmap, CopiesSubRectanglesAndClones) {
    Pixmap p = make_pixmap(5, 4);
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 5; ++x) {
            p.set_pixel(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0, 255});
        }
    }
    auto inner = p.copy_rect({1, 2, 3, 2});
    ASSERT_TRUE(inner.has_value()) << inner.error();
    EXPECT_EQ(inner->width(), 3u);
    EXPECT_EQ(inner->height(), 2u);
    EXPECT_EQ(inner->pixel(0, 0), (Rgba8{1, 2, 0, 255}));
    EXPECT_EQ(inner->pixel(2, 1), (Rgba8{3, 3, 0, 255}));

    // Clipped to the pixmap.
    auto corner = p.copy_rect({-2, 3, 4, 9});
    ASSERT_TRUE(corner.has_value());
    EXPECT_EQ(corner->width(), 2u);
    EXPECT_EQ(corner->height(), 1u);
    EXPECT_EQ(corner->pixel(1, 0), (Rgba8{1, 3, 0, 255}));

    auto outside = p.copy_rect({5, 0, 2, 2});
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error(), "Copy rectangle lies outside the pixmap");

    auto copy = p.clone();
    ASSERT_TRUE(copy.has_value());
    copy->set_pixel(0, 0, {9, 9, 9, 9});
    EXPECT_EQ(p.pixel(0, 0), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(copy->pixel(4, 3), p.pixel(4, 3));
}

}  // namespace
}  // namespace tsr::raster
