#include "photo/optics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "photo/develop.h"

namespace tsr {
namespace {

constexpr float kAspect = 1.5f;  // a 3:2 image

TEST(LensModel, ActiveTestAndMapping) {
    OpticalSettings o;
    EXPECT_FALSE(optics::is_active(o));
    o.profile.center = {0.3f, 0.3f};
    o.profile.focal_length = 35;
    EXPECT_FALSE(optics::is_active(o));  // centre and descriptions alone change nothing
    o = {};
    o.scale = std::nanf("");
    EXPECT_TRUE(optics::is_active(o));
    o.enabled = false;
    EXPECT_FALSE(optics::is_active(o));

    // Scale 2 shows the middle half of the source along each axis.
    OpticalSettings zoom;
    zoom.scale = 2;
    const auto z = optics::map_to_source(zoom, 1, 1, 1, kAspect);
    EXPECT_FLOAT_EQ(z.x, 0.75f);
    EXPECT_FLOAT_EQ(z.y, 0.75f);
    EXPECT_FLOAT_EQ(z.gain, 1);

    // Perspective along x: the centre column stays, the left edge leaves the source, the right stays in.
    OpticalSettings tilt;
    tilt.perspective = {0.5f, 0};
    EXPECT_FLOAT_EQ(optics::map_to_source(tilt, 0.5f, 0.2f, 1, kAspect).x, 0.5f);
    EXPECT_NEAR(optics::map_to_source(tilt, 0, 0.5f, 1, kAspect).x, -1.5f, 1e-5);
    EXPECT_NEAR(optics::map_to_source(tilt, 1, 0.5f, 1, kAspect).x, 0.5f + 1.5f / 1.75f / 3, 1e-5);
    tilt.perspective = {-1, 0};  // divisor at or below 0.01 on the right
    const auto unusable = optics::map_to_source(tilt, 1, 0.5f, 1, kAspect);
    EXPECT_EQ(unusable.x, -1);
    EXPECT_EQ(unusable.gain, 0);

    // Red from 1 % farther out than green and blue.
    OpticalSettings ca;
    ca.profile.chromatic_aberration = {0.01f, 0};
    const auto red = optics::map_to_source(ca, 0.9f, 0.5f, 0, kAspect);
    const auto green = optics::map_to_source(ca, 0.9f, 0.5f, 1, kAspect);
    const auto blue = optics::map_to_source(ca, 0.9f, 0.5f, 2, kAspect);
    EXPECT_FLOAT_EQ(green.x, 0.9f);
    EXPECT_FLOAT_EQ(blue.x, 0.9f);
    EXPECT_NEAR(red.x - 0.5f, 0.4f * 1.01f, 1e-6);

    // Barrel term: the right-edge midpoint samples outside the source.
    OpticalSettings barrel;
    barrel.profile.distortion = {0.1f, 0, 0};
    const float r2 = kAspect * kAspect / (kAspect * kAspect + 1);
    EXPECT_NEAR(optics::map_to_source(barrel, 1, 0.5f, 1, kAspect).x, 0.5f + 0.5f * (1 + 0.1f * r2), 1e-6);

    // Lens vignette: corners gain 2, the centre 1; the exponent is capped at 8.
    OpticalSettings vig;
    vig.profile.vignette = {1, 0};
    EXPECT_NEAR(optics::map_to_source(vig, 1, 1, 1, kAspect).gain, 2, 1e-5);
    EXPECT_FLOAT_EQ(optics::map_to_source(vig, 0.5f, 0.5f, 1, kAspect).gain, 1);
    vig.profile.vignette = {4, 4};
    EXPECT_FLOAT_EQ(optics::map_to_source(vig, 1, 1, 1, kAspect).gain, 256);

    // Straightened by 90 degrees, a point below the centre samples left of it.
    OpticalSettings turn;
    turn.straighten = 90;
    const auto t = optics::map_to_source(turn, 0.5f, 0.75f, 1, 1);
    EXPECT_NEAR(t.x, 0.25f, 1e-6);
    EXPECT_NEAR(t.y, 0.5f, 1e-6);
}

TEST(LensModel, DevelopSamplesThroughTheCorrection) {
    // A 30 × 20 8-bit source: left half black, right half white.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const std::uint8_t v = x < 15 ? 0 : 255;
            rgba.insert(rgba.end(), {v, v, v, 255});
        }
    DevelopSource source;
    source.rgba8 = rgba;
    source.width = 30;
    source.height = 20;

    // Zoom 2: output column 29 reads source x ≈ 0.74 (white), column 0 source x ≈ 0.26 (black).
    DevelopParams zoom;
    zoom.optics.scale = 2;
    const auto z = photo::develop_rgba8(source, zoom, {});
    ASSERT_TRUE(z.has_value()) << z.error();
    EXPECT_EQ(z->samples[(10 * 30 + 29) * 4], 255);
    EXPECT_EQ(z->samples[(10 * 30 + 0) * 4], 0);
    EXPECT_EQ(z->samples[(10 * 30 + 0) * 4 + 3], 255);
    // Output column 14 reads source position 14.25 (in pixel units): a quarter of the white pixel
    // blended in linear light, then encoded as sRGB again.
    EXPECT_NEAR(z->samples[(10 * 30 + 14) * 4], 137, 1);  // sRGB of linear 0.25

    // Perspective: the far left leaves the source and turns transparent.
    DevelopParams tilt;
    tilt.optics.perspective = {0.5f, 0};
    const auto p = photo::develop_rgba8(source, tilt, {});
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(p->samples[(10 * 30 + 0) * 4 + 3], 0);
    EXPECT_EQ(p->samples[(10 * 30 + 29) * 4 + 3], 255);
    // With clarity as well, the corrected alpha still reaches the output.
    tilt.clarity = 0.5f;
    const auto pc = photo::develop_rgba8(source, tilt, {});
    ASSERT_TRUE(pc.has_value()) << pc.error();
    EXPECT_EQ(pc->samples[(10 * 30 + 0) * 4 + 3], 0);
    EXPECT_EQ(pc->samples[(10 * 30 + 29) * 4 + 3], 255);
}

}  // namespace
}  // namespace tsr
