#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <fstream>

#include "compositor/scene_pixels.h"
#include "document/document.h"
#include "export/export.h"
#include "export/raster_fixture.h"
#include "formats/decode_image.h"
#include "svg/scene.h"
#include "support/temp_dir.h"

namespace tsr::export_ {
namespace {

using test_support::opaque_pixels;
using test_support::raster_document;

std::vector<std::uint8_t> bytes_of(const resources::LeasedOutput& output) {
    return {output.samples().begin(), output.samples().end()};
}

std::vector<std::uint8_t> decoded_rgba(const resources::LeasedOutput& output, PixelSize size) {
    const auto decoded = formats::decode_image(bytes_of(output));
    EXPECT_TRUE(decoded) << (decoded ? "" : decoded.error());
    if (!decoded) return {};
    EXPECT_EQ(decoded->pixels.width, size.width);
    EXPECT_EQ(decoded->pixels.height, size.height);
    const auto bytes = decoded->pixels.rgba.bytes();
    return {bytes.begin(), bytes.end()};
}

struct Recorder {
    std::vector<std::string> statuses;
    std::atomic<bool> cancel{false};
    std::string progress_error;  // "Cancelled" once the handle is cancelled
    std::string cancel_on_status;  // sets the cancel flag when this status is shown

    ExportJob job() {
        return ExportJob{
            [this]() -> std::expected<void, std::string> {
                if (!progress_error.empty()) return std::unexpected(progress_error);
                return {};
            },
            [this](const std::string& text, std::uint64_t, std::uint64_t) {
                statuses.push_back(text);
                if (text == cancel_on_status) cancel = true;
            },
            &cancel};
    }
};

TEST(RenderAndEncode, LosslessFormatsDecodeToTheRenderedPixels) {
    const Document doc = raster_document(4, 2, opaque_pixels(), false);
    auto rendered = compositor::render_scene_pixels(doc, {2, 8, 4});
    ASSERT_TRUE(rendered) << rendered.error();
    const std::vector<std::uint8_t> want(rendered->data().begin(), rendered->data().end());  // opaque: straight
    for (auto format : {ExportFormat::Png, ExportFormat::Tiff}) {
        SCOPED_TRACE(static_cast<int>(format));
        Recorder recorder;
        auto result = render_and_encode(doc, {format, 2, {}}, sizing::RenderScale{}, recorder.job());
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(decoded_rgba(result->bytes, {8, 4}), want);
        EXPECT_TRUE(result->notes.empty());
        EXPECT_EQ(recorder.statuses, (std::vector<std::string>{"Rendering export", "Encoding export"}));
    }
}

// A document whose one raster layer carries native float samples at the given depth.
Document native_document(SampleDepth depth, std::vector<float> samples, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> bytes(samples.size(), 0);
    Document doc = raster_document(w, h, std::move(bytes), true);
    doc.color.depth = depth;
    auto& pixels = doc.layers[0].kind.raster()->pixels;
    pixels.native = NativePixels{std::nullopt, {}, 1, depth, Shared<std::vector<float>>(std::move(samples))};
    return doc;
}

TEST(RenderAndEncode, NativeDocumentsKeepTheirSamples) {
    const std::vector<float> samples = {0.1234567f, 0.5f, 1.5f, 1, -0.2f, 0.00002f, 0.99999f, 0.75f};
    Recorder recorder;
    auto png = render_and_encode(native_document(SampleDepth::U16, samples, 2, 1), {ExportFormat::Png, 1, {}},
                                 sizing::RenderScale{}, recorder.job());
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(recorder.statuses, (std::vector<std::string>{"Rendering export", "Encoding export"}));
    auto decoded = formats::decode_image(bytes_of(png->bytes));
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_TRUE(decoded->pixels.native);
    const auto& wide = decoded->pixels.native->samples.get();
    ASSERT_EQ(wide.size(), samples.size());
    // The samples after a round trip through 16 bits: round(clamp(v) × 65535) / 65535.
    const float want[] = {8091.0f / 65535, 32768.0f / 65535, 1, 1, 0, 1.0f / 65535, 65534.0f / 65535, 49151.0f / 65535};
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(wide[i], want[i], 1e-7f) << i;

    // Float documents keep every bit in TIFF.
    auto tiff = render_and_encode(native_document(SampleDepth::F32, samples, 2, 1), {ExportFormat::Tiff, 1, {}},
                                  sizing::RenderScale{}, recorder.job());
    ASSERT_TRUE(tiff) << tiff.error();
    auto exact = formats::decode_image(bytes_of(tiff->bytes));
    ASSERT_TRUE(exact) << exact.error();
    ASSERT_TRUE(exact->pixels.native);
    const auto& kept = exact->pixels.native->samples.get();
    ASSERT_EQ(kept.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_FLOAT_EQ(kept[i], samples[i]) << i;

    // A doubled render scale doubles both sides.
    auto large = render_and_encode(native_document(SampleDepth::U16, samples, 2, 1), {ExportFormat::Tiff, 2, {}},
                                   sizing::RenderScale{}, recorder.job());
    ASSERT_TRUE(large) << large.error();
    auto four = formats::decode_image(bytes_of(large->bytes));
    ASSERT_TRUE(four) << four.error();
    EXPECT_EQ(four->pixels.width, 4u);
    EXPECT_EQ(four->pixels.height, 2u);

    // A float layer in a 16-bit document has float samples: PNG would narrow them, TIFF keeps them.
    Document mixed = native_document(SampleDepth::F32, samples, 2, 1);
    mixed.color.depth = SampleDepth::U16;
    auto narrowed = render_and_encode(mixed, {ExportFormat::Png, 1, {}}, sizing::RenderScale{}, recorder.job());
    ASSERT_FALSE(narrowed);
    EXPECT_EQ(narrowed.error(), "Floating-point export requires TIFF or PSD to retain float samples");
    auto mixed_tiff = render_and_encode(mixed, {ExportFormat::Tiff, 1, {}}, sizing::RenderScale{}, recorder.job());
    ASSERT_TRUE(mixed_tiff) << mixed_tiff.error();
    auto mixed_decoded = formats::decode_image(bytes_of(mixed_tiff->bytes));
    ASSERT_TRUE(mixed_decoded) << mixed_decoded.error();
    ASSERT_TRUE(mixed_decoded->pixels.native);
    EXPECT_EQ(mixed_decoded->pixels.native->samples.get(), samples);
}

TEST(RenderAndEncode, NativeRenderIsCancelledThroughTheJob) {
    Recorder recorder;
    recorder.cancel_on_status = "Rendering export";
    auto got = render_and_encode(native_document(SampleDepth::U16, {0, 0, 0, 1}, 1, 1), {ExportFormat::Png, 1, {}},
                                 sizing::RenderScale{}, recorder.job());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), kCancelled);
}

TEST(RenderAndEncode, TransparencyStaysStraightInPngAndGoesOverWhiteInJpeg) {
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 0);  // transparent, except the left half
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            pixels[(y * 16 + x) * 4 + 3] = 128;  // half-transparent black
        }
    const Document doc = raster_document(16, 16, pixels, true);
    Recorder recorder;
    auto png = render_and_encode(doc, {ExportFormat::Png, 1, {}}, sizing::RenderScale{}, recorder.job());
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(decoded_rgba(png->bytes, {16, 16}), pixels);

    auto jpeg = render_and_encode(doc, {ExportFormat::Jpeg, 1, {}}, sizing::RenderScale{}, recorder.job());
    ASSERT_TRUE(jpeg) << jpeg.error();
    const auto got = decoded_rgba(jpeg->bytes, {16, 16});
    ASSERT_EQ(got.size(), pixels.size());
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            const std::uint8_t* p = &got[(y * 16 + x) * 4];
            const int want = x < 8 ? 127 : 255;
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(p[c], want, 3) << x << "," << y;
            ASSERT_EQ(p[3], 255);
        }
}

