// Shape masks in target pixels: placement, luminance, the caller's mask, frames and failures.
#include "compositor/shape_masks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

#include "compositor/layout_frames.h"
#include "compositor/shapes.h"
#include "document/object_id.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using raster::Rgba8;

struct Px {
    std::uint8_t r, g, b, a;
};

Shape square(float x, float y, float side, Rgba fill) {
    Shape s;
    s.id = document::next_object_id();
    s.geom.kind = geom::Rect{{x, y}, {side, side}, 0};
    s.style.fill.v = fill;
    return s;
}

// A w x h straight-alpha mask image whose pixel (x, y) is `at(x, y)`.
Pixels mask_image(std::uint32_t w, std::uint32_t h, const std::function<Px(std::uint32_t, std::uint32_t)>& at) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Px p = at(x, y);
            bytes.insert(bytes.end(), {p.r, p.g, p.b, p.a});
        }
    return *Pixels::from_rgba_vec(w, h, std::move(bytes));
}

// Independent of the renderer: straight colour premultiplied and rounded, then Rec. 709 weights.
std::uint8_t luminance(Px p) {
    const auto pre = [&](std::uint8_t c) { return std::floor(c * p.a / 255.0 + 0.5); };
    return static_cast<std::uint8_t>(std::floor(0.2126 * pre(p.r) + 0.7152 * pre(p.g) + 0.0722 * pre(p.b) + 0.5));
}

std::uint8_t scaled(std::uint8_t c, unsigned m) { return static_cast<std::uint8_t>(std::floor(c * m / 255.0 + 0.5)); }

raster::Pixmap draw_shape(const Shape& s, std::uint32_t w, std::uint32_t h, const LayerDisplayState& state = {},
                          const raster::Mask* caller = nullptr) {
    auto target = test::transparent_pixmap(w, h);
    auto done = render_shape(target, s, {}, raster::BlendMode::SourceOver, state, caller, 1);
    EXPECT_TRUE(done) << (done ? "" : done.error());
    return target;
}

// Every pixel of `out` against the expected value at its position.
void expect_pixels(const raster::Pixmap& out, const std::function<Rgba8(std::uint32_t, std::uint32_t)>& expected) {
    for (std::uint32_t y = 0; y < out.height(); ++y)
        for (std::uint32_t x = 0; x < out.width(); ++x) ASSERT_EQ(out.pixel(x, y), expected(x, y)) << x << ", " << y;
}

const Px kWhite{255, 255, 255, 255};
const Px kBlack{0, 0, 0, 255};

TEST(ShapeMask, HalfWhiteHalfBlackKeepsTheLeftHalfOfARedSquare) {
    Shape s = square(2, 2, 8, {255, 0, 0, 255});
    s.mask = mask_image(8, 8, [](std::uint32_t x, std::uint32_t) { return x < 4 ? kWhite : kBlack; });
    const auto out = draw_shape(s, 12, 12);
    expect_pixels(out, [](std::uint32_t x, std::uint32_t y) {
        const bool inside = x >= 2 && x < 10 && y >= 2 && y < 10;
        return inside && x < 6 ? Rgba8{255, 0, 0, 255} : Rgba8{};
    });
}

TEST(ShapeMask, MaskAlphaAndColourBecomeLuminanceTimesAlpha) {
    // One column per case: the mask's luminance is taken from its straight colour times alpha.
    const std::vector<Px> columns = {{255, 255, 255, 128}, {200, 100, 50, 128}, {255, 6, 0, 255},
                                     {0, 0, 0, 0},         {255, 255, 255, 0},  {90, 200, 30, 77}};
    const auto n = static_cast<std::uint32_t>(columns.size());
    Shape s;
    s.id = document::next_object_id();
    s.geom.kind = geom::Rect{{0, 0}, {static_cast<float>(n), 1}, 0};
    s.style.fill.v = Rgba{255, 60, 0, 255};
    s.mask = mask_image(n, 1, [&](std::uint32_t x, std::uint32_t) { return columns[x]; });
    const auto out = draw_shape(s, n, 1);
    for (std::uint32_t x = 0; x < n; ++x) {
        const std::uint8_t m = luminance(columns[x]);
        EXPECT_EQ(out.pixel(x, 0), (Rgba8{scaled(255, m), scaled(60, m), 0, scaled(255, m)})) << x;
    }
    EXPECT_EQ(luminance(columns[2]), 59) << "Rec. 709 weights: 54.213 + 4.291 rounds up";
}

