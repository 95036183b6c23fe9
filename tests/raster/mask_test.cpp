#include "raster/mask.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "raster_fixtures.h"

namespace tsr::raster {
namespace {

using testing::make_mask;
using testing::make_pixmap;
using testing::rect;
using testing::solid;

Path rect_path(float x, float y, float w, float h) {
    PathBuilder b;
    b.push_rect(rect(x, y, w, h));
    return *std::move(b).finish();
}

std::uint8_t at(const Mask& m, std::uint32_t x, std::uint32_t y) {
    return m.data()[y * m.width() + x];
}

TEST(Mask, FromPixmapByAlphaOrLuminance) {
    Pixmap p = make_pixmap(4, 1);
    p.set_pixel(0, 0, {255, 255, 255, 255});
    p.set_pixel(1, 0, {255, 0, 0, 255});
    p.set_pixel(2, 0, {0, 128, 0, 128});  // half-transparent full green
    p.set_pixel(3, 0, {0, 0, 0, 200});
    auto alpha = Mask::from_pixmap(p, MaskType::Alpha);
    auto luma = Mask::from_pixmap(p, MaskType::Luminance);
    ASSERT_TRUE(alpha.has_value());
    ASSERT_TRUE(luma.has_value());
    EXPECT_EQ(at(*alpha, 0, 0), 255);
    EXPECT_EQ(at(*alpha, 2, 0), 128);
    EXPECT_EQ(at(*alpha, 3, 0), 200);
    EXPECT_EQ(at(*luma, 0, 0), 255);
    EXPECT_EQ(at(*luma, 1, 0), 54);  // 0.2125 * 255
    EXPECT_EQ(at(*luma, 2, 0), 92);  // 0.7154 * 128
    EXPECT_EQ(at(*luma, 3, 0), 0);
}

TEST(Mask, IntersectionMultipliesCoverage) {
    Mask a = make_mask(8, 8);
    Mask b = make_mask(8, 8);
    a.fill_path(rect_path(0, 0, 6, 8), FillRule::NonZero, true, {});
    b.fill_path(rect_path(3, 0, 5, 8), FillRule::NonZero, true, {});
    b.data_mut()[7 * 8 + 4] = 128;
    a.intersect(b);
    EXPECT_EQ(at(a, 2, 0), 0);
    EXPECT_EQ(at(a, 3, 0), 255);
    EXPECT_EQ(at(a, 5, 3), 255);
    EXPECT_EQ(at(a, 6, 3), 0);
    EXPECT_EQ(at(a, 4, 7), 128);
    a.invert();
    EXPECT_EQ(at(a, 2, 0), 255);
    EXPECT_EQ(at(a, 4, 7), 127);
    Mask small = make_mask(4, 4);
    EXPECT_THROW(a.intersect(small), std::invalid_argument);
}

TEST(Mask, FillingAddsCoverageAsAUnion) {
    Mask m = make_mask(4, 1);
    // Half of pixel 1, twice: 128 then 128 + 128 * 127 / 255.
    m.fill_path(rect_path(1.5f, 0, 1, 1), FillRule::NonZero, true, {});
    EXPECT_EQ(at(m, 1, 0), 128);
    m.fill_path(rect_path(1.5f, 0, 1, 1), FillRule::NonZero, true, {});
    EXPECT_EQ(at(m, 1, 0), 192);
    EXPECT_EQ(at(m, 0, 0), 0);
}

TEST(Mask, LimitsDrawingPerTargetPixel) {
    Pixmap target = make_pixmap(4, 1);
    Mask m = make_mask(4, 1);
    m.data_mut()[1] = 255;
    m.data_mut()[2] = 51;
    fill_rect(target, rect(0, 0, 4, 1), solid(Color{1, 1, 1, 1}), {}, &m);
    EXPECT_EQ(target.pixel(0, 0), (Rgba8{0, 0, 0, 0}));
    EXPECT_EQ(target.pixel(1, 0), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(target.pixel(2, 0), (Rgba8{51, 51, 51, 51}));

    apply_mask(target, m);
    EXPECT_EQ(target.pixel(2, 0), (Rgba8{10, 10, 10, 10}));
    EXPECT_EQ(target.pixel(1, 0), (Rgba8{255, 255, 255, 255}));

    Mask wrong = make_mask(3, 1);
    EXPECT_THROW(fill_rect(target, rect(0, 0, 1, 1), solid(Color{}), {}, &wrong),
                 std::invalid_argument);
    EXPECT_THROW(apply_mask(target, wrong), std::invalid_argument);
}

}  // namespace
}  // namespace tsr::raster
