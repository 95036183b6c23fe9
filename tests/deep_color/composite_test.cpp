#include "deep_color/composite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "deep_color/profiles.h"
#include "parallel/pool.h"

namespace tsr::composite {
namespace {

using deep_color::FloatStorage;
using deep_color::Raster;
using deep_color::SampleDepth;

void expect_pixel(const Pixel& got, const Pixel& want, float tol = 1e-6f) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tol) << "channel " << c;
}

Raster image(std::uint32_t w, std::uint32_t h, const std::vector<Pixel>& pixels) {
    std::vector<float> v;
    for (const Pixel& p : pixels) v.insert(v.end(), p.begin(), p.end());
    auto r = deep_color::from_float_rgba(w, h, SampleDepth::F32, *FloatStorage::from_vec(std::move(v)));
    EXPECT_TRUE(r.has_value());
    return *r;
}

Raster solid(std::uint32_t w, std::uint32_t h, Pixel p) {
    return image(w, h, std::vector<Pixel>(std::size_t{w} * h, p));
}

FloatLayer raster_layer(std::uint64_t id, Raster pixels) {
    FloatLayer l;
    l.id = id;
    l.pixels = std::move(pixels);
    return l;
}

FloatLayer group_layer(std::uint64_t id) {
    FloatLayer l;
    l.id = id;
    l.is_group = true;
    return l;
}

FloatDocument doc_of(float w, float h, std::vector<FloatLayer> layers, bool transparent = false) {
    FloatDocument d;
    d.width = w;
    d.height = h;
    d.transparent = transparent;
    d.layers = std::move(layers);
    d.color.depth = SampleDepth::F32;
    return d;
}

Raster render(const FloatDocument& d, std::uint32_t scale = 1) {
    auto r = deep_color::render_native_float(d, scale, nullptr);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : Raster{};
}

std::string render_error(const FloatDocument& d) {
    auto r = deep_color::render_native_float(d, 1, nullptr);
    EXPECT_FALSE(r.has_value());
    return r ? std::string() : r.error();
}

Pixel px(const Raster& r, std::size_t i) { return deep_color::float_pixel(r, i); }

// Straight-alpha Normal source-over, written out independently of the compositor.
Pixel over(const Pixel& b, const Pixel& s, float opacity) {
    const float as = s[3] * opacity;
    const float ao = as + (1 - as) * b[3];
    Pixel r{0, 0, 0, ao};
    for (int c = 0; c < 3; ++c) r[c] = ao > 0 ? (as * s[c] + (1 - as) * b[3] * b[c]) / ao : 0;
    return r;
}