// The JFIF APP0 segment: density unit and the two densities.
std::tuple<int, int, int> jfif_density(const std::vector<std::uint8_t>& jpeg) {
    EXPECT_GE(jpeg.size(), 20u);
    EXPECT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 10), "JFIF");
    return {jpeg[13], (jpeg[14] << 8) | jpeg[15], (jpeg[16] << 8) | jpeg[17]};
}

std::optional<std::uint32_t> png_phys(const std::vector<std::uint8_t>& png) {
    for (std::size_t i = 8; i + 12 <= png.size();) {
        const std::uint32_t length = (png[i] << 24) | (png[i + 1] << 16) | (png[i + 2] << 8) | png[i + 3];
        if (std::string(png.begin() + i + 4, png.begin() + i + 8) == "pHYs") {
            const std::uint8_t* d = &png[i + 8];
            return (d[0] << 24) | (d[1] << 16) | (d[2] << 8) | d[3];
        }
        i += 12 + length;
    }
    return std::nullopt;
}

float tiff_x_resolution(const std::vector<std::uint8_t>& bytes) {
    const test_support::TempDir dir("tsr-export-pipeline");
    const std::string path = (dir / "export-pipeline.tif").string();
    test_support::write_file(path, bytes);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    float x = 0;
    if (tif != nullptr) {
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
        TIFFClose(tif);
    }
    return x;
}

