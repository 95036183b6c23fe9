// Each blend mode against the W3C compositing formulas, computed here in double precision.
#include <gtest/gtest.h>

#include "support/blend_formula.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "compositor/compositor.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using test_support::Rgb;

Rgb blend(BlendMode mode, const Rgb& cb, const Rgb& cs) {
    return test_support::blend_formula(static_cast<int>(mode), cb, cs);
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