TEST(BlendPixel, OpaqueModesAgainstHandValues) {
    const Pixel cb{0.2f, 0.4f, 0.6f, 1};
    const Pixel cs{0.5f, 0.5f, 0.5f, 1};
    const float lum_b = 0.3f * 0.2f + 0.59f * 0.4f + 0.11f * 0.6f;  // 0.362
    struct Case {
        BlendMode mode;
        std::array<float, 3> want;
    };
    const Case cases[] = {
        {BlendMode::Normal, {0.5f, 0.5f, 0.5f}},
        {BlendMode::Multiply, {0.1f, 0.2f, 0.3f}},
        {BlendMode::Screen, {0.6f, 0.7f, 0.8f}},
        {BlendMode::Overlay, {0.2f, 0.4f, 0.6f}},
        {BlendMode::Darken, {0.2f, 0.4f, 0.5f}},
        {BlendMode::Lighten, {0.5f, 0.5f, 0.6f}},
        {BlendMode::ColorDodge, {0.4f, 0.8f, 1.0f}},
        {BlendMode::ColorBurn, {0.0f, 0.0f, 0.2f}},
        {BlendMode::HardLight, {0.2f, 0.4f, 0.6f}},
        {BlendMode::SoftLight, {0.2f, 0.4f, 0.6f}},
        {BlendMode::Difference, {0.3f, 0.1f, 0.1f}},
        {BlendMode::Exclusion, {0.5f, 0.5f, 0.5f}},
        {BlendMode::Hue, {lum_b, lum_b, lum_b}},
        {BlendMode::Saturation, {lum_b, lum_b, lum_b}},
        {BlendMode::Color, {lum_b, lum_b, lum_b}},
        {BlendMode::Luminosity, {0.2f + 0.5f - lum_b, 0.4f + 0.5f - lum_b, 0.6f + 0.5f - lum_b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        expect_pixel(blend_pixel(cb, cs, c.mode, 1), {c.want[0], c.want[1], c.want[2], 1});
    }
}

TEST(BlendPixel, AlphaCases) {
    const Pixel b{0.2f, 0.4f, 0.6f, 1};
    const Pixel s{0.5f, 0.7f, 0.9f, 1};
    expect_pixel(blend_pixel(b, s, BlendMode::Normal, 0), b);
    expect_pixel(blend_pixel(b, s, BlendMode::Normal, 0.5f), over(b, s, 0.5f));
    expect_pixel(blend_pixel({0.3f, 0.3f, 0.3f, 0}, s, BlendMode::Multiply, 1), s);
    for (int m = 0; m < 16; ++m) {
        EXPECT_EQ(blend_pixel({0.3f, 0.2f, 0.1f, 0}, {0.9f, 0.8f, 0.7f, 0}, static_cast<BlendMode>(m), 1),
                  (Pixel{0, 0, 0, 0}));
    }
    expect_pixel(blend_pixel({0, 0, 0, 1}, {1, 1, 1, 1}, BlendMode::ColorDodge, 1), {0, 0, 0, 1});
}

TEST(SampleBilinear, Cases) {
    const Raster r = image(2, 1, {{1, 0, 0, 1}, {0, 0, 1, 0}});
    expect_pixel(deep_color::sample_bilinear(r, 0.5f, 0.5f), {1, 0, 0, 1});
    // Halfway to a transparent pixel: the colour stays red, the alpha halves.
    expect_pixel(deep_color::sample_bilinear(r, 1.0f, 0.5f), {1, 0, 0, 0.5f});
    expect_pixel(deep_color::sample_bilinear(r, 2.0f, 0.5f), {0, 0, 0, 0});
    expect_pixel(deep_color::sample_bilinear(r, -0.01f, 0.5f), {0, 0, 0, 0});
    const Raster opaque = image(2, 1, {{1, 0, 0, 1}, {0, 0, 1, 1}});
    expect_pixel(deep_color::sample_bilinear(opaque, 1.99f, 0.5f), {0, 0, 1, 1});
    expect_pixel(deep_color::sample_bilinear(opaque, 1.25f, 0.5f), {0.25f, 0, 0.75f, 1});
    const Raster one = image(1, 1, {{0.4f, 0.5f, 0.6f, 0}});
    expect_pixel(deep_color::sample_bilinear(one, 0.9f, 0.1f), {0, 0, 0, 0});
    const Raster eight_bit = *deep_color::raster_from_rgba(1, 1, {51, 102, 255, 255});
    expect_pixel(deep_color::sample_bilinear(eight_bit, 0.5f, 0.5f), {0.2f, 0.4f, 1, 1});
}

TEST(LayerMaskCoverage, LuminanceTimesAlphaMappedThroughPlacement) {
    FloatLayer l;
    EXPECT_EQ(layer_mask_coverage(l, std::nullopt, 3, 3), 1.0f);
    l.mask = image(2, 1, {{1, 1, 1, 1}, {1, 0, 0, 1}});
    EXPECT_NEAR(layer_mask_coverage(l, std::nullopt, 0.5f, 0.5f), 1.0f, 1e-6f);
    EXPECT_NEAR(layer_mask_coverage(l, std::nullopt, 1.5f, 0.5f), 0.2126f, 1e-6f);
    EXPECT_EQ(layer_mask_coverage(l, std::nullopt, 2.5f, 0.5f), 0.0f);
    // The mask spans document (10, 10) to (30, 20): document x 25 lies over its second pixel.
    l.mask_origin = {10, 10};
    l.mask_size = {20, 10};
    EXPECT_NEAR(layer_mask_coverage(l, std::nullopt, 25, 15), 0.2126f, 1e-6f);
    EXPECT_EQ(layer_mask_coverage(l, std::nullopt, 5, 15), 0.0f);
    EXPECT_NEAR(layer_mask_coverage(l, std::array<float, 2>{0.5f, 0.5f}, 25, 15), 1.0f, 1e-6f);
}

TEST(RenderNativeFloat, EmptyDocumentsAndSizes) {
    const Raster white = render(doc_of(2, 1, {}));
    EXPECT_EQ(white.w, 2u);
    expect_pixel(px(white, 1), {1, 1, 1, 1});
    EXPECT_EQ(white.data.values()[7], 255);
    EXPECT_EQ(white.native->depth, SampleDepth::F32);
    const Raster clear = render(doc_of(2, 1, {}, true));
    expect_pixel(px(clear, 0), {0, 0, 0, 0});

    struct Case {
        float size;
        std::uint32_t scale, want;
    };
    const Case cases[] = {{3, 0, 3}, {3, 12, 24}, {0.3f, 2, 1}, {2.5f, 1, 3}};
    for (const Case& c : cases) EXPECT_EQ(render(doc_of(c.size, c.size, {}), c.scale).w, c.want);
    EXPECT_EQ(render_error(doc_of(0.3f, 0.3f, {})), "Pixel dimensions must be positive");
}

TEST(RenderNativeFloatScaled, ExportSizes) {
    struct Case {
        float size;
        double scale;
        std::uint32_t want;  // 0: refused
        const char* error;
    };
    const Case cases[] = {
        {0.3f, 2.0, 1, nullptr},
        {10, 0.01, 1, nullptr},
        {5, 2.5, 13, nullptr},  // 12.5 rounds away from zero
        {3, 0.0, 0, "Export scale must be a positive finite number"},
        {3, std::nan(""), 0, "Export scale must be a positive finite number"},
        {3, 1e-50, 0, "Export scale must be a positive finite number"},
        {3e9f, 2.0, 0, "Export dimensions exceed the addressable pixel range"},
    };
    for (const Case& c : cases) {
        auto r = deep_color::render_native_float_scaled(doc_of(c.size, 1, {}, true), nullptr, c.scale);
        if (c.error == nullptr) {
            ASSERT_TRUE(r.has_value()) << r.error();
            EXPECT_EQ(r->w, c.want) << c.size << " " << c.scale;
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(RenderNativeFloat, MotionRefusedBeforePixelWork) {
    FloatDocument d = doc_of(0, 0, {});
    d.has_motion_or_3d = true;
    EXPECT_EQ(render_error(d),
              "MotionUnsupported: Native float compositor cannot preserve nested compositions or "
              "3D artwork. Save .tsr or .tsrmotion, or export an explicit rendered animation.");
}

TEST(RenderNativeFloat, LayerOpacityOverWhiteAndScale) {
    FloatLayer l = raster_layer(1, image(2, 1, {{0.2f, 0.4f, 0.6f, 1}, {1.5f, -0.5f, 0, 1}}));
    l.opacity = 0.5f;
    const Raster r = render(doc_of(2, 1, {l}));
    expect_pixel(px(r, 0), over({1, 1, 1, 1}, {0.2f, 0.4f, 0.6f, 1}, 0.5f));
    // Out-of-range samples are not clamped while compositing.
    expect_pixel(px(r, 1), over({1, 1, 1, 1}, {1.5f, -0.5f, 0, 1}, 0.5f));
    EXPECT_EQ(r.data.values()[0], deep_color::float_to_byte(px(r, 0)[0]));

    // At scale 2 every document pixel covers four output pixels.
    FloatLayer opaque = raster_layer(1, image(2, 1, {{0, 0, 0, 1}, {1, 0, 0, 1}}));
    const Raster big = render(doc_of(2, 1, {opaque}), 2);
    ASSERT_EQ(big.w, 4u);
    expect_pixel(px(big, 0), {0, 0, 0, 1});
    expect_pixel(px(big, 7), {1, 0, 0, 1});
}

TEST(RenderNativeFloat, ContentTransformPlacesTheRaster) {
    FloatLayer l = raster_layer(1, solid(1, 1, {0, 1, 0, 1}));
    l.content_transform = Affine{1, 0, 0, 1, 2, 0};
    const Raster r = render(doc_of(4, 1, {l}, true));
    expect_pixel(px(r, 1), {0, 0, 0, 0});
    expect_pixel(px(r, 2), {0, 1, 0, 1});
    l.content_transform = Affine{0, 0, 0, 0, 0, 0};
    const Raster none = render(doc_of(4, 1, {l}, true));
    for (std::size_t i = 0; i < 4; ++i) expect_pixel(px(none, i), {0, 0, 0, 0});
}

TEST(LayerWalk, ClippingRunUsesTheBaseAlphaBlendAndOpacity) {
    FloatLayer a = raster_layer(1, image(2, 1, {{1, 0, 0, 1}, {1, 0, 0, 0}}));
    a.opacity = 0.5f;
    FloatLayer b = raster_layer(2, solid(2, 1, {0, 0, 1, 1}));
    b.clipped = true;
    FloatLayer c = raster_layer(3, solid(2, 1, {0, 1, 0, 1}));
    c.clipped = true;
    c.opacity = 0.5f;
    const Raster r = render(doc_of(2, 1, {a, b, c}));
    const Pixel clipped = over({0, 0, 1, 1}, {0, 1, 0, 1}, 0.5f);
    expect_pixel(px(r, 0), over({1, 1, 1, 1}, clipped, 0.5f));
    expect_pixel(px(r, 1), {1, 1, 1, 1});

    FloatDocument hidden_base = doc_of(2, 1, {a, b, c});
    hidden_base.layers[0].visible = false;
    expect_pixel(px(render(hidden_base), 0), {1, 1, 1, 1});
    FloatDocument hidden_clip = doc_of(2, 1, {a, b, c});
    hidden_clip.layers[1].visible = false;
    expect_pixel(px(render(hidden_clip), 0), over({1, 1, 1, 1}, over({1, 0, 0, 1}, {0, 1, 0, 1}, 0.5f), 0.5f));
}

TEST(LayerWalk, ClippedLayersBelowTheFirstBaseAreNormalLayers) {
    FloatLayer low = raster_layer(1, solid(1, 1, {0, 0, 1, 1}));
    low.clipped = true;
    low.opacity = 0.5f;
    const Raster r = render(doc_of(1, 1, {low}));
    expect_pixel(px(r, 0), over({1, 1, 1, 1}, {0, 0, 1, 1}, 0.5f));
}

TEST(LayerWalk, GroupOpacityAndPassThrough) {
    FloatLayer below = raster_layer(1, solid(1, 1, {0.5f, 0.5f, 0.5f, 1}));
    FloatLayer g = group_layer(2);
    g.opacity = 0.5f;
    FloatLayer child = raster_layer(3, solid(1, 1, {0.2f, 0.6f, 1, 1}));
    child.parent = 2;
    const Pixel want = over({0.5f, 0.5f, 0.5f, 1}, {0.2f, 0.6f, 1, 1}, 0.5f);
    expect_pixel(px(render(doc_of(1, 1, {below, g, child})), 0), want);
    g.pass_through = true;
    expect_pixel(px(render(doc_of(1, 1, {below, g, child})), 0), want);

    child.blend = BlendMode::Multiply;
    child.opacity = 1;
    g.opacity = 1;
    const Pixel multiplied{0.1f, 0.3f, 0.5f, 1};
    expect_pixel(px(render(doc_of(1, 1, {below, g, child})), 0), multiplied);
    g.pass_through = false;  // isolated: Multiply over the group's transparent start
    expect_pixel(px(render(doc_of(1, 1, {below, g, child})), 0), {0.2f, 0.6f, 1, 1});
}

TEST(LayerWalk, GroupMaskScalesTheGroup) {
    FloatLayer g = group_layer(1);
    g.mask = image(2, 1, {{1, 1, 1, 1}, {0, 0, 0, 1}});
    FloatLayer child = raster_layer(2, solid(2, 1, {0, 0, 0, 1}));
    child.parent = 1;
    const Raster r = render(doc_of(2, 1, {g, child}));
    // Sampled at pixel corners: x = 0 lies on the white pixel's left edge.
    expect_pixel(px(r, 0), {0, 0, 0, 1});
    // x = 1 is halfway between the two mask pixels.
    expect_pixel(px(r, 1), over({1, 1, 1, 1}, {0, 0, 0, 1}, 0.5f));
}

TEST(LayerWalk, NestingLimit) {
    auto chain = [](int groups) {
        std::vector<FloatLayer> layers;
        for (int i = 0; i < groups; ++i) {
            FloatLayer g = group_layer(static_cast<std::uint64_t>(i + 1));
            if (i > 0) g.parent = static_cast<std::uint64_t>(i);
            layers.push_back(g);
        }
        return doc_of(1, 1, layers);
    };
    EXPECT_EQ(render_error(chain(64)), "Native composite group depth exceeds limit");
    render(chain(63));
}

TEST(LayerWalk, Refusals) {
    struct Case {
        FloatLayer layer;
        const char* error;
    };
    FloatLayer filter = raster_layer(1, solid(1, 1, {0, 0, 0, 1}));
    filter.has_svg_filter = true;
    filter.opacity = 0;  // refused even when it would draw nothing
    FloatLayer artwork = raster_layer(1, solid(1, 1, {0, 0, 0, 1}));
    artwork.has_artwork_masks = true;
    FloatLayer effects = raster_layer(1, solid(1, 1, {0, 0, 0, 1}));
    effects.has_effects = true;
    FloatLayer group_effects = group_layer(1);
    group_effects.has_effects = true;
    const Case cases[] = {
        {filter, "Native SVG filter graphs require a float effect renderer; save .tsr to retain the authored document."},
        {artwork, "High-depth live artwork mask rendering requires explicit raster conversion"},
        {effects, "Apply pixel effects before high-depth export; native layer effect rendering is not yet supported"},
        {group_effects, "High-depth group effects require explicit raster conversion"},
    };
    for (const Case& c : cases) EXPECT_EQ(render_error(doc_of(1, 1, {c.layer})), c.error);

    FloatLayer base = effects;
    FloatLayer clipped = raster_layer(2, solid(1, 1, {0, 0, 0, 1}));
    clipped.clipped = true;
    EXPECT_EQ(render_error(doc_of(1, 1, {base, clipped})),
              "Native clipping base effects require the float effect renderer; save .tsr to retain the editable stack");
    FloatLayer invisible = artwork;
    invisible.visible = false;
    render(doc_of(1, 1, {invisible}));
}

TEST(RenderNativeFloat, OverflowToInfinityIsRefused) {
    FloatLayer big = raster_layer(1, solid(1, 1, {3e38f, 0, 0, 1}));
    FloatLayer mult = big;
    mult.id = 2;
    mult.blend = BlendMode::Multiply;
    EXPECT_EQ(render_error(doc_of(1, 1, {big, mult})), "Invalid native pixel samples");
}

TEST(RenderNativeFloat, CancelReturnsTheTextAndFreesBuffers) {
    const std::uint64_t before = PixelBudget::global()->snapshot().reserved;
    std::atomic<int> calls = 0;  // checked from pool threads
    const Progress progress = [&calls]() -> std::expected<void, std::string> {
        if (++calls > 6) return std::unexpected(std::string("Cancelled"));
        return {};
    };
    auto r = deep_color::render_native_float(doc_of(300, 300, {raster_layer(1, solid(1, 1, {0, 0, 0, 1}))}), 1, progress);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Cancelled");
    EXPECT_EQ(PixelBudget::global()->snapshot().reserved, before);
}

TEST(RenderNativeFloat, TaggedDocumentKeepsProfileValues) {
    FloatDocument d = doc_of(1, 1, {}, false);
    d.color.icc_profile = testing::linear_rgb_profile();
    FloatLayer l = raster_layer(1, solid(1, 1, {0.2140411f, 0.2140411f, 0.2140411f, 1}));
    auto tagged = deep_color::from_float_rgba(1, 1, SampleDepth::F32, l.pixels->native->samples);
    ASSERT_TRUE(deep_color::assign_rgb_profile(*tagged, d.color.icc_profile, 1).has_value());
    l.pixels = *tagged;
    d.layers = {l};
    const Raster r = render(d);
    expect_pixel(px(r, 0), {0.2140411f, 0.2140411f, 0.2140411f, 1});
    EXPECT_NEAR(r.data.values()[0], 128, 1);
    EXPECT_EQ(r.native->icc_profile.size(), d.color.icc_profile.size());
}

TEST(RenderNativeFloat, CmykInkPasses) {
    FloatDocument d = doc_of(2, 1, {}, false);
    d.color = deep_color::ColorSettings{{}, 1, true, SampleDepth::U16};
    auto inks = FloatStorage::from_vec({0.2f, 0.3f, 0.4f, 0.1f, 1, 0, 0, 0, 0, 0});
    auto layer_pixels = deep_color::from_cmyka(2, 1, SampleDepth::U16, *inks, {}, 1);
    ASSERT_TRUE(layer_pixels.has_value());
    FloatLayer l = raster_layer(1, *layer_pixels);
    l.opacity = 0.5f;
    d.layers = {l};
    const Raster r = render(d);
    ASSERT_TRUE(r.native->cmyk.has_value());
    EXPECT_EQ(r.native->depth, SampleDepth::U16);
    const auto out = r.native->cmyk->values();
    const float want[10] = {0.1f, 0.15f, 0.2f, 0.05f, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(out[i], want[i], 1e-6f) << i;

    FloatDocument empty = doc_of(1, 1, {}, true);
    empty.color = d.color;
    const Raster clear = render(empty);
    const std::vector<float> none(clear.native->cmyk->values().begin(), clear.native->cmyk->values().end());
    EXPECT_EQ(none, (std::vector<float>{1, 1, 1, 1, 0}));
}

TEST(RenderNativeFloat, CmykNonSeparableModeCompositesInRgb) {
    FloatDocument d = doc_of(1, 1, {}, false);
    d.color = deep_color::ColorSettings{{}, 1, true, SampleDepth::F32};
    auto layer_pixels = deep_color::from_cmyka(1, 1, SampleDepth::F32, *FloatStorage::from_vec({0, 0.5f, 1, 0, 1}), {}, 1);
    FloatLayer l = raster_layer(1, *layer_pixels);
    l.blend = BlendMode::Luminosity;
    d.layers = {l};
    const Raster r = render(d);
    // Luminosity of (1, 0.5, 0) over white: white moved to that luminosity, then to inks.
    const float lum = 0.3f * 1 + 0.59f * 0.5f;
    const float k = 1 - lum;
    const auto out = r.native->cmyk->values();
    EXPECT_NEAR(out[3], k, 1e-6f);
    EXPECT_NEAR(out[0], 0, 1e-6f);
    EXPECT_EQ(out[4], 1.0f);
}

}  // namespace
}  // namespace tsr::composite

namespace tsr::composite {
namespace {

// Varying samples so that every pixel of every layer differs.
Raster ramp(std::uint32_t w, std::uint32_t h, float seed) {
    std::vector<Pixel> px;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const float u = static_cast<float>(x) / w, v = static_cast<float>(y) / h;
            px.push_back({u * seed, v, std::fmod(u + v + seed, 1.0f), 0.3f + 0.7f * std::fmod(u * v + seed, 1.0f)});
        }
    }
    return image(w, h, px);
}

TEST(RenderNativeFloat, RunsOnTheCallingThreadWhateverThePoolSize) {
    // Groups, a pass-through group, a clipping run, masks and scaled placement over 3 × 4,096-pixel pieces.
    FloatLayer group = group_layer(1);
    group.opacity = 0.7f;
    group.mask = ramp(7, 5, 0.9f);
    group.mask_size = {97, 61};
    FloatLayer a = raster_layer(2, ramp(50, 40, 0.3f));
    a.parent = 1;
    a.content_transform = Affine{97.0f / 50, 0.2f, 0, 61.0f / 40, 0, 0};
    FloatLayer b = raster_layer(3, ramp(13, 11, 0.6f));
    b.parent = 1;
    b.clipped = true;
    b.blend = BlendMode::Overlay;
    b.content_transform = Affine{5, 0, 0, 5, 10, 3};
    FloatLayer pass = group_layer(4);
    pass.pass_through = true;
    pass.opacity = 0.8f;
    FloatLayer c = raster_layer(5, ramp(31, 29, 0.8f));
    c.parent = 4;
    c.blend = BlendMode::Hue;
    c.content_transform = Affine{3, 0, 0, 2, 2, 1};
    c.mask = ramp(31, 29, 0.1f);
    FloatLayer d = raster_layer(6, ramp(97, 61, 0.45f));
    d.blend = BlendMode::SoftLight;
    d.fill_opacity = 0.6f;
    const FloatDocument doc = doc_of(97, 61, {group, a, b, pass, c, d});
    // Every cancel check comes from the calling thread, and a capped pool changes nothing.
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere = 0, checks = 0;
    const Progress progress = [&]() -> std::expected<void, std::string> {
        ++checks;
        if (std::this_thread::get_id() != caller) ++elsewhere;
        return {};
    };
    auto many = deep_color::render_native_float(doc, 2, progress);
    ASSERT_TRUE(many) << many.error();
    EXPECT_GT(checks.load(), 3);
    EXPECT_EQ(elsewhere.load(), 0);
    Raster one;
    {
        parallel::ThreadCap cap(1);
        one = render(doc, 2);
    }
    ASSERT_TRUE(one.native && many->native);
    const auto x = one.native->samples.values(), y = many->native->samples.values();
    ASSERT_EQ(x.size(), std::size_t{194} * 122 * 4);
    EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end(), [](float p, float q) {
        return std::memcmp(&p, &q, 4) == 0;
    }));
    EXPECT_TRUE(std::ranges::equal(one.data.values(), many->data.values()));
}

}  // namespace
}  // namespace tsr::composite
