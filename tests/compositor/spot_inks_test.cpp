// Spot inks over the composite, and flattening them into a raster layer.
#include "compositor/spot_inks.h"

#include <gtest/gtest.h>

#include "support.h"

namespace tsr::channels {
namespace {

using raster::Rgba8;

Channel spot_channel(float coverage, std::array<float, 3> ink, float solidity, std::uint32_t w = 1, std::uint32_t h = 1) {
    Channel c;
    c.name = "spot";
    c.plane.width = w;
    c.plane.height = h;
    c.plane.samples = Shared<std::vector<float>>(std::vector<float>(std::size_t{w} * h, coverage));
    c.spot = Spot{ink, solidity};
    return c;
}

TEST(DrawSpotChannels, InkOverPixels) {
    struct Case {
        const char* what;
        Channel channel;
        Rgba8 before, after;
    };
    const std::vector<Case> cases = {
        {"solidity 0", spot_channel(1, {1, 0, 0}, 0), {255, 255, 255, 255}, {255, 255, 255, 255}},
        {"full coverage", spot_channel(1, {0.2f, 0.4f, 1}, 1), {9, 9, 9, 9}, {51, 102, 255, 255}},
        {"half red over white", spot_channel(0.5f, {1, 0, 0}, 1), {255, 255, 255, 255}, {255, 128, 128, 255}},
        {"half red over transparent", spot_channel(0.5f, {1, 0, 0}, 1), {0, 0, 0, 0}, {128, 0, 0, 128}},
        {"coverage clamped", spot_channel(3, {0, 1, 0}, 0.5f), {0, 0, 0, 255}, {0, 128, 0, 255}},
        {"alpha channel skipped", [] { auto c = spot_channel(1, {1, 0, 0}, 1); c.spot.reset(); return c; }(), {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        auto image = test::transparent_pixmap(1, 1);
        image.set_pixel(0, 0, c.before);
        draw_spot_channels(image, std::span<const Channel>(&c.channel, 1), {});
        EXPECT_EQ(image.pixel(0, 0), c.after) << c.what;
    }
}

TEST(DrawSpotChannels, NearestSampleThroughTheTransforms) {
    Channel c = spot_channel(0, {0, 0, 1}, 1, 2, 1);
    c.plane.samples = Shared<std::vector<float>>(std::vector<float>{0, 1});
    c.plane.transform = {2, 0, 0, 2, 0, 0};  // each sample covers 2 × 2 document units
    auto image = test::transparent_pixmap(8, 4);
    draw_spot_channels(image, std::span<const Channel>(&c, 1), raster::Transform::scale(2, 2));
    EXPECT_EQ(image.pixel(3, 1), (Rgba8{}));
    EXPECT_EQ(image.pixel(4, 1), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(image.pixel(7, 3), (Rgba8{0, 0, 255, 255}));
}

TEST(FlattenSpotInks, AppendsTheOverlayLayerAndTurnsSpotsIntoAlphaChannels) {
    Document doc = test::empty_document(10.2f, 5);
    EXPECT_EQ(flatten_spot_inks(doc).value(), std::nullopt);
    doc.saved_channels.push_back(spot_channel(0.5f, {1, 0, 0}, 1, 11, 5));
    auto flat = flatten_spot_inks(doc);
    ASSERT_TRUE(flat && *flat);
    const Document& copy = **flat;
    ASSERT_EQ(copy.layers.size(), doc.layers.size() + 1);
    const Layer& overlay = copy.layers.back();
    EXPECT_EQ(overlay.name, "Spot inks (flattened)");
    EXPECT_EQ(overlay.kind.raster()->pixels.width, 11u);
    EXPECT_EQ(overlay.kind.raster()->pixels.height, 5u);
    // Premultiplied (128, 0, 0, 128) back to straight: (128·255 + 64) / 128 = 255.
    const auto bytes = overlay.kind.raster()->pixels.rgba.bytes();
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[3], 128);
    EXPECT_FALSE(copy.saved_channels[0].spot);
    EXPECT_TRUE(doc.saved_channels[0].spot) << "the input is not changed";
}

}  // namespace
}  // namespace tsr::channels