TEST(ShapeMask, CallerMaskTimesShapeMaskLeavesBothUnchanged) {
    Shape s = square(0, 0, 4, {255, 0, 0, 255});
    s.mask = mask_image(4, 4, [](std::uint32_t x, std::uint32_t) { return x < 2 ? kWhite : Px{100, 100, 100, 255}; });
    auto caller = *raster::Mask::create(4, 4);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) caller.data_mut()[y * 4 + x] = static_cast<std::uint8_t>(y == 3 ? 0 : 128);
    const std::vector<std::uint8_t> caller_before(caller.data().begin(), caller.data().end());

    const auto out = draw_shape(s, 4, 4, {}, &caller);
    expect_pixels(out, [&](std::uint32_t x, std::uint32_t y) {
        const unsigned own = x < 2 ? 255 : luminance({100, 100, 100, 255});
        const unsigned outer = y == 3 ? 0 : 128;
        const unsigned m = (outer * own + 127) / 255;
        const std::uint8_t r = scaled(255, m);
        return Rgba8{r, 0, 0, r};
    });
    EXPECT_TRUE(std::ranges::equal(caller.data(), caller_before)) << "the caller's mask is not written";

    // The shared mask kept for the shape stays the shape's own after a product was made from it.
    const auto alone = s.device_mask(4, 4, {}, {}, nullptr);
    ASSERT_TRUE(alone && *alone);
    EXPECT_EQ((*alone)->data()[0], 255);
    const auto with = s.device_mask(4, 4, {}, {}, &caller);
    ASSERT_TRUE(with && *with);
    EXPECT_NE(with->get(), alone->get());
    EXPECT_EQ((*with)->data()[0], 128);
    EXPECT_EQ((*alone)->data()[0], 255);
    Shape plain = square(0, 0, 4, {255, 0, 0, 255});
    const auto none = plain.device_mask(4, 4, {}, {}, &caller);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, nullptr) << "no mask of its own: none, the caller keeps its mask";
}

TEST(ShapeMask, FollowsARotatedDisplayState) {
    Shape s = square(2, 2, 8, {255, 0, 0, 255});
    s.mask = mask_image(8, 8, [](std::uint32_t x, std::uint32_t) { return x < 4 ? kWhite : kBlack; });
    LayerDisplayState turned;
    turned.rotation = std::numbers::pi_v<float> / 2;
    const auto out = draw_shape(s, 12, 12, turned);
    // A quarter turn, clockwise on screen, about the square's centre (6, 6): the mask pixel under
    // a target pixel is found by turning its centre back.
    expect_pixels(out, [](std::uint32_t x, std::uint32_t y) {
        const double dx = x + 0.5 - 6, dy = y + 0.5 - 6;
        const double mx = 6 + dy, my = 6 - dx;  // the inverse quarter turn
        const bool inside = mx > 2 && mx < 10 && my > 2 && my < 10;
        return inside && mx < 6 ? Rgba8{255, 0, 0, 255} : Rgba8{};
    });
    EXPECT_EQ(out.pixel(5, 3), (Rgba8{255, 0, 0, 255})) << "the left half turned to the top";
    EXPECT_EQ(out.pixel(5, 8), (Rgba8{}));
}

TEST(ShapeMask, FollowsTheShapesOwnRotationAndTheViewTransform) {
    // Rotated by half a turn, the mask's left half lands on the right; a view scale of 2 doubles it.
    Shape s = square(0, 0, 4, {0, 0, 255, 255});
    s.rotation = std::numbers::pi_v<float>;
    s.mask = mask_image(4, 4, [](std::uint32_t x, std::uint32_t) { return x < 2 ? kWhite : kBlack; });
    auto target = test::transparent_pixmap(8, 8);
    ASSERT_TRUE(render_shape(target, s, raster::Transform::scale(2, 2), raster::BlendMode::SourceOver, {}, nullptr, 1));
    EXPECT_EQ(target.pixel(1, 3), (Rgba8{}));
    EXPECT_EQ(target.pixel(6, 3), (Rgba8{0, 0, 255, 255}));
}

TEST(ShapeMask, MaskThatCannotBeRenderedFailsTheShapeAndTheLayer) {
    struct Case {
        const char* what;
        Pixels mask;
        const char* error;
    };
    Pixels short_bytes;
    short_bytes.width = 4;
    short_bytes.height = 4;
    Pixels empty;
    const std::vector<Case> cases = {
        {"bytes missing", short_bytes, "Shape mask: Invalid display pixel dimensions"},
        {"no pixels", empty, "Shape mask: Pixel dimensions must be positive"},
    };
    for (const auto& c : cases) {
        Shape s = square(0, 0, 4, {255, 0, 0, 255});
        s.mask = c.mask;
        auto target = test::transparent_pixmap(4, 4);
        auto done = render_shape(target, s, {}, raster::BlendMode::SourceOver, {}, nullptr, 1);
        ASSERT_FALSE(done) << c.what;
        EXPECT_EQ(done.error(), c.error) << c.what;
        EXPECT_EQ(target.pixel(1, 1), (Rgba8{})) << c.what << ": never drawn unmasked";

        Document doc = test::empty_document(4, 4);
        Layer layer = Layer::with_name("v");
        layer.kind.v = LayerKind::Vector{{s}};
        doc.layers.push_back(std::move(layer));
        auto stack = test::render_stack(doc, 4, 4);
        ASSERT_FALSE(stack) << c.what;
        EXPECT_EQ(stack.error(), c.error) << c.what;
    }
}

