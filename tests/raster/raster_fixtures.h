#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "raster/draw.h"

namespace tsr::raster::testing {

inline Pixmap make_pixmap(std::uint32_t w, std::uint32_t h) {
    auto p = Pixmap::create(w, h);
    EXPECT_TRUE(p.has_value()) << p.error();
    return std::move(*p);
}

inline Mask make_mask(std::uint32_t w, std::uint32_t h) {
    auto m = Mask::create(w, h);
    EXPECT_TRUE(m.has_value()) << m.error();
    return std::move(*m);
}

inline Rect rect(float x, float y, float w, float h) { return *Rect::from_xywh(x, y, w, h); }

inline Paint solid(Color c, BlendMode mode = BlendMode::SourceOver) {
    Paint p;
    p.shader = Shader::solid(c);
    p.blend_mode = mode;
    return p;
}

inline std::string str(Rgba8 v) {
    return "(" + std::to_string(v.r) + ", " + std::to_string(v.g) + ", " + std::to_string(v.b) +
           ", " + std::to_string(v.a) + ")";
}

// Every channel within tolerance.
inline ::testing::AssertionResult near(Rgba8 actual, Rgba8 expected, int tolerance) {
    auto d = [](int a, int b) { return a > b ? a - b : b - a; };
    if (d(actual.r, expected.r) <= tolerance && d(actual.g, expected.g) <= tolerance &&
        d(actual.b, expected.b) <= tolerance && d(actual.a, expected.a) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << str(actual) << " differs from " << str(expected) << " by more than " << tolerance;
}

}  // namespace tsr::raster::testing
