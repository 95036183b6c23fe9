// Artwork masks: coverage from other layers, regions, several masks multiplied, export baking.
#include <gtest/gtest.h>

#include "compositor/artwork_masks.h"
#include "support.h"

namespace tsr::compositor {
namespace {

using raster::Rgba8;

ArtworkMask mask_of(const Layer& source, ArtworkMaskMode mode = ArtworkMaskMode::Alpha) {
    ArtworkMask m;
    m.source.layer = source.id;
    m.mode = mode;
    return m;
}

constexpr Rgba8 kRed{255, 0, 0, 255};

TEST(ArtworkMasks, TwoMasksMultiply) {
    Document doc = test::empty_document(2, 2);
    const std::vector<std::uint8_t> left = {9, 9, 9, 255, 0, 0, 0, 0, 9, 9, 9, 255, 0, 0, 0, 0};
    const std::vector<std::uint8_t> top = {9, 9, 9, 255, 9, 9, 9, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    Layer a = test::raster_layer("left", 2, 2, left);
    Layer b = test::raster_layer("top", 2, 2, top);
    Layer red = test::solid_raster_layer("red", 2, 2, {255, 0, 0, 255});
    red.artwork_masks = {mask_of(a), mask_of(b)};
    doc.layers = {a, b, red};
    auto out = test::render_stack(doc, 2, 2);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->pixel(0, 0), kRed);
    EXPECT_EQ(out->pixel(1, 0), (Rgba8{}));
    EXPECT_EQ(out->pixel(0, 1), (Rgba8{}));
    EXPECT_EQ(out->pixel(1, 1), (Rgba8{})) << "mask sources themselves are not drawn";
}

TEST(ArtworkMasks, ModesMissingSourcesAndRegions) {
    Layer white = test::solid_raster_layer("white", 1, 1, {255, 255, 255, 255});
    Layer black = test::solid_raster_layer("black", 1, 1, {0, 0, 0, 255});
    ArtworkMask missing;
    missing.source.layer = 987654321;
    ArtworkMask empty_region = mask_of(white);
    empty_region.region = Bounds{{0, 0}, {0, 1}};
    ArtworkMask full_region = mask_of(white);
    full_region.region = Bounds{{0, 0}, {1, 1}};
    struct Case {
        const char* what;
        ArtworkMask mask;
        std::vector<Layer> sources;
        Rgba8 expected;
    };
    const std::vector<Case> cases = {
        {"luminance of white shows", mask_of(white, ArtworkMaskMode::Luminance), {white}, kRed},
        {"luminance of black hides", mask_of(black, ArtworkMaskMode::Luminance), {black}, {}},
        {"alpha of black shows", mask_of(black, ArtworkMaskMode::Alpha), {black}, kRed},
        {"deleted source hides", missing, {}, {}},
        {"zero-width region hides", empty_region, {white}, {}},
        {"covering region shows", full_region, {white}, kRed},
    };
    for (const auto& c : cases) {
        Document doc = test::empty_document(1, 1);
        Layer red = test::solid_raster_layer("red", 1, 1, {255, 0, 0, 255});
        red.artwork_masks = {c.mask};
        doc.layers = c.sources;
        doc.layers.push_back(red);
        auto out = test::render_stack(doc, 1, 1);
        ASSERT_TRUE(out) << c.what << ": " << out.error();
        EXPECT_EQ(out->pixel(0, 0), c.expected) << c.what;
    }
}

TEST(ArtworkMasks, GroupWithMaskAndUnrenderableSourceFails) {
    Document doc = test::empty_document(2, 1);
    Layer source = test::raster_layer("source", 2, 1, {1, 1, 1, 255, 0, 0, 0, 0});
    Layer group = Layer::with_name("group");
    group.is_group = true;
    group.artwork_masks = {mask_of(source)};
    Layer child = test::solid_raster_layer("child", 2, 1, {255, 0, 0, 255});
    child.parent = group.id;
    doc.layers = {source, group, child};
    auto out = test::render_stack(doc, 2, 1);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->pixel(0, 0), kRed);
    EXPECT_EQ(out->pixel(1, 0), (Rgba8{}));

    // A mask whose source cannot be rendered fails the render instead of drawing unmasked.
    Pixels broken;
    broken.width = 2;
    broken.height = 1;
    doc.layers[0].mask = broken;
    auto failed = test::render_stack(doc, 2, 1);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Artwork mask: ")) << failed.error();
}

TEST(ArtworkMasks, CombinedMaskOfAnEmptyListIsNone) {
    Document doc = test::empty_document(1, 1);
    auto none = artwork_masks::combined_mask({}, doc, {}, 1, 1, false, 0, {});
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(ArtworkMasks, BakeForExportLimits) {
    struct Case {
        float side;
        int masked_layers;
        bool refused;
    };
    for (const Case c : {Case{7000, 3, true}, Case{9000, 1, true}}) {
        Document doc = test::empty_document(c.side, c.side);
        Layer source = test::solid_raster_layer("source", 1, 1, {0, 0, 0, 255});
        doc.layers.push_back(source);
        for (int i = 0; i < c.masked_layers; ++i) {
            Layer masked = test::solid_raster_layer("masked", 1, 1, {255, 0, 0, 255});
            masked.artwork_masks = {mask_of(source)};
            doc.layers.push_back(masked);
        }
        auto baked = artwork_masks::bake_for_export(doc);
        ASSERT_FALSE(baked) << c.side;
        EXPECT_EQ(baked.error(), "Rendered artwork masks exceed the export pixel budget");
    }
}

TEST(ArtworkMasks, BakeReplacesMaskedLayersWithRenderedPixels) {
    Document doc = test::empty_document(2, 1);
    Layer source = test::raster_layer("source", 2, 1, {1, 1, 1, 255, 0, 0, 0, 0});
    Layer red = test::solid_raster_layer("red", 2, 1, {255, 0, 0, 255});
    red.artwork_masks = {mask_of(source)};
    red.opacity = 0.5f;
    doc.layers = {source, red};
    auto baked = artwork_masks::bake_for_export(doc);
    ASSERT_TRUE(baked) << baked.error();
    ASSERT_EQ(baked->layers.size(), 2u);
    EXPECT_FALSE(baked->layers[0].visible) << "the mask source is hidden";
    const Layer& out = baked->layers[1];
    EXPECT_TRUE(out.artwork_masks.empty());
    EXPECT_EQ(out.opacity, 0.5f) << "opacity stays on the layer, the pixels are rendered at full strength";
    ASSERT_TRUE(out.is_raster());
    const auto& px = out.kind.raster()->pixels;
    ASSERT_EQ(px.width, 2u);
    const auto bytes = px.rgba.bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
              (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace tsr::compositor
