#include "formats/decode_image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "formats/decode_fixtures.h"

namespace tsr::testing {
namespace {

// Table cases print as their names in failure messages.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

using formats::decode_image;
using formats::DecodedImage;
using formats::ImageFormat;
using namespace std::string_view_literals;

constexpr float k16 = 1.0f / 65535.0f;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Every test must leave the budget as it found it: all leases of a decode are released, and a
// result's storage goes with the result.
class Decode : public BudgetReleased {};

DecodedImage decoded(const Bytes& file) {
    auto image = decode_image(file);
    if (!image) ADD_FAILURE() << image.error();
    return std::move(image).value();
}

// A w × h RGB pattern whose every pixel differs.
Bytes rgb_pattern(std::uint32_t w, std::uint32_t h) {
    Bytes out;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            out.push_back(static_cast<std::uint8_t>(x * 20 + y));
            out.push_back(static_cast<std::uint8_t>(y * 25 + 3));
            out.push_back(static_cast<std::uint8_t>(x * 7 + y * 11));
        }
    }
    return out;
}

Bytes opaque(const Bytes& rgb) {
    Bytes out;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    }
    return out;
}

void expect_near_rgba(const Bytes& actual, const Bytes& wanted, int tolerance) {
    ASSERT_EQ(actual.size(), wanted.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], wanted[i], tolerance) << "byte " << i;
    }
}

TEST_F(Decode, TestsRunOnTheirOwnSmallBudget) {
    EXPECT_TRUE(test_budget_configured());
    EXPECT_EQ(PixelBudget::global()->snapshot().budget, kTestBudget);
}

// --- format detection ---------------------------------------------------------------------

struct SniffCase {
    const char* name;
    std::string_view bytes;
    std::optional<ImageFormat> format;
};

class Sniff : public ::testing::TestWithParam<SniffCase> {};

