// Each operator on single pixels against the W3C Compositing and Blending formulas.

#include <gtest/gtest.h>

#include "support/blend_formula.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "raster_fixtures.h"

namespace tsr::raster {
namespace {

using testing::make_pixmap;
using testing::near;
using testing::rect;
using testing::solid;

using test_support::Rgb;

Rgb blend(BlendMode mode, const Rgb& cb, const Rgb& cs) {
    return test_support::blend_formula(static_cast<int>(mode), cb, cs);
}

// The expected premultiplied result, from the stored premultiplied bytes.
Rgba8 expected(BlendMode mode, Rgba8 below, Rgba8 src) {
    const double ab = below.a / 255.0;
    const double as = src.a / 255.0;
    auto straight = [](Rgba8 p) -> Rgb {
        if (p.a == 0) return {0, 0, 0};
        return {p.r / double(p.a), p.g / double(p.a), p.b / double(p.a)};
    };
    const Rgb cb = straight(below);
    const Rgb cs = straight(src);
    const Rgb mixed = blend(mode, cb, cs);
    auto byte = [](double v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    Rgba8 out;
    std::uint8_t* channels[] = {&out.r, &out.g, &out.b};
    for (int i = 0; i < 3; ++i) {
        *channels[i] = byte(as * (1 - ab) * cs[i] + ab * (1 - as) * cb[i] + as * ab * mixed[i]);
    }
    out.a = byte(as + ab - as * ab);
    return out;
}

const char* name(BlendMode mode) {
    static const char* names[] = {"Normal",    "Multiply",   "Screen",     "Overlay",
                                  "Darken",    "Lighten",    "ColorDodge", "ColorBurn",
                                  "HardLight", "SoftLight",  "Difference", "Exclusion",
                                  "Hue",       "Saturation", "Color",      "Luminosity"};
    return names[static_cast<int>(mode)];
}

TEST(BlendModes, FollowTheDocumentOrder) {
    EXPECT_EQ(static_cast<int>(BlendMode::Normal), 0);
    EXPECT_EQ(static_cast<int>(BlendMode::ColorDodge), 6);
    EXPECT_EQ(static_cast<int>(BlendMode::SoftLight), 9);
    EXPECT_EQ(static_cast<int>(BlendMode::Hue), 12);
    EXPECT_EQ(static_cast<int>(BlendMode::Luminosity), 15);
    EXPECT_EQ(BlendMode::SourceOver, BlendMode::Normal);
}

TEST(BlendModes, MatchTheirFormulasOnSinglePixels) {
    // Straight colours of the pixel below and of the paint.
    const std::pair<Color, Color> pairs[] = {
        {{0.8f, 0.3f, 0.1f, 1}, {0.2f, 0.6f, 0.9f, 1}},
        {{0.1f, 0.5f, 0.9f, 1}, {0.7f, 0.7f, 0.2f, 0.6f}},
        {{0.9f, 0.9f, 0.9f, 0.5f}, {0.3f, 0.1f, 0.6f, 0.8f}},
        {{0.2f, 0.2f, 0.2f, 0.7f}, {1, 0.4f, 0, 1}},
        {{0, 0, 0, 0}, {0.5f, 0.25f, 1, 0.75f}},
        {{0.6f, 0.4f, 0.2f, 1}, {0, 0, 0, 0}},
    };
    for (int m = 0; m < 16; ++m) {
        const auto mode = static_cast<BlendMode>(m);
        for (const auto& [below_color, paint] : pairs) {
            Pixmap p = make_pixmap(1, 1);
            const Rgba8 below = Rgba8::premultiply(below_color);
            p.set_pixel(0, 0, below);
            fill_rect(p, rect(0, 0, 1, 1), solid(paint, mode), {});
            const Rgba8 want = expected(mode, below, Rgba8::premultiply(paint));
            EXPECT_TRUE(near(p.pixel(0, 0), want, 1))
                << name(mode) << " below " << testing::str(below) << " paint "
                << testing::str(Rgba8::premultiply(paint));
        }
    }
}

TEST(BlendModes, CoverageScalesTheBlendedResult) {
    // Half coverage lands halfway between the pixel below and the fully blended result.
    for (BlendMode mode : {BlendMode::Multiply, BlendMode::ColorBurn, BlendMode::Hue,
                           BlendMode::Saturation, BlendMode::Color, BlendMode::Luminosity}) {
        const Color below_color{0.8f, 0.3f, 0.1f, 1};
        const Color paint{0.2f, 0.6f, 0.9f, 1};
        Pixmap full = make_pixmap(2, 1);
        full.fill(below_color);
        Pixmap half = make_pixmap(2, 1);
        half.fill(below_color);
        fill_rect(full, rect(0, 0, 1, 1), solid(paint, mode), {});
        fill_rect(half, rect(0.5f, 0, 1, 1), solid(paint, mode), {});
        const Rgba8 b = Rgba8::premultiply(below_color);
        const Rgba8 f = full.pixel(0, 0);
        const Rgba8 mid{static_cast<std::uint8_t>((b.r + f.r + 1) / 2),
                        static_cast<std::uint8_t>((b.g + f.g + 1) / 2),
                        static_cast<std::uint8_t>((b.b + f.b + 1) / 2), 255};
        EXPECT_TRUE(near(half.pixel(0, 0), mid, 1)) << name(mode);
    }
}

}  // namespace
}  // namespace tsr::raster
