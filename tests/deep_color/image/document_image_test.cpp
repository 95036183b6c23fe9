#include "deep_color/image/document_image.h"

#include <gtest/gtest.h>

#include "document/document.h"
#include "formats/decode_image.h"

namespace tsr::deep_color {
namespace {

Document solid_document(float w, float h, Rgba c) {
    Document d;
    d.width = w;
    d.height = h;
    Shape s;
    s.id = 2;
    s.geom = Geom{geom::Rect{{0, 0}, {w, h}, 0}};
    s.style.fill = Fill{c};
    Layer l;
    l.id = 1;
    l.name = "shapes";
    l.kind.v = LayerKind::Vector{{s}};
    d.layers.push_back(l);
    return d;
}

// Colour type byte of the IHDR chunk: 4 grey with alpha, 6 RGBA.
int png_colour_type(const std::vector<std::uint8_t>& png) { return png.size() > 25 ? png[25] : -1; }
int png_bit_depth(const std::vector<std::uint8_t>& png) { return png.size() > 24 ? png[24] : -1; }

TEST(DocumentImage, ScalesAreLimited) {
    struct Case {
        float w, h;
        std::uint32_t scale, want_w, want_h;
    };
    const Case cases[] = {{3, 2, 0, 3, 2}, {3, 2, 20, 24, 16}, {0.2f, 0.2f, 1, 1, 1}, {3, 2, 2, 6, 4}};
    for (const Case& c : cases) {
        auto png = render_document_image(solid_document(c.w, c.h, Rgba{0, 128, 255, 255}), c.scale);
        ASSERT_TRUE(png) << png.error();
        auto decoded = formats::decode_image(*png);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->pixels.width, c.want_w) << c.scale;
        EXPECT_EQ(decoded->pixels.height, c.want_h) << c.scale;
    }
}

TEST(DocumentImage, GrayDocumentsGiveTwoChannels) {
    Document d = solid_document(2, 2, Rgba{200, 10, 10, 255});
    auto rgb = render_document_image(d, 1);
    ASSERT_TRUE(rgb) << rgb.error();
    EXPECT_EQ(png_colour_type(*rgb), 6);
    d.color_tag = ColorTag::Gray;
    auto grey = render_document_image(d, 1);
    ASSERT_TRUE(grey) << grey.error();
    EXPECT_EQ(png_colour_type(*grey), 4);
}

TEST(DocumentImage, DeepDocumentsGoThroughTheStillExport) {
    // An 8-bit RGB document whose only deep content is a native mask on one shape.
    Document d = solid_document(2, 1, Rgba{255, 0, 0, 255});
    Pixels mask = *Pixels::from_rgba_vec(1, 1, {255, 255, 255, 255});
    mask.native = NativePixels{std::nullopt, {}, 1, tsr::SampleDepth::F32, Shared<std::vector<float>>({1, 1, 1, 1})};
    d.layers[0].kind.vector()->shapes[0].mask = mask;
    auto png = render_document_image(d, 1);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(png_bit_depth(*png), 16);  // the still export's native PNG
    auto decoded = formats::decode_image(*png);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_TRUE(decoded->pixels.native);
    const auto& s = decoded->pixels.native->samples.get();
    ASSERT_EQ(s.size(), 8u);
    EXPECT_FLOAT_EQ(s[0], 1);
    EXPECT_FLOAT_EQ(s[1], 0);
    EXPECT_FLOAT_EQ(s[3], 1);

    // Refusals of the still export come back as they are.
    d.color.depth = tsr::SampleDepth::F32;
    auto refused = render_document_image(d, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Floating-point export requires TIFF or PSD to retain float samples");
}

}  // namespace
}  // namespace tsr::deep_color