TEST_P(Sniff, RecognisesSignatures) {
    EXPECT_EQ(formats::guess_format(bytes_of(GetParam().bytes)), GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Sniff,
    ::testing::Values(SniffCase{"png", "\x89PNG\r\n\x1a\n"sv, ImageFormat::Png},
                      SniffCase{"png_signature_cut", "\x89PNG\r\n\x1a"sv, std::nullopt},
                      SniffCase{"jpeg", "\xff\xd8\xff\xe0"sv, ImageFormat::Jpeg},
                      SniffCase{"gif87a", "GIF87a"sv, ImageFormat::Gif},
                      SniffCase{"gif89a", "GIF89a"sv, ImageFormat::Gif},
                      SniffCase{"gif_unknown_version", "GIF88a"sv, std::nullopt},
                      SniffCase{"webp", "RIFF\0\0\0\0WEBP"sv, ImageFormat::Webp},
                      SniffCase{"riff_audio", "RIFF\0\0\0\0WAVE"sv, std::nullopt},
                      SniffCase{"tiff_little_endian", "II*\0"sv, ImageFormat::Tiff},
                      SniffCase{"tiff_big_endian", "MM\0*"sv, ImageFormat::Tiff},
                      SniffCase{"bigtiff", "II+\0"sv, ImageFormat::Tiff},
                      SniffCase{"tiff_wrong_magic", "II\0*"sv, std::nullopt},
                      SniffCase{"bmp", "BM"sv, ImageFormat::Bmp},
                      SniffCase{"empty", ""sv, std::nullopt},
                      SniffCase{"text", "hello"sv, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Decode, EncodedFilesAreRecognisedByTheirContent) {
    const Bytes rgba = {1, 2, 3, 4};
    const std::pair<Bytes, ImageFormat> files[] = {
        {write_png({.color_type = PNG_COLOR_TYPE_GRAY, .samples = {7}}), ImageFormat::Png},
        {write_jpeg({.components = 1, .samples = {7}}), ImageFormat::Jpeg},
        {write_gif({.palette = {0, 0, 0, 9, 9, 9}, .indices = {1}}), ImageFormat::Gif},
        {write_webp(1, 1, rgba, true), ImageFormat::Webp},
        {write_tiff({.samples = {1, 2, 3}}), ImageFormat::Tiff},
    };
    for (const auto& [file, format] : files) {
        EXPECT_EQ(formats::guess_format(file), format);
        EXPECT_TRUE(decode_image(file).has_value());
    }
}

TEST_F(Decode, UnknownBytesFailWithTheCodecTextNotTheDecodeText) {
    EXPECT_EQ(error_of(decode_image(bytes_of("hello, world"))), "Image format not recognized");
    EXPECT_EQ(error_of(decode_image(Bytes{})), "Image format not recognized");
}

TEST_F(Decode, DecodeErrorTextPrefixesTheDecoderText) {
    EXPECT_EQ(formats::decode_error_text("PNG: broken"), "Could not decode image: PNG: broken");
}

// --- PNG ------------------------------------------------------------------------------------

struct Rgba8Case {
    const char* name;
    PngSpec spec;
    Bytes rgba;
};

class Png8 : public Decode, public ::testing::WithParamInterface<Rgba8Case> {};

TEST_P(Png8, BecomesStraightRgba) {
    const DecodedImage image = decoded(write_png(GetParam().spec));
    EXPECT_EQ(image.pixels.width, GetParam().spec.width);
    EXPECT_EQ(image.pixels.height, GetParam().spec.height);
    EXPECT_EQ(rgba_of(image), GetParam().rgba);
    EXPECT_FALSE(image.pixels.native.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    ColorTypes, Png8,
    ::testing::Values(
        Rgba8Case{"grey",
                  {.width = 3, .color_type = PNG_COLOR_TYPE_GRAY, .samples = {0, 128, 255}},
                  {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
        Rgba8Case{
            "grey_alpha",
            {.width = 2, .color_type = PNG_COLOR_TYPE_GRAY_ALPHA, .samples = {10, 20, 30, 40}},
            {10, 10, 10, 20, 30, 30, 30, 40}},
        Rgba8Case{"rgb",
                  {.width = 2, .color_type = PNG_COLOR_TYPE_RGB, .samples = {1, 2, 3, 4, 5, 6}},
                  {1, 2, 3, 255, 4, 5, 6, 255}},
        Rgba8Case{
            "rgba",
            {.height = 2, .color_type = PNG_COLOR_TYPE_RGBA, .samples = {1, 2, 3, 4, 5, 6, 7, 8}},
            {1, 2, 3, 4, 5, 6, 7, 8}},
        // Two-bit indices 0, 1, 2, 1; entry 1 is transparent, entry 2 lies past the tRNS list.
        Rgba8Case{"palette_with_transparency",
                  {.width = 4,
                   .color_type = PNG_COLOR_TYPE_PALETTE,
                   .bit_depth = 2,
                   .samples = {0b00011001},
                   .palette = {10, 20, 30, 40, 50, 60, 70, 80, 90},
                   .transparency = {255, 0}},
                  {10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 255, 40, 50, 60, 0}},
        Rgba8Case{"grey_one_bit",
                  {.width = 4,
                   .color_type = PNG_COLOR_TYPE_GRAY,
                   .bit_depth = 1,
                   .samples = {0b10100000}},
                  {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
        Rgba8Case{"grey_transparent_value",
                  {.width = 3,
                   .color_type = PNG_COLOR_TYPE_GRAY,
                   .samples = {0, 128, 255},
                   .transparency = {0, 128}},
                  {0, 0, 0, 255, 128, 128, 128, 0, 255, 255, 255, 255}},
        Rgba8Case{"interlaced_rgb",
                  {.width = 9,
                   .height = 9,
                   .color_type = PNG_COLOR_TYPE_RGB,
                   .interlaced = true,
                   .samples = rgb_pattern(9, 9)},
                  opaque(rgb_pattern(9, 9))}),
    [](const auto& info) { return std::string(info.param.name); });

struct DeepCase {
    const char* name;
    Bytes file;
    std::uint32_t width;
    SampleDepth depth;
    std::vector<float> samples;
    Bytes rgba;
};

class Deep : public Decode, public ::testing::WithParamInterface<DeepCase> {};

TEST_P(Deep, KeepsSamplesWithTheirDepth) {
    const DecodedImage image = decoded(GetParam().file);
    EXPECT_EQ(image.pixels.width, GetParam().width);
    ASSERT_TRUE(image.pixels.native.has_value());
    EXPECT_EQ(image.pixels.native->depth, GetParam().depth);
    // Untagged RGB samples: no inks, no profile, relative colorimetric.
    EXPECT_FALSE(image.pixels.native->cmyk.has_value());
    EXPECT_TRUE(image.pixels.native->icc_profile->empty());
    EXPECT_EQ(image.pixels.native->intent, 1u);
    EXPECT_EQ(samples_of(image), GetParam().samples);
    EXPECT_EQ(rgba_of(image), GetParam().rgba);
}

TiffSpec tiff_deep(std::uint32_t width, int spp, int photometric, int bits, int format,
                   Bytes samples, std::vector<std::uint16_t> extra = {}) {
    return TiffSpec{.width = width,
                    .samples_per_pixel = spp,
                    .bits = bits,
                    .sample_format = format,
                    .photometric = photometric,
                    .extra_samples = std::move(extra),
                    .samples = std::move(samples)};
}

INSTANTIATE_TEST_SUITE_P(
    SixteenBitAndFloat, Deep,
    ::testing::Values(DeepCase{"png_grey16",
                               write_png({.width = 2,
                                          .color_type = PNG_COLOR_TYPE_GRAY,
                                          .bit_depth = 16,
                                          .samples = u16_bytes({0, 65535})}),
                               2,
                               SampleDepth::U16,
                               {0, 0, 0, 1, 1, 1, 1, 1},
                               {0, 0, 0, 255, 255, 255, 255, 255}},
                      DeepCase{"png_grey_alpha16",
                               write_png({.color_type = PNG_COLOR_TYPE_GRAY_ALPHA,
                                          .bit_depth = 16,
                                          .samples = u16_bytes({32768, 1234})}),
                               1,
                               SampleDepth::U16,
                               {32768 * k16, 32768 * k16, 32768 * k16, 1234 * k16},
                               {128, 128, 128, 5}},
                      DeepCase{"png_rgb16",
                               write_png({.color_type = PNG_COLOR_TYPE_RGB,
                                          .bit_depth = 16,
                                          .samples = u16_bytes({65535, 0, 32768})}),
                               1,
                               SampleDepth::U16,
                               {1, 0, 32768 * k16, 1},
                               {255, 0, 128, 255}},
                      DeepCase{"png_rgba16",
                               write_png({.color_type = PNG_COLOR_TYPE_RGBA,
                                          .bit_depth = 16,
                                          .samples = u16_bytes({1234, 65535, 0, 32768})}),
                               1,
                               SampleDepth::U16,
                               {1234 * k16, 1, 0, 32768 * k16},
                               {5, 255, 0, 128}},
                      DeepCase{"png_grey16_transparent_value",
                               write_png({.width = 2,
                                          .color_type = PNG_COLOR_TYPE_GRAY,
                                          .bit_depth = 16,
                                          .samples = u16_bytes({300, 65535}),
                                          .transparency = {0x01, 0x2C}}),
                               2,
                               SampleDepth::U16,
                               {300 * k16, 300 * k16, 300 * k16, 0, 1, 1, 1, 1},
                               {1, 1, 1, 0, 255, 255, 255, 255}},
                      DeepCase{"tiff_rgb16",
                               write_tiff(tiff_deep(1, 3, PHOTOMETRIC_RGB, 16, SAMPLEFORMAT_UINT,
                                                    u16_bytes({65535, 0, 32768}))),
                               1,
                               SampleDepth::U16,
                               {1, 0, 32768 * k16, 1},
                               {255, 0, 128, 255}},
                      DeepCase{"tiff_grey16",
                               write_tiff(tiff_deep(2, 1, PHOTOMETRIC_MINISBLACK, 16,
                                                    SAMPLEFORMAT_UINT, u16_bytes({1234, 65535}))),
                               2,
                               SampleDepth::U16,
                               {1234 * k16, 1234 * k16, 1234 * k16, 1, 1, 1, 1, 1},
                               {5, 5, 5, 255, 255, 255, 255, 255}},
                      DeepCase{"tiff_rgba16",
                               write_tiff(tiff_deep(1, 4, PHOTOMETRIC_RGB, 16, SAMPLEFORMAT_UINT,
                                                    u16_bytes({0, 65535, 1234, 32768}),
                                                    {EXTRASAMPLE_UNASSALPHA})),
                               1,
                               SampleDepth::U16,
                               {0, 1, 1234 * k16, 32768 * k16},
                               {0, 255, 5, 128}},
                      // Values outside 0..1 are kept; only the 8-bit rendering clamps.
                      DeepCase{"tiff_rgb_float",
                               write_tiff(tiff_deep(1, 3, PHOTOMETRIC_RGB, 32, SAMPLEFORMAT_IEEEFP,
                                                    f32_bytes({2.5f, -0.25f, 0.5f}))),
                               1,
                               SampleDepth::F32,
                               {2.5f, -0.25f, 0.5f, 1},
                               {255, 0, 128, 255}},
                      DeepCase{"tiff_rgba_float",
                               write_tiff(tiff_deep(1, 4, PHOTOMETRIC_RGB, 32, SAMPLEFORMAT_IEEEFP,
                                                    f32_bytes({0.2f, 0.4f, 1.75f, 0.5f}),
                                                    {EXTRASAMPLE_UNASSALPHA})),
                               1,
                               SampleDepth::F32,
                               {0.2f, 0.4f, 1.75f, 0.5f},
                               {51, 102, 255, 128}},
                      DeepCase{"tiff_grey_float",
                               write_tiff(tiff_deep(1, 1, PHOTOMETRIC_MINISBLACK, 32,
                                                    SAMPLEFORMAT_IEEEFP, f32_bytes({0.25f}))),
                               1,
                               SampleDepth::F32,
                               {0.25f, 0.25f, 0.25f, 1},
                               {64, 64, 64, 255}},
                      DeepCase{"tiff_float_premultiplied",
                               write_tiff(tiff_deep(1, 4, PHOTOMETRIC_RGB, 32, SAMPLEFORMAT_IEEEFP,
                                                    f32_bytes({0.25f, 0.5f, 0.0f, 0.5f}),
                                                    {EXTRASAMPLE_ASSOCALPHA})),
                               1,
                               SampleDepth::F32,
                               {0.5f, 1.0f, 0.0f, 0.5f},
                               {128, 255, 0, 128}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Decode, SixteenBitExtremesMapToZeroAndOne) {
    // The scale is the float nearest to 1/65535, so the largest value lands on 1.0 exactly.
    EXPECT_EQ(65535.0f * k16, 1.0f);
    const DecodedImage image = decoded(write_png(
        {.color_type = PNG_COLOR_TYPE_RGB, .bit_depth = 16, .samples = u16_bytes({0, 65535, 0})}));
    EXPECT_EQ(samples_of(image), (std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f}));
}

TEST_F(Decode, NonFiniteFloatSamplesAreRefused) {
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        const Bytes file = write_tiff(tiff_deep(2, 3, PHOTOMETRIC_RGB, 32, SAMPLEFORMAT_IEEEFP,
                                                f32_bytes({0, 0, 0, 0, bad, 0})));
        EXPECT_EQ(error_of(decode_image(file)), "Invalid native pixel samples");
    }
}

// --- JPEG -----------------------------------------------------------------------------------

TEST_F(Decode, GreyJpegBecomesOpaqueGrey) {
    Bytes grey;
    for (int i = 0; i < 64; ++i) grey.push_back(static_cast<std::uint8_t>(i * 4));
    const DecodedImage image =
        decoded(write_jpeg({.width = 8, .height = 8, .components = 1, .samples = grey}));
    const Bytes rgba = rgba_of(image);
    ASSERT_EQ(rgba.size(), 256u);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(rgba[i * 4], rgba[i * 4 + 1]);
        EXPECT_EQ(rgba[i * 4], rgba[i * 4 + 2]);
        EXPECT_NEAR(rgba[i * 4], grey[i], 2);
        EXPECT_EQ(rgba[i * 4 + 3], 255);
    }
}

TEST_F(Decode, RgbJpegIsOpaqueAndKeepsItsColours) {
    const Bytes rgb = rgb_pattern(8, 8);
    for (const bool progressive : {false, true}) {
        const DecodedImage image = decoded(
            write_jpeg({.width = 8, .height = 8, .progressive = progressive, .samples = rgb}));
        expect_near_rgba(rgba_of(image), opaque(rgb), 4);
    }
}

TEST_F(Decode, JpegWithThousandsOfScansIsRefused) {
    const Bytes progressive = write_jpeg(
        {.width = 16, .height = 16, .progressive = true, .samples = rgb_pattern(16, 16)});
    // Repeating a scan is only a warning to libjpeg; thousands of them stall the decoder.
    EXPECT_TRUE(decode_image(with_repeated_first_scan(progressive, 1000)).has_value());
    EXPECT_EQ(error_of(decode_image(with_repeated_first_scan(progressive, 1001))),
              "Could not decode image: JPEG: too many progressive scans");
}

TEST_F(Decode, AdobeCmykJpegBecomesRgb) {
    // Adobe files store inverted inks: 255 is no ink.
    const Bytes cmyk = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0};
    const DecodedImage image = decoded(write_jpeg(
        {.width = 4, .components = 4, .samples = cmyk, .icc = fake_icc_profile("RGB ")}));
    expect_near_rgba(rgba_of(image), {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 255},
                     3);
    // The profile described the inks, which are gone.
    EXPECT_TRUE(image.icc_profile.empty());
}

// --- WebP -----------------------------------------------------------------------------------

TEST_F(Decode, LosslessWebpIsExact) {
    const Bytes rgba = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 1, 200, 210, 220, 255};
    const DecodedImage with_alpha = decoded(write_webp(2, 2, rgba, true));
    EXPECT_EQ(rgba_of(with_alpha), rgba);
    const DecodedImage without_alpha = decoded(write_webp(2, 2, rgba, false));
    EXPECT_EQ(rgba_of(without_alpha),
              (Bytes{10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 200, 210, 220, 255}));
}

TEST_F(Decode, LossyWebpKeepsItsAlphaExactly) {
    Bytes rgba = opaque(rgb_pattern(8, 8));
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = static_cast<std::uint8_t>(i * 3 + 1);
    const DecodedImage image = decoded(write_lossy_webp(8, 8, rgba));
    const Bytes out = rgba_of(image);
    ASSERT_EQ(out.size(), rgba.size());
    for (std::size_t i = 3; i < out.size(); i += 4) EXPECT_EQ(out[i], rgba[i]) << i;
}

TEST_F(Decode, AnimatedWebpYieldsItsFirstFrameOnATransparentCanvas) {
    const Bytes red(16, 0), blue(16, 0);
    Bytes first = red, second = blue;
    for (int i = 0; i < 4; ++i) {
        first[i * 4] = 255;
        first[i * 4 + 3] = 255;
        second[i * 4 + 2] = 255;
        second[i * 4 + 3] = 255;
    }
    const DecodedImage image = decoded(write_animated_webp(6, 6, 2, 2, 2, 2, first, second));
    ASSERT_EQ(image.pixels.width, 6u);
    ASSERT_EQ(image.pixels.height, 6u);
    const Bytes rgba = rgba_of(image);
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && x < 4 && y >= 2 && y < 4;
            const std::uint8_t* p = rgba.data() + (y * 6 + x) * 4;
            EXPECT_EQ(Bytes(p, p + 4), inside ? (Bytes{255, 0, 0, 255}) : (Bytes{0, 0, 0, 0}))
                << x << "," << y;
        }
    }
}

// --- GIF ------------------------------------------------------------------------------------

using GifCase = DecodeCase<GifSpec>;

class Gif : public Decode, public ::testing::WithParamInterface<GifCase> {};

TEST_P(Gif, FirstFrameOnTheScreen) {
    const DecodedImage image = decoded(write_gif(GetParam().spec));
    EXPECT_EQ(image.pixels.width, GetParam().width);
    EXPECT_EQ(image.pixels.height, GetParam().height);
    EXPECT_EQ(rgba_of(image), GetParam().rgba);
}

const Bytes kGifPalette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3};

Bytes gif_rows_rgba(int w, int h) {
    Bytes out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int i = (y + x) % 3;
            out.insert(out.end(),
                       {kGifPalette[i * 3], kGifPalette[i * 3 + 1], kGifPalette[i * 3 + 2], 255});
        }
    }
    return out;
}