TEST(RenderAndEncode, ScreenRouteRecordsThePpi) {
    const Document doc = raster_document(4, 2, opaque_pixels(), false);
    Recorder recorder;

    auto png = render_and_encode(doc, {ExportFormat::Png, 1, {}}, sizing::ScaledWithPpi{300, 1.5}, recorder.job());
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(png_phys(bytes_of(png->bytes)), 11811u);
    EXPECT_EQ(png->notes, (std::vector<std::string>{"6 × 3 px · 299.9994 PPI recorded"}));
    decoded_rgba(png->bytes, {6, 3});

    auto jpeg = render_and_encode(doc, {ExportFormat::Jpeg, 1, {}}, sizing::ScaledWithPpi{144.4, 2}, recorder.job());
    ASSERT_TRUE(jpeg) << jpeg.error();
    EXPECT_EQ(jfif_density(bytes_of(jpeg->bytes)), std::make_tuple(1, 144, 144));
    EXPECT_EQ(jpeg->notes, (std::vector<std::string>{"8 × 4 px · 144 PPI recorded"}));

    auto tiff = render_and_encode(doc, {ExportFormat::Tiff, 1, {}}, sizing::ScaledWithPpi{72.5, 1}, recorder.job());
    ASSERT_TRUE(tiff) << tiff.error();
    EXPECT_EQ(tiff_x_resolution(bytes_of(tiff->bytes)), 72.5f);
    EXPECT_EQ(tiff->notes, (std::vector<std::string>{"4 × 2 px · 72.5 PPI recorded"}));

    auto plain = render_and_encode(doc, {ExportFormat::Jpeg, 1, {}}, sizing::Scaled{2}, recorder.job());
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(jfif_density(bytes_of(plain->bytes)), std::make_tuple(0, 1, 1));
    EXPECT_TRUE(plain->notes.empty());
    decoded_rgba(plain->bytes, {8, 4});
    auto plain_png = render_and_encode(doc, {ExportFormat::Png, 1, {}}, sizing::Scaled{2}, recorder.job());
    ASSERT_TRUE(plain_png);
    EXPECT_EQ(png_phys(bytes_of(plain_png->bytes)), std::nullopt);
}

TEST(RenderAndEncode, Refusals) {
    const Document plain = raster_document(4, 2, opaque_pixels(), false);
    Document wide = plain;
    wide.color.depth = SampleDepth::U16;
    Document floating = plain;
    floating.color.depth = SampleDepth::F32;
    Document cmyk = plain;
    cmyk.color.model = ColorModel::Cmyk;
    const UpscaleRequest twice{2.0, 0};
    const char* kCmyk = "CMYK authoring exports as PSD, PSB or TIFF. Convert the document to RGB explicitly for PNG/JPEG.";
    const char* kReduce =
        "This export would reduce native document precision. Export PNG, TIFF or PSD without AI upscaling.";
    struct Case {
        const char* name;
        const Document* doc;
        ExportOptions options;
        ExportSizing sizing;
        const char* message;
    };
    const Case cases[] = {
        {"render scale", &plain, {ExportFormat::Png, 9, {}}, sizing::RenderScale{}, "Choose a render scale between 1× and 8×"},
        {"native JPEG", &wide, {ExportFormat::Jpeg, 1, {}}, sizing::RenderScale{}, kReduce},
        {"native upscale", &wide, {ExportFormat::Png, 1, twice}, sizing::RenderScale{}, kReduce},
        {"float PNG", &floating, {ExportFormat::Png, 1, {}}, sizing::RenderScale{},
         "Floating-point export requires TIFF or PSD to retain float samples"},
        {"CMYK PNG", &cmyk, {ExportFormat::Png, 1, {}}, sizing::RenderScale{}, kCmyk},
        {"CMYK JPEG", &cmyk, {ExportFormat::Jpeg, 1, {}}, sizing::RenderScale{}, kCmyk},
        {"CMYK TIFF upscaled", &cmyk, {ExportFormat::Tiff, 1, twice}, sizing::RenderScale{}, kCmyk},
        {"native SVG", &wide, {ExportFormat::Svg, 1, {}}, sizing::RenderScale{},
         "This exchange route cannot preserve native sample precision yet. Export .tsr, PSD, PSB, TIFF or 16-bit "
         "RGB PNG, or convert an explicit document copy to 8-bit."},
        {"upscaled PSD", &plain, {ExportFormat::Psd, 1, twice}, sizing::RenderScale{},
         "AI upscaling is available for PNG, TIFF and JPEG"},
        {"screen SVG", &plain, {ExportFormat::Svg, 1, {}}, sizing::Scaled{1},
         "Custom screen sizes apply to PNG, JPEG or TIFF without AI upscaling"},
        {"screen PPI", &plain, {ExportFormat::Jpeg, 1, {}}, sizing::ScaledWithPpi{70000, 1},
         "The requested PPI cannot be represented by this export format"},
        {"screen scale", &plain, {ExportFormat::Png, 1, {}}, sizing::Scaled{0},
         "Export scale must be a positive finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        const auto got = render_and_encode(*c.doc, c.options, c.sizing, recorder.job());
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.message);
    }
}

