// Effect kernels: blurs, morphology, offsets, colour matrices, noise, displacement, shadows.
#include "filter/effects.h"

#include <gtest/gtest.h>

#include <cmath>

#include "filter/appearance.h"
#include "parallel/pool.h"

namespace tsr::filter {
namespace {

using raster::Rgba8;

raster::Pixmap blank(std::uint32_t w, std::uint32_t h) { return std::move(*raster::Pixmap::create(w, h)); }

raster::Pixmap square(std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t y0, std::uint32_t size,
                      Rgba8 c) {
    auto p = blank(w, h);
    for (std::uint32_t y = y0; y < y0 + size; ++y)
        for (std::uint32_t x = x0; x < x0 + size; ++x) p.set_pixel(x, y, c);
    return p;
}

std::vector<std::uint8_t> bytes_of(const raster::Pixmap& p) { return {p.data().begin(), p.data().end()}; }

int count_alpha_at_least(const raster::Pixmap& p, int v) {
    int n = 0;
    for (std::size_t i = 3; i < p.data().size(); i += 4) n += p.data()[i] >= v;
    return n;
}

TEST(EffectBlur, ThresholdRadiiAndVanishingPixel) {
    auto p = square(5, 5, 2, 2, 1, {255, 255, 255, 255});
    const auto before = bytes_of(p);
    ASSERT_TRUE(apply_effect(p, Fx{Fx::Blur{0.1f}}));
    EXPECT_EQ(bytes_of(p), before) << "below 0.15 nothing changes";

    // std 0.15: two 3-pixel passes. One pass leaves trunc(trunc(255 / 3) / 3) = 28 around the pixel.
    ASSERT_TRUE(apply_effect(p, Fx{Fx::Blur{0.15f}}));
    auto once = square(5, 5, 2, 2, 1, {255, 255, 255, 255});
    box_blur_pass(once, 1);
    EXPECT_EQ(once.pixel(1, 1).a, 28);
    box_blur_pass(once, 1);
    EXPECT_EQ(bytes_of(p), bytes_of(once));

    auto lone = square(60, 60, 30, 30, 1, {255, 255, 255, 255});
    blur_rgba(lone, 10);
    EXPECT_EQ(count_alpha_at_least(lone, 1), 0) << "trunc(8 / 29) = 0";
}

TEST(EffectBlur, CroppedEqualsWholeBlur) {
    auto cropped = square(300, 300, 100, 120, 6, {10, 200, 30, 255});
    auto whole = square(300, 300, 100, 120, 6, {10, 200, 30, 255});
    blur_rgba(cropped, 10);
    box_blur_pass(whole, 14);
    box_blur_pass(whole, 13);
    EXPECT_EQ(bytes_of(cropped), bytes_of(whole));
}

TEST(EffectMorphology, ErodeDilateAndLimits) {
    auto sq = square(14, 14, 2, 2, 10, {255, 0, 0, 255});
    morphology(sq, true, 2);
    EXPECT_EQ(count_alpha_at_least(sq, 255), 36);
    EXPECT_EQ(sq.pixel(4, 4), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(sq.pixel(3, 3), (Rgba8{}));

    auto dot = square(5, 5, 2, 2, 1, {255, 0, 0, 255});
    morphology(dot, false, 1);
    EXPECT_EQ(count_alpha_at_least(dot, 255), 9);
    EXPECT_EQ(dot.pixel(1, 3), (Rgba8{255, 0, 0, 255}));

    auto edge = square(6, 6, 0, 0, 6, {9, 9, 9, 255});
    morphology(edge, true, 1);
    EXPECT_EQ(edge.pixel(0, 3), (Rgba8{})) << "outside counts as transparent";
    EXPECT_EQ(edge.pixel(2, 3), (Rgba8{9, 9, 9, 255}));

    auto still = square(5, 5, 2, 2, 1, {255, 0, 0, 255});
    const auto before = bytes_of(still);
    ASSERT_TRUE(apply_effect(still, Fx{Fx::Morphology{false, 0.4f}}));
    EXPECT_EQ(bytes_of(still), before);

    auto wide = square(200, 1, 0, 0, 1, {255, 0, 0, 255});
    morphology(wide, false, 100);
    EXPECT_EQ(count_alpha_at_least(wide, 255), 65) << "radius capped at 64";

    // Eroding a soft edge keeps the pixel's own colour at the reduced coverage.
    auto soft = blank(3, 3);
    for (std::uint32_t y = 0; y < 3; ++y) {
        soft.set_pixel(0, y, {40, 0, 0, 50});
        soft.set_pixel(1, y, {200, 100, 0, 200});
        soft.set_pixel(2, y, {200, 100, 0, 200});
    }
    morphology(soft, true, 1);
    EXPECT_EQ(soft.pixel(1, 1), (Rgba8{200 * 50 / 200, 100 * 50 / 200, 0, 50}));
    EXPECT_EQ(soft.pixel(1, 0), (Rgba8{})) << "the row above the image counts as transparent";

    // Threads do not change the result.
    auto a = square(90, 70, 20, 10, 30, {1, 2, 3, 200});
    auto b = square(90, 70, 20, 10, 30, {1, 2, 3, 200});
    {
        parallel::ThreadCap one(1);
        morphology(a, false, 7);
    }
    morphology(b, false, 7);
    EXPECT_EQ(bytes_of(a), bytes_of(b));
}

TEST(EffectOffset, RoundsHalvesAwayFromZero) {
    struct Case {
        float dx;
        std::uint32_t lands;
    };
    for (const Case c : {Case{2.5f, 6}, Case{-2.5f, 0}, Case{0.4f, 3}}) {
        auto p = square(8, 1, 3, 0, 1, {1, 2, 3, 255});
        offset_pixels(p, c.dx, 0);
        EXPECT_EQ(p.pixel(c.lands, 0), (Rgba8{1, 2, 3, 255})) << c.dx;
        EXPECT_EQ(count_alpha_at_least(p, 1), 1) << c.dx;
    }
    auto gone = square(8, 1, 3, 0, 1, {1, 2, 3, 255});
    offset_pixels(gone, 8, 0);
    EXPECT_EQ(count_alpha_at_least(gone, 1), 0);
}

TEST(EffectColourMatrix, KindsTable) {
    struct Case {
        const char* what;
        Fx fx;
        Rgba8 in, expected;
    };
    const auto grey = static_cast<std::uint8_t>(std::round((0.213f * 200 / 255 + 0.715f * 100 / 255 + 0.072f * 50 / 255) * 255));
    const std::vector<Case> cases = {
        {"saturate 0 greys", Fx{Fx::Saturate{0}}, {200, 100, 50, 255}, {grey, grey, grey, 255}},
        {"invert 1", Fx{Fx::Invert{1}}, {200, 100, 50, 255}, {55, 155, 205, 255}},
        {"invert 2 acts as 1", Fx{Fx::Invert{2}}, {200, 100, 50, 255}, {55, 155, 205, 255}},
        {"brightness 0 blackens", Fx{Fx::Brightness{0}}, {200, 100, 50, 255}, {0, 0, 0, 255}},
        {"contrast 1 keeps", Fx{Fx::Contrast{1}}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        {"hue 0 keeps", Fx{Fx::HueRotate{0}}, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {"premultiplied half red inverted", Fx{Fx::Invert{1}}, {128, 0, 0, 128}, {0, 128, 128, 128}},
    };
    for (const auto& c : cases) {
        auto p = blank(1, 1);
        p.set_pixel(0, 0, c.in);
        ASSERT_TRUE(apply_effect(p, c.fx)) << c.what;
        EXPECT_EQ(p.pixel(0, 0), c.expected) << c.what;
    }
    Fx::ColorMatrix visible;
    visible.values[19] = 1;  // alpha offset
    auto clear = blank(1, 1);
    ASSERT_TRUE(apply_effect(clear, Fx{visible}));
    EXPECT_EQ(clear.pixel(0, 0), (Rgba8{})) << "a transparent pixel stays transparent";
}

TEST(EffectNoiseAndDisplacement, Deterministic) {
    Fx::Turbulence t;
    t.base = 0.05f;
    t.seed = 7;
    auto a = blank(16, 8), b = blank(16, 8);
    ASSERT_TRUE(apply_effect(a, Fx{t}));
    t.octaves = 1;
    ASSERT_TRUE(apply_effect(b, Fx{t}));
    EXPECT_EQ(bytes_of(a), bytes_of(b)) << "octaves 0 behaves as 1";
    EXPECT_EQ(count_alpha_at_least(a, 255), 16 * 8);
    // The first pixel: lattice corner noise at (0, 0) only, |noise(h0)|.
    std::uint32_t v = 7u * 0x4BF19F61u;
    v ^= v >> 13;
    v *= 0x4BF19F61u;
    v ^= v >> 16;
    const float n = static_cast<float>(v) * 0x1p-32f * 2 - 1;
    EXPECT_EQ(a.pixel(0, 0).r, static_cast<std::uint8_t>(std::round(std::fabs(n) * 255)));

    auto p = square(4, 4, 1, 1, 2, {100, 50, 25, 255});
    const auto before = bytes_of(p);
    ASSERT_TRUE(apply_effect(p, Fx{Fx::Displacement{0, 0, 0}}));
    EXPECT_EQ(bytes_of(p), before) << "scale 0";
    auto q = blank(2, 1);
    q.set_pixel(0, 0, {255, 0, 0, 255});
    q.set_pixel(1, 0, {0, 0, 0, 255});
    // Pixel 0 reads x + (1 - 0.5) x 4 = 2: outside, transparent. Pixel 1 reads 1 - 0.5 x 4 = -1.
    ASSERT_TRUE(apply_effect(q, Fx{Fx::Displacement{4, 0, 2}}));
    EXPECT_EQ(q.pixel(0, 0), (Rgba8{}));
    EXPECT_EQ(q.pixel(1, 0), (Rgba8{}));
}

TEST(EffectShadows, InPlace) {
    auto p = square(6, 6, 1, 1, 3, {10, 20, 30, 255});
    const auto before = bytes_of(p);
    Fx::Shadow clear;
    clear.color = {0, 0, 0, 0};
    ASSERT_TRUE(apply_effect(p, Fx{clear}));
    EXPECT_EQ(bytes_of(p), before);

    Fx::Shadow hard;
    hard.color = {0, 0, 255, 255};
    hard.dx = 1;
    ASSERT_TRUE(apply_effect(p, Fx{hard}));
    EXPECT_EQ(p.pixel(4, 2), (Rgba8{0, 0, 255, 255})) << "shadow shows right of the content";
    EXPECT_EQ(p.pixel(3, 2), (Rgba8{10, 20, 30, 255})) << "content stays on top";

    // An inner shadow shifted right shows along the content's left inside edge.
    auto q = square(8, 8, 2, 2, 4, {255, 255, 255, 255});
    Fx::InnerShadow inner;
    inner.color = {0, 0, 0, 255};
    inner.dx = 1;
    ASSERT_TRUE(apply_effect(q, Fx{inner}));
    EXPECT_EQ(q.pixel(2, 3), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(q.pixel(4, 3), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(q.pixel(1, 3), (Rgba8{}));

    // In place, an overlay lands over the content.
    auto over = square(2, 1, 0, 0, 1, {0, 0, 0, 255});
    Fx::ColorOverlay overlay;
    overlay.color = {255, 255, 255, 255};
    ASSERT_TRUE(apply_effect(over, Fx{overlay}));
    EXPECT_EQ(over.pixel(0, 0), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(over.pixel(1, 0), (Rgba8{}));

    // Glass over nothing leaves nothing.
    auto r = blank(2, 2);
    ASSERT_TRUE(apply_effect(r, Fx{DarivUzodu{}}));
    EXPECT_EQ(r.pixel(0, 0), (Rgba8{}));
}

TEST(SourceOverBuffers, Formula) {
    std::vector<std::uint8_t> dst = {0, 0, 200, 200, 0, 0, 0, 0};
    const std::vector<std::uint8_t> src = {100, 0, 0, 128, 0, 0, 0, 0};
    source_over_buffers(dst, src);
    const float t = 1 - 128 / 255.0f;
    EXPECT_EQ(dst[0], static_cast<std::uint8_t>(std::round(0 * t + 100)));
    EXPECT_EQ(dst[2], static_cast<std::uint8_t>(std::round(200 * t)));
    EXPECT_EQ(dst[3], static_cast<std::uint8_t>(std::round((200 / 255.0f * t + 128 / 255.0f) * 255)));
    EXPECT_EQ(std::vector<std::uint8_t>(dst.begin() + 4, dst.end()), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace tsr::filter