Bytes gif_rows_indices(int w, int h) {
    Bytes out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) out.push_back(static_cast<std::uint8_t>((y + x) % 3));
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Frames, Gif,
                         ::testing::Values(GifCase{"transparent_index",
                                                   {.screen_width = 4,
                                                    .width = 4,
                                                    .palette = kGifPalette,
                                                    .transparent = 3,
                                                    .indices = {0, 1, 2, 3}},
                                                   4,
                                                   1,
                                                   {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90,
                                                    255, 0, 0, 0, 0}},
                                           GifCase{"interlaced",
                                                   {.screen_width = 3,
                                                    .screen_height = 10,
                                                    .width = 3,
                                                    .height = 10,
                                                    .interlaced = true,
                                                    .palette = kGifPalette,
                                                    .indices = gif_rows_indices(3, 10)},
                                                   3,
                                                   10,
                                                   gif_rows_rgba(3, 10)},
                                           GifCase{"frame_inside_a_larger_screen",
                                                   {.screen_width = 3,
                                                    .screen_height = 2,
                                                    .left = 1,
                                                    .top = 1,
                                                    .width = 2,
                                                    .height = 1,
                                                    .palette = kGifPalette,
                                                    .indices = {1, 2}},
                                                   3,
                                                   2,
                                                   {0, 0, 0, 0, 0,  0,  0,  0,   0,  0,  0,  0,
                                                    0, 0, 0, 0, 40, 50, 60, 255, 70, 80, 90, 255}},
                                           GifCase{"frame_reaching_past_the_screen",
                                                   {.screen_width = 2,
                                                    .screen_height = 1,
                                                    .left = 1,
                                                    .width = 2,
                                                    .height = 1,
                                                    .palette = kGifPalette,
                                                    .indices = {1, 2}},
                                                   2,
                                                   1,
                                                   {0, 0, 0, 0, 40, 50, 60, 255}},
                                           GifCase{"empty_screen_takes_the_frame_size",
                                                   {.screen_width = 0,
                                                    .screen_height = 0,
                                                    .width = 2,
                                                    .height = 1,
                                                    .palette = kGifPalette,
                                                    .indices = {2, 0}},
                                                   2,
                                                   1,
                                                   {70, 80, 90, 255, 10, 20, 30, 255}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- TIFF -----------------------------------------------------------------------------------

struct TiffCase {
    const char* name;
    TiffSpec spec;
    Bytes rgba;
};

class Tiff8 : public Decode, public ::testing::WithParamInterface<TiffCase> {};

TEST_P(Tiff8, BecomesStraightRgba) {
    const DecodedImage image = decoded(write_tiff(GetParam().spec));
    EXPECT_EQ(image.pixels.width, GetParam().spec.width);
    EXPECT_EQ(image.pixels.height, GetParam().spec.height);
    EXPECT_EQ(rgba_of(image), GetParam().rgba);
    EXPECT_FALSE(image.pixels.native.has_value());
}

Bytes planes_of(const Bytes& rgb) {
    Bytes out;
    for (int c = 0; c < 3; ++c) {
        for (std::size_t i = c; i < rgb.size(); i += 3) out.push_back(rgb[i]);
    }
    return out;
}

Bytes with_extra_channels(const Bytes& rgb) {
    Bytes out;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 200, 99});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Tiff8,
    ::testing::Values(
        TiffCase{"rgb",
                 {.width = 3, .height = 2, .samples = rgb_pattern(3, 2)},
                 opaque(rgb_pattern(3, 2))},
        TiffCase{"rgba_straight",
                 {.samples_per_pixel = 4,
                  .extra_samples = {EXTRASAMPLE_UNASSALPHA},
                  .samples = {1, 2, 3, 4}},
                 {1, 2, 3, 4}},
        TiffCase{"rgba_premultiplied",
                 {.samples_per_pixel = 4,
                  .extra_samples = {EXTRASAMPLE_ASSOCALPHA},
                  .samples = {64, 32, 0, 128}},
                 {128, 64, 0, 128}},
        TiffCase{"grey",
                 {.width = 2,
                  .samples_per_pixel = 1,
                  .photometric = PHOTOMETRIC_MINISBLACK,
                  .samples = {0, 200}},
                 {0, 0, 0, 255, 200, 200, 200, 255}},
        TiffCase{"grey_white_is_zero",
                 {.width = 2,
                  .samples_per_pixel = 1,
                  .photometric = PHOTOMETRIC_MINISWHITE,
                  .samples = {0, 200}},
                 {255, 255, 255, 255, 55, 55, 55, 255}},
        TiffCase{"grey_alpha",
                 {.samples_per_pixel = 2,
                  .photometric = PHOTOMETRIC_MINISBLACK,
                  .extra_samples = {EXTRASAMPLE_UNASSALPHA},
                  .samples = {90, 30}},
                 {90, 90, 90, 30}},
        TiffCase{"separate_planes",
                 {.width = 3,
                  .height = 2,
                  .planar = PLANARCONFIG_SEPARATE,
                  .samples = planes_of(rgb_pattern(3, 2))},
                 opaque(rgb_pattern(3, 2))},
        TiffCase{"tiles",
                 {.width = 20, .height = 18, .tile_size = 16, .samples = rgb_pattern(20, 18)},
                 opaque(rgb_pattern(20, 18))},
        TiffCase{"lzw_strips_with_a_short_last_strip",
                 {.width = 4,
                  .height = 5,
                  .compression = COMPRESSION_LZW,
                  .rows_per_strip = 2,
                  .samples = rgb_pattern(4, 5)},
                 opaque(rgb_pattern(4, 5))},
        // Layouts without a sample-keeping reader go through libtiff's RGBA rendering.
        TiffCase{"palette",
                 {.width = 3,
                  .samples_per_pixel = 1,
                  .photometric = PHOTOMETRIC_PALETTE,
                  .palette_rgb = Bytes(3 * 256, 0),
                  .samples = {0, 1, 0}},
                 {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
        TiffCase{"bilevel",
                 {.width = 8,
                  .samples_per_pixel = 1,
                  .bits = 1,
                  .photometric = PHOTOMETRIC_MINISBLACK,
                  .samples = {0b10010000}},
                 {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255,
                  0,   0,   0,   255, 0, 0, 0, 255, 0, 0, 0, 255, 0,   0,   0,   255}}),
    [](const auto& info) { return std::string(info.param.name); });

// Channels beyond alpha would be lost, so the file is refused rather than flattened.
TEST_F(Decode, TiffChannelsBeyondAlphaAreRefused) {
    EXPECT_EQ(error_of(decode_image(write_tiff({.width = 3,
                                               .height = 2,
                                               .samples_per_pixel = 5,
                                               .extra_samples = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED},
                                               .samples = with_extra_channels(rgb_pattern(3, 2))}))),
              "TIFF auxiliary samples are unsupported; original source is unchanged");
}

TEST_F(Decode, TiffPaletteColoursComeFromTheColormap) {
    Bytes palette(3 * 256, 0);
    palette[3] = 200;
    palette[4] = 100;
    palette[5] = 50;
    const DecodedImage image = decoded(write_tiff({.width = 2,
                                                   .samples_per_pixel = 1,
                                                   .photometric = PHOTOMETRIC_PALETTE,
                                                   .palette_rgb = palette,
                                                   .samples = {1, 0}}));
    EXPECT_EQ(rgba_of(image), (Bytes{200, 100, 50, 255, 0, 0, 0, 255}));
}

// --- embedded profiles ----------------------------------------------------------------------

// Colour-managed decoding needs more than this program's budget: see embedded_profile_test.cpp.

// --- budget ---------------------------------------------------------------------------------

// Once decoding ends only the display pixels stay admitted: the input, working and output
// leases are gone, and an RGBA decoder buffer is adopted rather than copied.
TEST_F(Decode, OnlyTheDisplayPixelsStayAdmitted) {
    const Bytes files[] = {
        write_png({.width = 16,
                   .height = 16,
                   .color_type = PNG_COLOR_TYPE_RGBA,
                   .samples = Bytes(16 * 16 * 4, 9)}),
        write_png({.width = 16, .height = 16, .color_type = PNG_COLOR_TYPE_RGB, .samples = Bytes(16 * 16 * 3, 9)}),
        // Native samples become the document's shared lists, which the budget does not track.
        write_png({.width = 16,
                   .height = 16,
                   .color_type = PNG_COLOR_TYPE_RGB,
                   .bit_depth = 16,
                   .samples = Bytes(16 * 16 * 6, 9)}),
    };
    for (const Bytes& file : files) {
        const DecodedImage image = decoded(file);
        EXPECT_EQ(budget_totals(), (BudgetTotals{16 * 16 * 4, 16 * 16 * 4}));
    }
}

struct BudgetCase {
    const char* name;
    Bytes file;
    std::string error;
};

class Budget : public Decode, public ::testing::WithParamInterface<BudgetCase> {};

// The files carry no pixel data for their declared size, so a decode that got as far as the
// pixels would fail with the decoder's text instead.
TEST_P(Budget, DeclaredSizeIsRefusedBeforeDecoding) {
    EXPECT_EQ(error_of(decode_image(GetParam().file)), GetParam().error);
}

Bytes gif_with_screen(std::uint16_t width, std::uint16_t height) {
    Bytes gif = write_gif({.palette = {0, 0, 0, 1, 1, 1}, .indices = {1}});
    gif[6] = static_cast<std::uint8_t>(width);
    gif[7] = static_cast<std::uint8_t>(width >> 8);
    gif[8] = static_cast<std::uint8_t>(height);
    gif[9] = static_cast<std::uint8_t>(height >> 8);
    return gif;
}

// A little-endian TIFF directory for an 8-bit RGB image whose one strip is not in the file.
Bytes tiff_header_only(std::uint32_t width, std::uint32_t height) {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;  // 3 SHORT, 4 LONG
        std::uint32_t value;
    };
    const Entry entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},
                             {259, 3, 1},     {262, 3, 2},      {273, 4, 4096},
                             {277, 3, 3},     {278, 4, height}, {279, 4, width * height * 3}};
    LeWriter w;
    w.text("II*").u8(0).u32(8).u16(static_cast<std::uint16_t>(std::size(entries)));
    for (const Entry& e : entries) {
        w.u16(e.tag).u16(e.type).u32(1);
        if (e.type == 3) {
            w.u16(static_cast<std::uint16_t>(e.value)).u16(0);
        } else {
            w.u32(e.value);
        }
    }
    w.u32(0);
    return w.bytes;
}

