// Written files rendered by an independent PDF renderer (pdftoppm) against the 8-bit
// compositor's render of the same document, and the command-line conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "compositor/scene_pixels.h"
#include "formats/cli/file_command.h"
#include "formats/pdf/pdf_support.h"
#include "support/temp_dir.h"

namespace tsr::pdf {
namespace {

using test::poppler_render;
using test::Rgb;

// The compositor's render over white.
Rgb compositor_render(const Document& doc) {
    auto pixmap = compositor::render_document_rgba8(doc, 1);
    EXPECT_TRUE(pixmap) << pixmap.error();
    Rgb out{pixmap->width(), pixmap->height(), {}};
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const auto p = pixmap->pixel(x, y);  // premultiplied
            for (int v : {p.r, p.g, p.b}) out.bytes.push_back(static_cast<std::uint8_t>(v + (255 - p.a)));
        }
    return out;
}

// Share of pixels that differ by more than `tol` in a channel, with the worst pixel.
double mismatch(const Rgb& a, const Rgb& b, int tol, std::string& worst) {
    std::size_t bad = 0;
    int most = -1;
    for (std::size_t i = 0; i < a.bytes.size(); i += 3) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a.bytes[i + k]) - int(b.bytes[i + k])));
        if (d > tol) ++bad;
        if (d > most) {
            most = d;
            const std::size_t px = i / 3;
            worst = "at " + std::to_string(px % a.width) + "," + std::to_string(px / a.width) + ": " +
                    std::to_string(a.bytes[i]) + "," + std::to_string(a.bytes[i + 1]) + "," +
                    std::to_string(a.bytes[i + 2]) + " vs " + std::to_string(b.bytes[i]) + "," +
                    std::to_string(b.bytes[i + 1]) + "," + std::to_string(b.bytes[i + 2]);
        }
    }
    return double(bad) / double(a.bytes.size() / 3);
}

Document scene() {
    Document doc = test::page(64, 48);
    doc.layers.push_back(test::vector_layer("Background", {test::rect(0, 0, 64, 48, {255, 255, 255, 255})}));
    // Plain, translucent and multiplied rectangles, a rotated one and a linear gradient.
    Shape red = test::rect(4, 4, 24, 16, {220, 40, 30, 255});
    Shape blue = test::rect(16, 10, 24, 16, {30, 60, 220, 255});
    blue.opacity = 0.5f;
    Shape green = test::rect(36, 4, 20, 20, {40, 200, 80, 255});
    green.blend = BlendMode::Multiply;
    Shape turned = test::rect(8, 30, 16, 10, {250, 180, 0, 255});
    turned.rotation = 0.4f;
    Gradient g;
    g.from = {0, 0};
    g.to = {1, 0};
    g.stops = {{0, {0, 0, 0, 255}}, {1, {255, 255, 255, 255}}};
    Style shaded;
    shaded.fill.v = g;
    Shape ramp = Shape::create(Geom{geom::Rect{{32, 30}, {28, 14}, 0}}, shaded);
    doc.layers.push_back(test::vector_layer("Art", {red, blue, green, turned, ramp}));
    // A translucent pixel layer.
    Layer pixels = test::raster_layer("Pixels", 8, 8, test::solid_rgba(8, 8, {0, 0, 0, 255}), {50, 36});
    pixels.opacity = 0.25f;
    doc.layers.push_back(pixels);
    return doc;
}

TEST(PdfRender, MatchesTheCompositor) {
    const Document doc = scene();
    const auto written = export_pdf(doc);
    ASSERT_TRUE(written) << written.error();
    const auto poppler = poppler_render(written->bytes);
    if (!poppler) GTEST_SKIP() << "pdftoppm is not available";
    const Rgb ours = compositor_render(doc);
    ASSERT_EQ(poppler->width, ours.width);
    ASSERT_EQ(poppler->height, ours.height);
    std::string worst;
    // Edges are anti-aliased differently; flat areas must agree closely.
    EXPECT_LT(mismatch(*poppler, ours, 12, worst), 0.08) << worst;
}

TEST(PdfRender, MaskedLayerMatchesTheCompositor) {
    Document doc = test::page(32, 32);
    doc.layers.push_back(test::vector_layer("Background", {test::rect(0, 0, 32, 32, {255, 255, 255, 255})}));
    Layer art = test::vector_layer("Art", {test::rect(0, 0, 32, 32, {200, 0, 0, 255})});
    // Left half shows, right half is hidden.
    std::vector<std::uint8_t> mask;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::uint8_t v = x < 16 ? 255 : 0;
            mask.insert(mask.end(), {v, v, v, 255});
        }
    art.mask = *Pixels::from_rgba_vec(32, 32, mask);
    doc.layers.push_back(art);
    const auto written = export_pdf(doc);
    ASSERT_TRUE(written) << written.error();
    const auto poppler = poppler_render(written->bytes);
    if (!poppler) GTEST_SKIP() << "pdftoppm is not available";
    const Rgb ours = compositor_render(doc);
    std::string worst;
    EXPECT_LT(mismatch(*poppler, ours, 12, worst), 0.05) << worst;
}

TEST(PdfRender, CommandLineConversionWritesTheFile) {
    const test_support::TempDir dir("tsr-pdf-cli");
    const auto out = dir / "scene.pdf";
    auto notes = cli::convert_document(scene(), out);
    ASSERT_TRUE(notes) << notes.error();
    test::Parsed p(test_support::read_bytes(out));
    EXPECT_EQ(p.pages().size(), 1u);

    Document clipped = scene();
    clipped.layers[1].clipped = true;
    const auto refused = cli::convert_document(clipped, dir / "clipped.pdf");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "LayerClippingUnsupported: PDF cannot retain layer clipping yet. Save .tsr or export PSD/PSB, PNG or "
              "TIFF.");
    EXPECT_FALSE(std::filesystem::exists(dir / "clipped.pdf"));
}

}  // namespace
}  // namespace tsr::pdf
