// Each blend mode against the W3C compositing formulas, computed here in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "compositor/compositor.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using Rgb = std::array<double, 3>;

double sep(BlendMode m, double cb, double cs) {
    switch (m) {
        case BlendMode::Normal: return cs;
        case BlendMode::Multiply: return cb * cs;
        case BlendMode::Screen: return cb + cs - cb * cs;
        case BlendMode::Overlay: return sep(BlendMode::HardLight, cs, cb);
        case BlendMode::Darken: return std::min(cb, cs);
        case BlendMode::Lighten: return std::max(cb, cs);
        case BlendMode::ColorDodge:
            if (cb == 0) return 0;
            if (cs == 1) return 1;
            return std::min(1.0, cb / (1 - cs));
        case BlendMode::ColorBurn:
            if (cb == 1) return 1;
            if (cs == 0) return 0;
            return 1 - std::min(1.0, (1 - cb) / cs);
        case BlendMode::HardLight:
            return cs <= 0.5 ? cb * 2 * cs : sep(BlendMode::Screen, cb, 2 * cs - 1);
        case BlendMode::SoftLight: {
            if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
            const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
            return cb + (2 * cs - 1) * (d - cb);
        }
        case BlendMode::Difference: return std::fabs(cb - cs);
        case BlendMode::Exclusion: return cb + cs - 2 * cb * cs;
        default: return 0;
    }
}

double lum(const Rgb& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
Rgb clip_color(Rgb c) {
    const double l = lum(c);
    const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (double& v : c) {
        if (n < 0) v = l + (v - l) * l / (l - n);
        if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}
Rgb set_lum(Rgb c, double l) {
    const double d = l - lum(c);
    for (double& v : c) v += d;
    return clip_color(c);
}
double sat(const Rgb& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }
Rgb set_sat(Rgb c, double s) {
    std::array<int, 3> i{0, 1, 2};
    std::sort(i.begin(), i.end(), [&](int a, int b) { return c[a] < c[b]; });
    Rgb out{};
    if (c[i[2]] > c[i[0]]) {
        out[i[1]] = (c[i[1]] - c[i[0]]) * s / (c[i[2]] - c[i[0]]);
        out[i[2]] = s;
    }
    return out;
}

Rgb blend(BlendMode m, const Rgb& cb, const Rgb& cs) {
    switch (m) {
        case BlendMode::Hue: return set_lum(set_sat(cs, sat(cb)), lum(cb));
        case BlendMode::Saturation: return set_lum(set_sat(cb, sat(cs)), lum(cb));
        case BlendMode::Color: return set_lum(cs, lum(cb));
        case BlendMode::Luminosity: return set_lum(cb, lum(cs));
        default: return {sep(m, cb[0], cs[0]), sep(m, cb[1], cs[1]), sep(m, cb[2], cs[2])};
    }
}


class BlendModes : public ::testing::TestWithParam<BlendMode> {};

// An opaque backdrop and a source of alpha 200 give
// co = cs·as·(1 − ab) + cb·ab·(1 − as) + as·ab·B(cb, cs) with ab = 1.
TEST_P(BlendModes, MatchFormula) {
    const BlendMode mode = GetParam();
    const std::array<std::array<std::uint8_t, 3>, 4> backdrops{{{40, 120, 200}, {230, 30, 90}, {128, 128, 128}, {10, 250, 60}}};
    const std::array<std::array<std::uint8_t, 3>, 4> sources{{{200, 60, 20}, {90, 180, 240}, {255, 0, 128}, {100, 100, 30}}};
    for (const auto& b : backdrops) {
        for (const auto& s : sources) {
            Document doc = test::empty_document(1, 1);
            doc.layers.push_back(test::solid_raster_layer("back", 1, 1, {b[0], b[1], b[2], 255}));
            Layer top = test::solid_raster_layer("top", 1, 1, {s[0], s[1], s[2], 200});
            top.blend = mode;
            doc.layers.push_back(top);
            auto target = test::transparent_pixmap(1, 1);
            ASSERT_TRUE(render_layer_stack(target, doc, {}, {}, false, 0, {}));
            const double as = 200 / 255.0;
            const Rgb cb{b[0] / 255.0, b[1] / 255.0, b[2] / 255.0};
            const Rgb cs{s[0] / 255.0, s[1] / 255.0, s[2] / 255.0};
            const Rgb mixed = blend(mode, cb, cs);
            const auto px = target.pixel(0, 0);
            const std::array<std::uint8_t, 3> got{px.r, px.g, px.b};
            for (int k = 0; k < 3; ++k) {
                const double expected = (cb[k] * (1 - as) + as * mixed[k]) * 255;
                EXPECT_NEAR(got[k], expected, 2.0)
                    << "mode " << int(mode) << " channel " << k << " backdrop " << int(b[k]) << " source " << int(s[k]);
            }
            EXPECT_EQ(px.a, 255);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, BlendModes,
                         ::testing::Values(BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen,
                                           BlendMode::Overlay, BlendMode::Darken, BlendMode::Lighten,
                                           BlendMode::ColorDodge, BlendMode::ColorBurn,
                                           BlendMode::HardLight, BlendMode::SoftLight,
                                           BlendMode::Difference, BlendMode::Exclusion,
                                           BlendMode::Hue, BlendMode::Saturation, BlendMode::Color,
                                           BlendMode::Luminosity));

TEST(BlendModeOperator, MapsEachDocumentModeToTheOperatorOfTheSameName) {
    for (std::uint8_t b = 0; b < 16; ++b) {
        EXPECT_EQ(static_cast<std::uint8_t>(blend_mode_operator(static_cast<BlendMode>(b))), b);
    }
    EXPECT_EQ(blend_mode_operator(BlendMode::Normal), raster::BlendMode::SourceOver);
}

}  // namespace
}  // namespace tsr::compositor