Bytes bmp_header_only(std::int32_t width, std::int32_t height) {
    LeWriter w;
    w.text("BM").u32(54).u32(0).u32(54);
    w.u32(40).i32(width).i32(height).u16(1).u16(24).u32(0).u32(0).i32(0).i32(0).u32(0).u32(0);
    return w.bytes;
}

INSTANTIATE_TEST_SUITE_P(
    HeadersOverTheBudget, Budget,
    ::testing::Values(
        // 5000 × 5000 × 4 bytes = 95.4 MiB, rounded up.
        BudgetCase{
            "png_rgba",
            with_png_size(write_png({.color_type = PNG_COLOR_TYPE_RGBA, .samples = {1, 2, 3, 4}}),
                          5000, 5000),
            budget_text(96)},
        // The decoder's own output is charged: 16-bit RGBA is 8 bytes per pixel.
        BudgetCase{"png_rgba16",
                   with_png_size(write_png({.color_type = PNG_COLOR_TYPE_RGBA,
                                            .bit_depth = 16,
                                            .samples = Bytes(8, 1)}),
                                 3000, 3000),
                   budget_text(69)},
        BudgetCase{"jpeg_rgb", with_jpeg_size(write_jpeg({.samples = {1, 2, 3}}), 5000, 5000),
                   budget_text(72)},
        // Progressive files also need their whole-image coefficients: 27 + 54 MB.
        BudgetCase{
            "jpeg_progressive",
            with_jpeg_size(write_jpeg({.progressive = true, .samples = {1, 2, 3}}), 3000, 3000),
            budget_text(78)},
        BudgetCase{"gif_screen", gif_with_screen(5000, 5000), budget_text(96)},
        BudgetCase{"webp_rgba",
                   with_webp_size(write_webp(1, 1, Bytes{1, 2, 3, 4}, true), 5000, 5000),
                   budget_text(96)},
        BudgetCase{"tiff_rgb", tiff_header_only(5000, 5000), budget_text(72)},
        BudgetCase{"bmp_rgb", bmp_header_only(5000, 5000), budget_text(72)},
        // Within the whole budget, but not beside the input and the working reserve.
        BudgetCase{
            "png_beside_the_working_reserve",
            with_png_size(write_png({.color_type = PNG_COLOR_TYPE_RGBA, .samples = {1, 2, 3, 4}}),
                          4000, 3500),
            free_memory_text(54)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Decode, InputLargerThanTheBudgetIsRefusedFirst) {
    Bytes huge(65 * kMiB, 0);
    std::memcpy(huge.data(), "\x89PNG\r\n\x1a\n", 8);
    EXPECT_EQ(error_of(decode_image(huge)), budget_text(65));
}

TEST_F(Decode, SizesWithinTheBudgetReachTheDecoder) {
    // The same 3000 × 3000 header as the progressive case, baseline: admitted, then the missing
    // scan data fails the decode.
    const Bytes file = with_jpeg_size(write_jpeg({.samples = {1, 2, 3}}), 3000, 3000);
    const std::string error = error_of(decode_image(file));
    EXPECT_EQ(error.rfind("Could not decode image: JPEG: ", 0), 0u) << error;
}

TEST_F(Decode, ZeroAndOverflowingSizesAreRefusedWithTheDimensionTexts) {
    EXPECT_EQ(error_of(decode_image(bmp_header_only(0, 5))), "Pixel dimensions must be positive");
    EXPECT_EQ(error_of(decode_image(bmp_header_only(5, 0))), "Pixel dimensions must be positive");
    EXPECT_EQ(error_of(decode_image(
                  with_png_size(write_png({.color_type = PNG_COLOR_TYPE_GRAY, .samples = {1}}),
                                0x7FFFFFFF, 0x7FFFFFFF))),
              "Pixel dimensions overflow addressable memory");
}

// --- truncated and corrupt files ------------------------------------------------------------

struct BrokenCase {
    const char* name;
    Bytes file;
    std::size_t keep;  // bytes kept
    std::string error;
};

class Truncated : public Decode, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(Truncated, FailsCleanly) {
    const Bytes& file = GetParam().file;
    ASSERT_LE(GetParam().keep, file.size());
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(GetParam().keep));
    EXPECT_EQ(error_of(decode_image(cut)), GetParam().error);
}

const Bytes kPng8x8 = write_png(
    {.width = 8, .height = 8, .color_type = PNG_COLOR_TYPE_RGB, .samples = rgb_pattern(8, 8)});
const Bytes kJpeg16x16 = write_jpeg({.width = 16, .height = 16, .samples = rgb_pattern(16, 16)});
const Bytes kGif8x8 = write_gif({.screen_width = 8,
                                 .screen_height = 8,
                                 .width = 8,
                                 .height = 8,
                                 .palette = kGifPalette,
                                 .indices = gif_rows_indices(8, 8)});
const Bytes kWebp8x8 = write_webp(8, 8, opaque(rgb_pattern(8, 8)), false);
const Bytes kTiff8x8 = write_tiff({.width = 8, .height = 8, .samples = rgb_pattern(8, 8)});

// LZW strips start right after the 8-byte header; scrambling them breaks the code stream.
Bytes corrupt_lzw_tiff() {
    Bytes file = write_tiff(
        {.width = 8, .height = 8, .compression = COMPRESSION_LZW, .samples = rgb_pattern(8, 8)});
    for (std::size_t i = 8; i < 24; ++i) file[i] = 0xFF;
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Truncated,
    ::testing::Values(
        BrokenCase{"png_inside_its_header", kPng8x8, 20, "PNG: unexpected end of file"},
        BrokenCase{"png_inside_its_pixels", kPng8x8, kPng8x8.size() - 30,
                   "Could not decode image: PNG: unexpected end of file"},
        BrokenCase{"jpeg_inside_its_header", kJpeg16x16, 100,
                   "JPEG: JPEG datastream contains no image"},
        BrokenCase{
            "jpeg_inside_its_pixels", kJpeg16x16, kJpeg16x16.size() - 200,
            "Could not decode image: JPEG: Corrupt JPEG data: premature end of data segment"},
        BrokenCase{"gif_inside_its_header", kGif8x8, 20, "GIF: No screen descriptor detected"},
        BrokenCase{"gif_inside_its_pixels", kGif8x8, kGif8x8.size() - 10,
                   "Could not decode image: GIF: Failed to read from given file"},
        BrokenCase{"webp_inside_its_header", kWebp8x8, 14, "WebP: file ends inside its header"},
        BrokenCase{"webp_inside_its_pixels", kWebp8x8, kWebp8x8.size() - 10,
                   "Could not decode image: WebP: not enough data"},
        BrokenCase{"tiff_inside_its_directory", kTiff8x8, kTiff8x8.size() - 20,
                   "TIFF: Can not read TIFF directory"},
        // RGB TIFF is read by the tagged reader, whose refusals are final and unprefixed.
        BrokenCase{"tiff_corrupt_compressed_pixels", corrupt_lzw_tiff(), corrupt_lzw_tiff().size(),
                   "TIFF: Using code not yet in table"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every prefix and every single corrupted byte of small files of each format: a result or a
// clean error, never a crash, and the budget back where it was.
TEST_F(Decode, DamagedFilesNeverCrash) {
    const Bytes rgba = opaque(rgb_pattern(8, 8));
    const Bytes files[] = {
        kPng8x8,
        write_png({.width = 9,
                   .height = 9,
                   .color_type = PNG_COLOR_TYPE_RGBA,
                   .bit_depth = 16,
                   .interlaced = true,
                   .samples = Bytes(9 * 9 * 8, 77)}),
        kJpeg16x16,
        write_jpeg(
            {.width = 16, .height = 16, .progressive = true, .samples = rgb_pattern(16, 16)}),
        write_jpeg({.width = 4, .components = 4, .samples = Bytes(16, 100)}),
        kGif8x8,
        write_gif({.screen_width = 3,
                   .screen_height = 10,
                   .width = 3,
                   .height = 10,
                   .interlaced = true,
                   .palette = kGifPalette,
                   .indices = gif_rows_indices(3, 10)}),
        kWebp8x8,
        write_webp(8, 8, rgba, true),
        write_animated_webp(6, 6, 2, 2, 2, 2, Bytes(16, 200), Bytes(16, 100)),
        kTiff8x8,
        write_tiff({.width = 20,
                    .height = 18,
                    .compression = COMPRESSION_LZW,
                    .tile_size = 16,
                    .samples = rgb_pattern(20, 18)}),
        write_tiff(tiff_deep(2, 3, PHOTOMETRIC_RGB, 32, SAMPLEFORMAT_IEEEFP, Bytes(24, 0))),
        write_tiff({.width = 3,
                    .height = 2,
                    .planar = PLANARCONFIG_SEPARATE,
                    .compression = COMPRESSION_ADOBE_DEFLATE,
                    .samples = planes_of(rgb_pattern(3, 2))}),
        write_tiff({.width = 3,
                    .samples_per_pixel = 1,
                    .photometric = PHOTOMETRIC_PALETTE,
                    .palette_rgb = Bytes(3 * 256, 5),
                    .samples = {0, 1, 2}}),
    };
    for (const Bytes& file : files) {
        SCOPED_TRACE(static_cast<int>(*formats::guess_format(file)));
        ASSERT_TRUE(decode_image(file).has_value()) << error_of(decode_image(file));
        for (std::size_t keep = 0; keep < file.size(); ++keep) {
            const auto result = decode_image(std::span(file).first(keep));
            EXPECT_TRUE(result || !result.error().empty());
        }
        Bytes damaged = file;
        for (std::size_t i = 0; i < damaged.size(); ++i) {
            for (const std::uint8_t mask : {0xFF, 0x80, 0x01}) {
                damaged[i] ^= mask;
                const auto result = decode_image(damaged);
                EXPECT_TRUE(result || !result.error().empty());
                damaged[i] ^= mask;
            }
        }
        EXPECT_EQ(budget_totals(), BudgetTotals{});
    }
}

}  // namespace
}  // namespace tsr::testing