TEST(ShapeMask, MaskedShapeOutsideTheTargetIsCulledBeforeItsMask) {
    Shape s = square(-20, 0, 4, {255, 0, 0, 255});
    Pixels broken;
    broken.width = 2;
    broken.height = 2;
    s.mask = broken;
    auto target = test::transparent_pixmap(4, 4);
    EXPECT_TRUE(render_shape(target, s, {}, raster::BlendMode::SourceOver, {}, nullptr, 1));
}

TEST(ShapeMask, EffectsRouteAppliesTheMask) {
    // With a blur the shape leaves the offscreen route; the mask still cuts it.
    Shape s = square(2, 2, 8, {255, 0, 0, 255});
    s.filters.items = {Fx{Fx::Blur{0.5f}}};
    s.mask = mask_image(8, 8, [](std::uint32_t x, std::uint32_t) { return x < 4 ? kWhite : kBlack; });
    const auto out = draw_shape(s, 12, 12);
    EXPECT_GT(out.pixel(4, 6).a, 200);
    for (std::uint32_t y = 0; y < 12; ++y)
        for (std::uint32_t x = 6; x < 12; ++x) ASSERT_EQ(out.pixel(x, y), (Rgba8{})) << x << ", " << y;
}

TEST(ShapeMask, FrameMaskCutsTheFrameAndItsChildren) {
    Shape f;
    f.id = document::next_object_id();
    f.geom.kind = geom::Rect{{0, 0}, {8, 4}, 0};
    f.style.fill.v = Fill::None{};
    f.layout.frame = true;
    f.mask = mask_image(8, 4, [](std::uint32_t x, std::uint32_t) { return x < 4 ? kWhite : kBlack; });
    Shape child = square(0, 0, 8, {0, 255, 0, 255});
    child.layout.parent = f.id;
    Document doc = test::empty_document(8, 4);
    auto target = test::transparent_pixmap(8, 4);
    const std::vector<Shape> shapes = {f, child};
    auto done = render_vector_layer(target, shapes, {}, raster::BlendMode::SourceOver, false, 1, 0, doc, {},
                                    std::nullopt, {});
    ASSERT_TRUE(done) << done.error();
    expect_pixels(target, [](std::uint32_t x, std::uint32_t) { return x < 4 ? Rgba8{0, 255, 0, 255} : Rgba8{}; });

    // The same frame with a broken mask fails the layer.
    std::vector<Shape> broken = shapes;
    broken[0].mask = Pixels{};
    auto failed = render_vector_layer(target, broken, {}, raster::BlendMode::SourceOver, false, 1, 0, doc, {},
                                      std::nullopt, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Shape mask: Pixel dimensions must be positive");
}

TEST(ShapeMask, FrameMaskWithEffectsTakesTheIsolatedRoute) {
    Shape f;
    f.id = document::next_object_id();
    f.geom.kind = geom::Rect{{0, 0}, {8, 4}, 0};
    f.style.fill.v = Fill::None{};
    f.layout.frame = true;
    f.filters.items = {Fx{Fx::Blur{0.01f}}};
    f.mask = mask_image(8, 4, [](std::uint32_t x, std::uint32_t) { return x < 4 ? kWhite : kBlack; });
    Shape child = square(0, 0, 8, {0, 255, 0, 255});
    child.layout.parent = f.id;
    Document doc = test::empty_document(8, 4);
    auto target = test::transparent_pixmap(8, 4);
    const std::vector<Shape> shapes = {f, child};
    ASSERT_TRUE(render_vector_layer(target, shapes, {}, raster::BlendMode::SourceOver, false, 1, 0, doc, {},
                                    std::nullopt, {}));
    EXPECT_GT(target.pixel(1, 1).g, 200);
    EXPECT_EQ(target.pixel(6, 1), (Rgba8{}));
}

TEST(ShapeMaskCache, KeepsMasksWhileImageSizeAndPlacementStayTheSame) {
    std::thread([] {
        Shape s = square(0, 0, 4, {255, 0, 0, 255});
        s.mask = mask_image(4, 4, [](std::uint32_t x, std::uint32_t) { return x < 2 ? kWhite : kBlack; });
        const auto renders = [] { return shape_mask_cache_stats().renders; };
        const auto a = s.device_mask(4, 4, {}, {}, nullptr);
        ASSERT_TRUE(a && *a);
        EXPECT_EQ(renders(), 1u);
        EXPECT_EQ(*s.device_mask(4, 4, {}, {}, nullptr), *a) << "a hit shares the kept mask";
        EXPECT_EQ(renders(), 1u);
        (void)s.device_mask(4, 4, raster::Transform::translate(1, 0), {}, nullptr);
        EXPECT_EQ(renders(), 2u) << "another placement";
        (void)s.device_mask(5, 4, raster::Transform::translate(1, 0), {}, nullptr);
        EXPECT_EQ(renders(), 3u) << "another target size";
        s.mask = mask_image(4, 4, [](std::uint32_t, std::uint32_t) { return kWhite; });
        const auto changed = s.device_mask(5, 4, raster::Transform::translate(1, 0), {}, nullptr);
        EXPECT_EQ(renders(), 4u) << "other bytes of the same size";
        EXPECT_EQ((*changed)->data()[4], 255);
        EXPECT_EQ(shape_mask_cache_stats().entries, 1u) << "one entry per shape";
        EXPECT_EQ(shape_mask_cache_stats().total_cost, 4u * 4 * 4 + 5 * 4 + 88);
    }).join();
}

TEST(ShapeMaskCache, TheNextDistinctMaskPastTheLimitEvictsTheLeastRecentlyDrawn) {
    std::thread([] {
        std::vector<Shape> shapes;
        for (std::size_t i = 0; i <= kShapeMaskCacheEntries; ++i) {
            Shape s = square(0, 0, 2, {255, 0, 0, 255});
            s.mask = mask_image(2, 2, [](std::uint32_t, std::uint32_t) { return kWhite; });
            shapes.push_back(std::move(s));
        }
        for (const Shape& s : shapes) ASSERT_TRUE(s.device_mask(2, 2, {}, {}, nullptr));
        EXPECT_EQ(shape_mask_cache_stats().entries, kShapeMaskCacheEntries);
        const auto before = shape_mask_cache_stats().renders;
        (void)shapes.back().device_mask(2, 2, {}, {}, nullptr);
        (void)shapes[1].device_mask(2, 2, {}, {}, nullptr);
        EXPECT_EQ(shape_mask_cache_stats().renders, before) << "the newest and the second are kept";
        (void)shapes[0].device_mask(2, 2, {}, {}, nullptr);
        EXPECT_EQ(shape_mask_cache_stats().renders, before + 1) << "the first was evicted";
    }).join();
}

TEST(ShapeMaskCache, TooLargeAMaskIsRenderedEachTimeAndNeverKept) {
    std::thread([] {
        // 2900 x 2900 x 4 bytes of image alone pass 32 MiB.
        Shape s = square(0, 0, 4, {255, 0, 0, 255});
        s.mask = mask_image(2900, 2900, [](std::uint32_t, std::uint32_t) { return kWhite; });
        Shape small = square(0, 0, 4, {255, 0, 0, 255});
        small.mask = mask_image(2, 2, [](std::uint32_t, std::uint32_t) { return kWhite; });
        ASSERT_TRUE(small.device_mask(4, 4, {}, {}, nullptr));
        s.id = small.id;  // a kept entry under the same id is let go
        ASSERT_EQ(shape_mask_cache_stats().entries, 1u);
        const auto first = s.device_mask(4, 4, {}, {}, nullptr);
        ASSERT_TRUE(first && *first) << (first ? "" : first.error());
        EXPECT_EQ((*first)->data()[0], 255);
        (void)s.device_mask(4, 4, {}, {}, nullptr);
        EXPECT_EQ(shape_mask_cache_stats().renders, 3u);
        EXPECT_EQ(shape_mask_cache_stats().entries, 0u);
        EXPECT_EQ(shape_mask_cache_stats().total_cost, 0u);
    }).join();
}

TEST(ResamplePixmap, RecSevenOhNineWeights) {
    auto source = test::transparent_pixmap(2, 1);
    source.set_pixel(0, 0, {255, 6, 0, 255});
    source.set_pixel(1, 0, {64, 64, 64, 128});  // premultiplied grey at half alpha
    auto mask = resample_pixmap(2, 1, source, {});
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->data()[0], 59);
    EXPECT_EQ(mask->data()[1], 64);
}

}  // namespace
}  // namespace tsr::compositor