TEST(RenderAndEncode, SvgGoesToTheSceneWriterAtTheBaseSize) {
    const Document doc = raster_document(4, 2, opaque_pixels(), false);
    Recorder recorder;
    // The render scale is ignored by exchange formats.
    auto got = render_and_encode(doc, {ExportFormat::Svg, 0, {}}, sizing::RenderScale{}, recorder.job());
    ASSERT_TRUE(got) << got.error();
    auto direct = svg::export_svg(doc);
    ASSERT_TRUE(direct);
    const auto bytes = bytes_of(got->bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), direct->svg);
    EXPECT_TRUE(got->notes.empty());
}

TEST(RenderAndEncode, CancellationEndsTheRequest) {
    const Document doc = raster_document(4, 2, opaque_pixels(), false);
    {
        Recorder recorder;
        recorder.progress_error = "Cancelled";
        recorder.cancel = true;  // the progress handle is checked first
        const auto got = render_and_encode(doc, {ExportFormat::Png, 1, {}}, sizing::RenderScale{}, recorder.job());
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "Cancelled");
        EXPECT_TRUE(recorder.statuses.empty());
    }
    for (const char* when : {"Rendering export", "Encoding export"}) {
        SCOPED_TRACE(when);
        Recorder recorder;
        recorder.cancel_on_status = when;
        const auto got = render_and_encode(doc, {ExportFormat::Tiff, 1, {}}, sizing::RenderScale{}, recorder.job());
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "Photo opening cancelled.");
    }
}

}  // namespace
}  // namespace tsr::export_

namespace tsr::export_ {
namespace {

TEST(RenderAndEncode, CmykDocumentsWriteTheirInksAsTiff) {
    Document doc = raster_document(2, 1, std::vector<std::uint8_t>(8, 255), false);
    doc.color.model = ColorModel::Cmyk;
    doc.color.depth = SampleDepth::U16;
    auto& pixels = doc.layers[0].kind.raster()->pixels;
    pixels.native = NativePixels{Shared<std::vector<float>>({0.2f, 0.6f, 0.8f, 0.15f, 1, 1, 0, 0, 0, 1}), {}, 1,
                                 SampleDepth::U16, Shared<std::vector<float>>(std::vector<float>(8, 1.0f))};
    Recorder recorder;
    auto tiff = render_and_encode(doc, {ExportFormat::Tiff, 1, {}}, sizing::ScaledWithPpi{300, 1}, recorder.job());
    ASSERT_TRUE(tiff) << tiff.error();
    EXPECT_TRUE(tiff->notes.empty());
    EXPECT_EQ(recorder.statuses, (std::vector<std::string>{"Rendering export"}));  // no encoding status here
    const auto bytes = bytes_of(tiff->bytes);
    const test_support::TempDir dir("tsr-export-cmyk");
    const std::string path = (dir / "export-cmyk.tif").string();
    test_support::write_file(path, bytes);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint16_t photometric = 0, spp = 0, bits = 0, unit = 0;
    float xres = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    EXPECT_EQ(photometric, PHOTOMETRIC_SEPARATED);
    EXPECT_EQ(spp, 5);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(unit, RESUNIT_INCH);
    EXPECT_EQ(xres, 300.0f);
    std::vector<std::uint16_t> row(10);
    ASSERT_EQ(TIFFReadScanline(tif, row.data(), 0, 0), 1);
    TIFFClose(tif);
    const int want[10] = {13107, 39321, 52428, 9830, 65535, 65535, 0, 0, 0, 65535};
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(row[i], want[i], 1) << i;

    auto png = render_and_encode(doc, {ExportFormat::Png, 1, {}}, sizing::RenderScale{}, recorder.job());
    ASSERT_FALSE(png);
    EXPECT_EQ(png.error(), "CMYK authoring exports as PSD, PSB or TIFF. Convert the document to RGB explicitly for PNG/JPEG.");
}

}  // namespace
}  // namespace tsr::export_
