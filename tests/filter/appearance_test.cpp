// Layer-style planes and the appearance composite.
#include "filter/appearance.h"

#include <gtest/gtest.h>

#include "filter/effects.h"
#include "filter/planes.h"

namespace tsr::filter {
namespace {

using raster::Rgba8;

raster::Pixmap square(std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t y0, std::uint32_t size,
                      Rgba8 c) {
    auto p = std::move(*raster::Pixmap::create(w, h));
    for (std::uint32_t y = y0; y < y0 + size; ++y)
        for (std::uint32_t x = x0; x < x0 + size; ++x) p.set_pixel(x, y, c);
    return p;
}

constexpr Rgba8 kOpaqueRed{255, 0, 0, 255};

TEST(StylePlanes, EdgeCases) {
    auto content = square(9, 9, 3, 3, 3, kOpaqueRed);
    content.set_pixel(0, 0, {0, 0, 0, 0});

    Fx::ColorOverlay overlay;
    overlay.color = {255, 0, 0, 128};
    auto plane = render_style_plane(content, Fx{overlay});
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->pixel(4, 4), (Rgba8{128, 0, 0, 128}));
    EXPECT_EQ(plane->pixel(0, 0), (Rgba8{}));

    Fx::Shadow knockout;
    knockout.knockout = true;
    knockout.color = {0, 0, 0, 255};
    auto shadow = render_style_plane(content, Fx{knockout});
    ASSERT_TRUE(shadow);
    for (std::uint32_t y = 3; y < 6; ++y)
        for (std::uint32_t x = 3; x < 6; ++x) EXPECT_EQ(shadow->pixel(x, y), (Rgba8{})) << x << "," << y;

    Fx::OuterGlow glow;
    glow.blur = 3;
    glow.spread = 1;
    glow.color = {255, 255, 0, 255};
    auto outer = render_style_plane(content, Fx{glow});
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->pixel(4, 4).a, 0) << "never over opaque content";
    EXPECT_GT(outer->pixel(2, 4).a, 0);

    Fx::InnerGlow edge, centre;
    edge.blur = 1;
    edge.color = centre.color = {255, 255, 255, 255};
    centre.blur = 1;
    centre.source = GlowSource::Center;
    auto big = square(12, 12, 2, 2, 8, kOpaqueRed);
    auto e = render_style_plane(big, Fx{edge});
    auto c = render_style_plane(big, Fx{centre});
    ASSERT_TRUE(e && c);
    EXPECT_GT(e->pixel(2, 6).a, e->pixel(6, 6).a) << "edge glow is strongest along the edge";
    EXPECT_GT(c->pixel(6, 6).a, c->pixel(2, 6).a) << "centre glow is strongest inside";

    EXPECT_FALSE(render_style_plane(content, Fx{Fx::Blur{2}})) << "chained kinds have no plane";
}

TEST(CompositeWithEffects, BehindAndFrontPlanesWhateverTheirOrder) {
    auto content = square(5, 5, 1, 1, 2, kOpaqueRed);
    FilterStack stack;
    Fx::ColorOverlay overlay;
    overlay.color = {0, 0, 255, 255};
    Fx::Shadow shadow;
    shadow.knockout = false;
    shadow.spread = 0.0001f;  // not the lone-shadow shortcut
    shadow.dx = 2;
    shadow.color = {0, 255, 0, 255};
    stack.items = {Fx{overlay}, Fx{shadow}};
    auto target = std::move(*raster::Pixmap::create(5, 5));
    ASSERT_TRUE(appearance::composite_with_effects(target, std::move(content), stack, {}, raster::BlendMode::SourceOver,
                                                   false, 1, 1, nullptr));
    EXPECT_EQ(target.pixel(1, 1), (Rgba8{0, 0, 255, 255})) << "overlay in front of the content";
    EXPECT_EQ(target.pixel(4, 1), (Rgba8{0, 255, 0, 255})) << "shadow behind, visible beside it";
}

TEST(CompositeWithEffects, OpacityLeavesFarPixelsAndFillOpacityHidesContent) {
    auto backdrop = square(12, 12, 0, 0, 12, {200, 200, 200, 255});
    auto content = square(3, 3, 0, 0, 3, kOpaqueRed);
    FilterStack stack;
    Fx::Shadow shadow;
    shadow.blend = BlendMode::Multiply;
    shadow.dx = 1;
    shadow.color = {0, 0, 0, 255};
    stack.items = {Fx{shadow}};
    ASSERT_TRUE(appearance::composite_with_effects(backdrop, std::move(content), stack,
                                                   raster::Transform::translate(4, 4), raster::BlendMode::SourceOver,
                                                   false, 0.5f, 1, nullptr));
    EXPECT_EQ(backdrop.pixel(0, 0), (Rgba8{200, 200, 200, 255})) << "more than 2 pixels outside";
    EXPECT_EQ(backdrop.pixel(11, 11), (Rgba8{200, 200, 200, 255}));
    const Rgba8 mid = backdrop.pixel(5, 5);
    EXPECT_NEAR(mid.r, (200 + 255) / 2, 1);
    EXPECT_NEAR(mid.g, 100, 1);

    auto target = std::move(*raster::Pixmap::create(6, 3));
    auto faded = square(6, 3, 0, 0, 3, kOpaqueRed);  // planes have the content's size: room on the right
    Fx::Shadow beside;
    beside.knockout = false;
    beside.dx = 3;
    beside.color = {0, 0, 255, 255};
    FilterStack only_shadow;
    only_shadow.items = {Fx{beside}};
    ASSERT_TRUE(appearance::composite_with_effects(target, std::move(faded), only_shadow, {},
                                                   raster::BlendMode::SourceOver, false, 1, 0, nullptr));
    EXPECT_EQ(target.pixel(1, 1), (Rgba8{})) << "fill opacity 0 hides the content";
    EXPECT_EQ(target.pixel(4, 1), (Rgba8{0, 0, 255, 255})) << "its shadow stays";
}

TEST(FilterStack, LegacyAppliesInListOrder) {
    auto legacy = square(9, 9, 4, 4, 1, kOpaqueRed);
    FilterStack stack;
    stack.legacy_composite = true;
    Fx::Shadow shadow;
    shadow.dx = 2;
    shadow.color = {0, 0, 0, 255};
    stack.items = {Fx{shadow}, Fx{Fx::Blur{0.5f}}};
    ASSERT_TRUE(apply_filter_stack(legacy, stack));
    auto expected = square(9, 9, 4, 4, 1, kOpaqueRed);
    ASSERT_TRUE(apply_effect(expected, Fx{shadow}));
    blur_rgba(expected, 0.5f);
    EXPECT_TRUE(std::equal(legacy.data().begin(), legacy.data().end(), expected.data().begin()));

    auto disabled = square(3, 3, 1, 1, 1, kOpaqueRed);
    stack.enabled = false;
    ASSERT_TRUE(apply_filter_stack(disabled, stack));
    EXPECT_EQ(disabled.pixel(1, 1), kOpaqueRed);
}

}  // namespace
}  // namespace tsr::filter
