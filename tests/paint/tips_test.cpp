#include "paint/tips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "brushes/dynamics.h"

namespace tsr::paint {
namespace {

raster::Pixmap blank(std::uint32_t w, std::uint32_t h) { return std::move(*raster::Pixmap::create(w, h)); }

BrushSettings tiny_brush() {
    BrushSettings b;
    b.size = 1;  // radius 0.75
    b.spacing = 4;
    b.hardness = 1;
    b.color = {255, 0, 0, 255};
    return b;
}

std::vector<int> painted_columns(const raster::Pixmap& p) {
    std::vector<int> out;
    for (std::uint32_t x = 0; x < p.width(); ++x)
        if (p.pixel(x, 0).a > 0) out.push_back(static_cast<int>(x));
    return out;
}

TEST(TipDab, ColourAlphaAndErase) {
    BrushSettings b;
    b.size = 20;
    b.hardness = 1;
    b.color = {0, 0, 255, 128};
    auto p = blank(30, 30);
    paint_tip_dab(p, b, false, 15, 15);
    EXPECT_NEAR(p.pixel(15, 15).a, 128, 1) << "alpha 128 at the centre";
    EXPECT_EQ(p.pixel(0, 0).a, 0);

    auto none = blank(30, 30);
    b.opacity = 0;
    paint_tip_dab(none, b, false, 15, 15);
    for (auto v : none.data()) ASSERT_EQ(v, 0);

    auto full = blank(30, 30);
    full.fill({1, 1, 1, 1});
    BrushSettings eraser;
    eraser.size = 20;
    eraser.hardness = 0;
    paint_tip_dab(full, eraser, true, 15.5f, 15.5f);
    EXPECT_EQ(full.pixel(15, 15).a, 0) << "the centre is removed";
    EXPECT_GT(full.pixel(24, 15).a, full.pixel(18, 15).a) << "removal fades outwards";
    EXPECT_EQ(full.pixel(0, 0).a, 255);

    auto small = blank(4, 4);
    BrushSettings dot = tiny_brush();
    dot.size = 0.2f;
    paint_tip_dab(small, dot, false, 1.5f, 1.5f);
    EXPECT_GT(small.pixel(1, 1).a, 0) << "radius never drops below 0.75";
}

TEST(TipStrokes, SpacingAndCarry) {
    auto p = blank(12, 1);
    float carry = 0;
    tip_stroke_segment(p, tiny_brush(), false, carry, 0.5f, 0.5f, 10.5f, 0.5f);
    const auto seg = painted_columns(p);
    for (int c : {0, 4, 8}) EXPECT_NE(std::find(seg.begin(), seg.end(), c), seg.end()) << c;
    for (int c : {2, 6, 10}) EXPECT_EQ(std::find(seg.begin(), seg.end(), c), seg.end()) << c;
    EXPECT_FLOAT_EQ(carry, 2);

    auto same = blank(12, 1);
    float kept = 1.5f;
    tip_stroke_segment(same, tiny_brush(), false, kept, 3, 0.5f, 3.0005f, 0.5f);
    EXPECT_FLOAT_EQ(kept, 1.5f);
    EXPECT_TRUE(painted_columns(same).empty());

    auto short_seg = blank(12, 1);
    float ahead = 5;
    tip_stroke_segment(short_seg, tiny_brush(), false, ahead, 0.5f, 0.5f, 3.5f, 0.5f);
    EXPECT_FLOAT_EQ(ahead, 2);
    EXPECT_TRUE(painted_columns(short_seg).empty());

    auto line = blank(12, 1);
    tip_line(line, tiny_brush(), false, 0.5f, 0.5f, 10.5f, 0.5f);
    const auto cols = painted_columns(line);
    for (int c : {0, 3, 7, 10}) EXPECT_NE(std::find(cols.begin(), cols.end(), c), cols.end()) << c;
    for (int c : {2, 5, 8}) EXPECT_EQ(std::find(cols.begin(), cols.end(), c), cols.end()) << c;

    auto point = blank(12, 1);
    tip_line(point, tiny_brush(), false, 5.5f, 0.5f, 5.5f, 0.5f);
    EXPECT_FALSE(painted_columns(point).empty());
    float inf_carry = 0;
    tip_stroke_segment(point, tiny_brush(), false, inf_carry, 0, 0, INFINITY, 0);  // returns
}

TEST(PixmapUtilities, WrapAndComposite) {
    const std::vector<std::uint8_t> bytes{200, 100, 50, 0, 200, 100, 50, 128, 1, 2, 3, 255};
    auto p = pixmap_from_rgba8(3, 1, bytes);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pixel(0, 0), (raster::Rgba8{0, 0, 0, 0}));
    EXPECT_EQ(p->pixel(1, 0), (raster::Rgba8{100, 50, 25, 128}));
    EXPECT_EQ(p->pixel(2, 0), (raster::Rgba8{1, 2, 3, 255}));
    EXPECT_FALSE(pixmap_from_rgba8(3, 1, std::span(bytes).first(11)));
    EXPECT_FALSE(pixmap_from_rgba8(0, 0, {}));

    auto target = blank(1, 1);
    target.fill({0, 0, 1, 1});
    auto red = blank(1, 1);
    red.fill({1, 0, 0, 1});
    composite_with_opacity(target, red, 0.5f);
    EXPECT_NEAR(target.pixel(0, 0).r, 128, 1);
    EXPECT_NEAR(target.pixel(0, 0).b, 127, 1);
}

TEST(BrushDynamics, JitterIsDeterministicAndBounded) {
    BrushSettings b;
    b.size = 10;
    b.scatter = 1;
    b.size_jitter = 0.5f;
    b.opacity_jitter = 0.5f;
    b.angle_jitter = 1;
    b.seed = 42;
    const auto d1 = brushes::jitter_dab(b, 3, 4);
    const auto d2 = brushes::jitter_dab(b, 3, 4);
    EXPECT_EQ(d1.x, d2.x);
    EXPECT_EQ(d1.size, d2.size);
    EXPECT_LE(std::hypot(d1.x - 3, d1.y - 4), 10.0f + 1e-4f);
    EXPECT_GE(d1.size, 5.0f);
    EXPECT_LE(d1.size, 10.0f);
    EXPECT_GE(d1.flow, 0.5f);
    b.seed = 43;
    EXPECT_NE(brushes::jitter_dab(b, 3, 4).x, d1.x);
    BrushSettings plain;
    plain.pressure = 0.5f;
    plain.pressure_size = true;
    const auto d3 = brushes::jitter_dab(plain, 1, 2);
    EXPECT_EQ(d3.x, 1);
    EXPECT_EQ(d3.size, 5);
    EXPECT_EQ(d3.flow, 1);
}

}  // namespace
}  // namespace tsr::paint
