#include <gtest/gtest.h>

#include "compositor/scene_pixels.h"
#include "compositor/support.h"
#include "formats/decode_image.h"

namespace tsr::compositor {
namespace {

std::vector<std::uint8_t> bytes_of(const resources::LeasedOutput& output) {
    return {output.samples().begin(), output.samples().end()};
}

// Decodes the file and checks every pixel against `want(x, y)` within the JPEG tolerance of the
// export tests.
template <class Want>
void expect_decoded(const resources::LeasedOutput& jpeg, std::uint32_t w, std::uint32_t h, Want want) {
    const auto decoded = formats::decode_image(bytes_of(jpeg));
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->pixels.width, w);
    ASSERT_EQ(decoded->pixels.height, h);
    const auto rgba = decoded->pixels.rgba.bytes();
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const test::Rgba c = want(x, y);
            const std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
            ASSERT_NEAR(p[0], c.r, 3) << x << "," << y;
            ASSERT_NEAR(p[1], c.g, 3) << x << "," << y;
            ASSERT_NEAR(p[2], c.b, 3) << x << "," << y;
            ASSERT_EQ(p[3], 255);
        }
}

TEST(RenderJpeg, ScaleRulesAndSize) {
    Document doc = test::empty_document(3, 2);
    doc.layers.push_back(test::solid_raster_layer("red", 3, 2, {255, 0, 0, 255}));
    const auto red = [](std::uint32_t, std::uint32_t) { return test::Rgba{255, 0, 0, 255}; };
    struct Case {
        std::uint32_t scale, w, h;
    };
    for (const Case c : {Case{0, 3, 2}, Case{1, 3, 2}, Case{3, 9, 6}, Case{12, 24, 16}}) {
        SCOPED_TRACE(c.scale);
        const auto jpeg = render_jpeg(doc, c.scale, 95);
        ASSERT_TRUE(jpeg) << jpeg.error();
        if (c.w == 3) {
            expect_decoded(*jpeg, c.w, c.h, red);
        } else {  // scaled up, the layer's edges blend with the page: only the size is fixed
            const auto decoded = formats::decode_image(bytes_of(*jpeg));
            ASSERT_TRUE(decoded) << decoded.error();
            EXPECT_EQ(decoded->pixels.width, c.w);
            EXPECT_EQ(decoded->pixels.height, c.h);
        }
    }

    // A fraction of a unit still exports one pixel, white under an empty page.
    const auto tiny = render_jpeg(test::empty_document(0.2f, 0.2f), 1, 95);
    ASSERT_TRUE(tiny) << tiny.error();
    expect_decoded(*tiny, 1, 1, [](std::uint32_t, std::uint32_t) { return test::Rgba{255, 255, 255, 255}; });
}

TEST(RenderJpeg, TransparencyFlattensOntoWhite) {
    // Left half half-transparent black (premultiplied 0, 0, 0, 128), right half bare.
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 0);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) pixels[(y * 16 + x) * 4 + 3] = 128;
    Document doc = test::empty_document(16, 16);
    doc.transparent = true;
    doc.layers.push_back(test::raster_layer("shade", 16, 16, pixels));
    const auto jpeg = render_jpeg(doc, 1, 100);
    ASSERT_TRUE(jpeg) << jpeg.error();
    expect_decoded(*jpeg, 16, 16, [](std::uint32_t x, std::uint32_t) {
        const std::uint8_t v = x < 8 ? 127 : 255;
        return test::Rgba{v, v, v, 255};
    });
}

TEST(RenderJpeg, QualityIsHeldToOneToHundred) {
    // A gradient, so that the quality shows in the bytes.
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t i = 0; i < 32 * 32; ++i)
        pixels.insert(pixels.end(), {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i / 4), 90, 255});
    Document doc = test::empty_document(32, 32);
    doc.layers.push_back(test::raster_layer("ramp", 32, 32, pixels));
    const auto at = [&](std::uint8_t quality) {
        auto jpeg = render_jpeg(doc, 1, quality);
        EXPECT_TRUE(jpeg) << jpeg.error();
        return jpeg ? bytes_of(*jpeg) : std::vector<std::uint8_t>{};
    };
    const auto one = at(1);
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(at(0), one);
    EXPECT_NE(at(2), one);
    EXPECT_EQ(at(255), at(100));
    EXPECT_NE(at(99), at(100));
}

TEST(RenderJpeg, ErrorsComeBackUnchanged) {
    Document deep16 = test::empty_document(2, 2);
    deep16.color.depth = SampleDepth::U16;
    EXPECT_EQ(render_jpeg(deep16, 1, 95).error(), kPrecisionRefusal);

    Document masked = test::empty_document(2, 2);
    Layer layer = test::solid_raster_layer("l", 2, 2, {1, 2, 3, 255});
    layer.mask = layer.kind.raster()->pixels;
    layer.mask->native = NativePixels{};
    masked.layers.push_back(layer);
    EXPECT_EQ(render_jpeg(masked, 1, 95).error(), kPrecisionRefusal);

    Document nested = test::empty_document(2, 2);
    for (int i = 0; i < 9; ++i) {
        Document up = test::empty_document(2, 2);
        Composition k;
        k.document = Box<Document>(nested);
        up.motion.compositions = {k};
        nested = up;
    }
    EXPECT_EQ(render_jpeg(nested, 1, 95).error(), "CompositionDepth: at most eight nested compositions");

    // The encoder's own message, here libjpeg's width limit.
    EXPECT_EQ(render_jpeg(test::empty_document(70000, 1), 1, 95).error(),
              "Maximum supported image dimension is 65500 pixels");
}

}  // namespace
}  // namespace tsr::compositor
