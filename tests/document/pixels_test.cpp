#include "document/pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "document/layer.h"
#include "resources/leased_buffer.h"

namespace tsr {
namespace {

TEST(Pixels, DimensionChecks) {
    const struct {
        std::uint32_t w, h;
        const char* error;
    } cases[] = {
        {0, 10, "Pixel dimensions must be positive"},
        {10, 0, "Pixel dimensions must be positive"},
        {1u << 30, 1u << 30, "Pixel dimensions overflow addressable memory"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pixels::create(c.w, c.h).error(), c.error);
        EXPECT_EQ(Pixels::from_rgba_bytes(c.w, c.h, PixelBuffer()).error(), c.error);
        EXPECT_EQ(document::premultiplied_pixmap(c.w, c.h, {}).error(), c.error);
    }
    EXPECT_EQ(Pixels::from_rgba_bytes(2, 2, *PixelBuffer::zeroed(15)).error(), "Pixel dimensions do not match byte storage");
    EXPECT_FALSE(Pixels::from_rgba_vec(2, 2, std::vector<std::uint8_t>(15)));
    EXPECT_EQ(document::premultiplied_pixmap(2, 2, std::vector<std::uint8_t>(12)).error(), "Invalid display pixel dimensions");
    EXPECT_EQ(document::pixmap_from_rgba(2, 2, *resources::alloc_pixel_samples(12)).error(),
              "Paint surface dimensions do not match storage");
    const auto surface = document::pixmap_from_rgba(2, 1, *resources::alloc_pixel_samples(8));
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->pixels.size(), 8u);
}

TEST(Pixels, AlphaConversions) {
    const std::vector<std::uint8_t> premultiplied{64, 32, 0, 128, 10, 20, 30, 255, 9, 9, 9, 0};
    const auto straight = Pixels::from_pixmap(3, 1, premultiplied);
    ASSERT_TRUE(straight);
    EXPECT_EQ(std::vector<std::uint8_t>(straight->rgba.bytes().begin(), straight->rgba.bytes().end()),
              (std::vector<std::uint8_t>{128, 64, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0}));

    const std::vector<std::uint8_t> rgba{200, 100, 0, 128, 1, 2, 3, 255};
    const auto image = document::premultiplied_pixmap(2, 1, rgba);
    ASSERT_TRUE(image);
    EXPECT_EQ(std::vector<std::uint8_t>(image->pixels.bytes().begin(), image->pixels.bytes().end()),
              (std::vector<std::uint8_t>{100, 50, 0, 128, 1, 2, 3, 255}));
}

TEST(Pixels, SolidColourFollowsTheGeneration) {
    Pixels p = *Pixels::create(2, 2);
    EXPECT_EQ(p.solid_color(), 0u);
    auto bytes = p.rgba_samples_mut();
    ASSERT_TRUE(bytes);
    (*bytes)[4] = 9;
    EXPECT_EQ(p.solid_color(), 0u);  // the cached answer stands until the cache is invalidated
    p.invalidate_cache();
    EXPECT_EQ(p.solid_color(), std::nullopt);
    EXPECT_EQ(p.generation(), 2u);
}

TEST(Pixels, RenderCacheIsRebuiltForNewPixels) {
    Pixels p = *Pixels::from_rgba_vec(1, 1, {255, 0, 0, 255});
    EXPECT_EQ(p.render_image(), nullptr);
    ASSERT_TRUE(p.refresh_pixmap());
    const RenderImage* cached = p.render_image();
    ASSERT_NE(cached, nullptr);
    ASSERT_TRUE(p.refresh_pixmap());
    EXPECT_EQ(p.render_image(), cached);

    const auto decoded = p.decoded_image();
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->pixels.shares_with(cached->pixels));

    ASSERT_TRUE(p.replace_rgba({0, 0, 255, 128}));
    EXPECT_EQ(p.render_image(), nullptr);
    ASSERT_TRUE(p.refresh_pixmap());
    EXPECT_EQ(p.render_image()->pixels.bytes()[2], 128);

    const Pixels copy = p;
    EXPECT_EQ(copy.render_image(), nullptr);  // copies start with empty caches
    EXPECT_TRUE(copy.rgba.shares_with(p.rgba));
    EXPECT_EQ(p.replace_rgba({1, 2, 3}).error(), "Invalid replacement pixel dimensions");
}

TEST(Pixels, NativeSamplesAreAuthoritative) {
    Pixels p = *Pixels::create(1, 1);
    p.native = NativePixels{.samples = std::vector<float>{1, 1, 1, 0}};
    const Pixels before = p;
    EXPECT_EQ(p.replace_rgba({1, 2, 3, 4}).error(), "Edit authoritative native samples instead of the display cache");
    EXPECT_EQ(p.rgba_samples_mut().error(), "Edit authoritative native samples instead of the display cache");
    EXPECT_EQ(p, before);
    EXPECT_TRUE(p.is_fully_transparent());
    p.native->samples = std::vector<float>{0, 0, 0, 0.5f};
    EXPECT_FALSE(p.is_fully_transparent());
}

LayerKind raster_kind(std::vector<std::uint8_t> rgba, std::uint32_t w, std::uint32_t h, Pt origin, Pt size, float rotation) {
    LayerKind k;
    k.v = LayerKind::Raster{*Pixels::from_rgba_vec(w, h, std::move(rgba)), origin, size, rotation, 0};
    return k;
}

TEST(Pixels, RasterBoundsAndHits) {
    const auto flat = raster_kind(std::vector<std::uint8_t>(20 * 10 * 4, 255), 20, 10, {10, 10}, {0, 0}, 0);
    EXPECT_EQ(flat.raster_bounds(), (Bounds{{10, 10}, {30, 20}}));
    const auto turned = raster_kind(std::vector<std::uint8_t>(20 * 10 * 4, 255), 20, 10, {10, 10}, {0, 0},
                                    std::numbers::pi_v<float> / 2);
    const Bounds b = *turned.raster_bounds();
    EXPECT_NEAR(b.min.x, 15, 1e-4);
    EXPECT_NEAR(b.min.y, 5, 1e-4);
    EXPECT_NEAR(b.max.x, 25, 1e-4);
    EXPECT_NEAR(b.max.y, 25, 1e-4);
    EXPECT_FALSE(LayerKind{}.raster_bounds());

    // Two pixels of alpha 8 and 9, placed at twice their size.
    const auto pair = raster_kind({0, 0, 0, 8, 0, 0, 0, 9}, 2, 1, {0, 0}, {4, 2}, 0);
    const struct {
        Pt p;
        bool hit;
    } cases[] = {{{1, 1}, false}, {{3, 1}, true}, {{4, 2}, false}, {{-0.1f, 1}, false}, {{NAN, 1}, false}};
    for (const auto& c : cases) EXPECT_EQ(pair.raster_hit(c.p), c.hit) << c.p.x;
    // A placed size below 1 never hits.
    EXPECT_FALSE(raster_kind({0, 0, 0, 255}, 1, 1, {0, 0}, {0.9f, 0.9f}, 0).raster_hit({0.1f, 0.1f}));
    EXPECT_FALSE(LayerKind{}.raster_hit({0, 0}));
}

}  // namespace
}  // namespace tsr
