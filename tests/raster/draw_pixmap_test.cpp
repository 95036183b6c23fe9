#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numbers>

#include "parallel/pool.h"
#include "raster_fixtures.h"

namespace tsr::raster {
namespace {

using testing::make_mask;
using testing::make_pixmap;
using testing::near;

Pixmap numbered(std::uint32_t w, std::uint32_t h) {
    Pixmap p = make_pixmap(w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            p.set_pixel(x, y,
                        {static_cast<std::uint8_t>(10 * x + 1),
                         static_cast<std::uint8_t>(10 * y + 1), 0, 255});
        }
    }
    return p;
}

TEST(DrawPixmap, AtIntegerPositionsClippedToTheTarget) {
    const Pixmap src = numbered(4, 3);
    for (const auto& [dx, dy] :
         {std::pair{0, 0}, std::pair{3, 2}, std::pair{-2, -1}, std::pair{5, 4}}) {
        Pixmap target = make_pixmap(6, 5);
        draw_pixmap(target, dx, dy, src, {});
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                const int sx = x - dx, sy = y - dy;
                const bool inside = sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
                ASSERT_EQ(target.pixel(x, y), inside ? src.pixel(sx, sy) : Rgba8{})
                    << dx << ", " << dy << " at " << x << ", " << y;
            }
        }
    }
}

TEST(DrawPixmap, OpacityOperatorAndMask) {
    const Pixmap src = numbered(2, 1);
    Pixmap target = make_pixmap(2, 1);
    target.fill(Color{0, 0, 1, 1});
    draw_pixmap(target, 0, 0, src, {.opacity = 0.5f});
    EXPECT_TRUE(near(target.pixel(0, 0), {1, 1, 127, 255}, 1));
    EXPECT_TRUE(near(target.pixel(1, 0), {6, 1, 127, 255}, 1));

    Pixmap erased = make_pixmap(2, 1);
    erased.fill(Color{0, 0, 1, 1});
    Mask mask = make_mask(2, 1);
    mask.data_mut()[1] = 255;
    draw_pixmap(erased, 0, 0, src, {.blend_mode = BlendMode::DestinationOut}, {}, &mask);
    EXPECT_EQ(erased.pixel(0, 0), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(erased.pixel(1, 0), (Rgba8{0, 0, 0, 0}));

    Pixmap untouched = make_pixmap(2, 1);
    draw_pixmap(untouched, 0, 0, src, {.opacity = std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(untouched.pixel(0, 0), (Rgba8{}));
}

TEST(DrawPixmap, ThroughATransform) {
    const Pixmap src = numbered(3, 2);
    Pixmap scaled = make_pixmap(8, 6);
    draw_pixmap(scaled, 1, 1, src, {}, Transform::scale(2, 2));
    // Source (x, y) lands at 2 * ((x, y) + (1, 1)).
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && y >= 2;
            ASSERT_EQ(scaled.pixel(x, y), inside ? src.pixel(x / 2 - 1, y / 2 - 1) : Rgba8{})
                << x << ", " << y;
        }
    }

    const Transform turn = Transform::rotate_about(std::numbers::pi_v<float> / 2, 3, 3);
    Pixmap turned = make_pixmap(6, 6);
    draw_pixmap(turned, 1, 2, src, {}, turn);
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 3; ++x) {
            const Point c = turn.map({x + 1.5f, y + 2.5f});
            EXPECT_EQ(
                turned.pixel(static_cast<std::uint32_t>(c.x), static_cast<std::uint32_t>(c.y)),
                src.pixel(x, y))
                << x << ", " << y;
        }
    }
    int opaque = 0;
    for (std::size_t i = 3; i < turned.data().size(); i += 4) opaque += turned.data()[i] == 255;
    EXPECT_EQ(opaque, 6);

    Pixmap singular = make_pixmap(4, 4);
    draw_pixmap(singular, 0, 0, src, {}, Transform::scale(0, 1));
    EXPECT_TRUE(
        std::all_of(singular.data().begin(), singular.data().end(), [](auto b) { return b == 0; }));
}

TEST(DrawPixmap, FarFromTheTargetOrigin) {
    // The inverse placement's translation exceeds pixman's 16.16 range here.
    const Pixmap src = numbered(2, 2);
    Pixmap target = make_pixmap(70000, 4);
    draw_pixmap(target, 0, 0, src, {}, Transform::translate(69990, 0) * Transform::scale(2, 2));
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 69988; x < 69996; ++x) {
            const bool inside = x >= 69990 && x < 69994;
            EXPECT_EQ(target.pixel(x, y), (inside ? src.pixel((x - 69990) / 2, y / 2) : Rgba8{}))
                << x << ", " << y;
        }
    }
}

TEST(DrawPixmap, LargeDrawsDoNotDependOnTheThreadCount) {
    Pixmap src = make_pixmap(700, 500);
    for (std::uint32_t y = 0; y < 500; ++y) {
        for (std::uint32_t x = 0; x < 700; ++x) {
            const auto a = static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
            src.set_pixel(x, y,
                          {static_cast<std::uint8_t>(a * (x % 5) / 4),
                           static_cast<std::uint8_t>(a / 2), a, a});
        }
    }
    auto draw = [&](std::size_t threads, const Transform& t, FilterQuality q) {
        parallel::ThreadCap cap(threads);
        Pixmap target = make_pixmap(900, 800);
        target.fill(Color{0.3f, 0.6f, 0.2f, 0.8f});
        draw_pixmap(target, 20, 30, src,
                    {.opacity = 0.7f, .blend_mode = BlendMode::Overlay, .quality = q}, t);
        return target;
    };
    for (const auto& [t, q] :
         {std::pair{Transform{}, FilterQuality::Nearest},
          std::pair{Transform::rotate_about(0.4f, 450, 400) * Transform::scale(1.3f, 0.9f),
                    FilterQuality::Bilinear}}) {
        const Pixmap one = draw(1, t, q);
        const Pixmap eight = draw(8, t, q);
        EXPECT_TRUE(std::equal(one.data().begin(), one.data().end(), eight.data().begin()));
    }
}

}  // namespace
}  // namespace tsr::raster
