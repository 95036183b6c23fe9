#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "deep_color/profiles.h"
#include "export/export.h"
#include "formats/decode_image.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"
#include "support/temp_dir.h"

namespace tsr::export_ {
namespace {

constexpr const char* kNotPositive = "Output PPI must be positive and finite";
constexpr const char* kNotRepresentable = "The requested PPI cannot be represented by this export format";
constexpr const char* kNotTiff = "The requested PPI cannot be represented by TIFF resolution tags";

TEST(OutputPpi, ChecksByFormat) {
    struct Case {
        ExportFormat format;
        double ppi;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {ExportFormat::Jpeg, 0.00001, kNotRepresentable}, {ExportFormat::Jpeg, 70000, kNotRepresentable},
        {ExportFormat::Jpeg, 65535.4, ""},                {ExportFormat::Tiff, 70000, ""},
        {ExportFormat::Tiff, 0.00004, kNotTiff},           {ExportFormat::Tiff, 429496.73, kNotTiff},
        {ExportFormat::Png, 300, ""},                      {ExportFormat::Png, 0.01, kNotRepresentable},
        {ExportFormat::Png, 1.1e8, kNotRepresentable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ppi);
        const auto got = check_output_ppi(c.format, c.ppi);
        if (*c.message == '\0') {
            EXPECT_TRUE(got) << got.error();
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), c.message);
        }
    }
    for (auto format : {ExportFormat::Png, ExportFormat::Jpeg, ExportFormat::Tiff}) {
        for (double bad : {std::nan(""), 0.0, -72.0, double(INFINITY)}) {
            const auto got = check_output_ppi(format, bad);
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), kNotPositive);
        }
    }
}

TEST(OutputPpi, ChecksByEncodingCode) {
    struct Case {
        double ppi;
        std::uint8_t code;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {72, 0, ""},          {72, 1, ""},           {72, 2, ""},
        {0.00001, 0, kNotRepresentable},              {65535.4, 1, ""},
        {65535.5, 1, kNotRepresentable},              {429496.7295, 2, ""},
        {429496.73, 2, kNotTiff},                     {72, 3, kNotRepresentable},
        {-1, 0, kNotPositive}, {-1, 2, kNotPositive}, {-1, 9, kNotPositive},
        {std::nan(""), 1, kNotPositive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ppi << " code " << int(c.code));
        const auto got = check_output_ppi(c.ppi, c.code);
        if (*c.message == '\0') {
            EXPECT_TRUE(got) << got.error();
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), c.message);
        }
    }
}

TEST(OutputPpi, NoteShowsThePpiAsStored) {
    EXPECT_EQ(ppi_note(ExportFormat::Png, 1200, 800, 300), "1200 × 800 px · 299.9994 PPI recorded");
    EXPECT_EQ(ppi_note(ExportFormat::Png, 1, 2, 72), "1 × 2 px · 72.009 PPI recorded");
    EXPECT_EQ(ppi_note(ExportFormat::Jpeg, 10, 10, 300), "10 × 10 px · 300 PPI recorded");
    EXPECT_EQ(ppi_note(ExportFormat::Jpeg, 10, 10, 299.6), "10 × 10 px · 300 PPI recorded");
    EXPECT_EQ(ppi_note(ExportFormat::Tiff, 10, 10, 300), "10 × 10 px · 300 PPI recorded");
    EXPECT_EQ(ppi_note(ExportFormat::Tiff, 10, 10, 72.123456), "10 × 10 px · 72.1235 PPI recorded");
    EXPECT_EQ(ppi_note(ExportFormat::Tiff, 10, 10, 1e9 / 10000 * 4), "10 × 10 px · 400000 PPI recorded");
}

resources::LeasedOutput new_output() {
    auto output = resources::LeasedOutput::with_capacity(0);
    EXPECT_TRUE(output);
    return std::move(*output);
}

std::vector<std::uint8_t> bytes_of(const resources::LeasedOutput& output) {
    return {output.samples().begin(), output.samples().end()};
}

using testing::srgb_profile;

// Samples of a small image with every channel varying, alpha included.
template <class T>
std::vector<T> gradient(std::uint32_t w, std::uint32_t h, double top) {
    std::vector<T> out;
    for (std::uint32_t i = 0; i < w * h * 4; ++i) {
        const double v = std::fmod(i * 37.0 + 11.0, top + 1.0);
        out.push_back(static_cast<T>(std::is_floating_point_v<T> ? v / top : v));
    }
    return out;
}

std::optional<std::pair<std::uint32_t, std::uint8_t>> png_phys(const std::vector<std::uint8_t>& png) {
    for (std::size_t i = 8; i + 12 <= png.size();) {
        const std::uint32_t length = (png[i] << 24) | (png[i + 1] << 16) | (png[i + 2] << 8) | png[i + 3];
        if (std::memcmp(&png[i + 4], "pHYs", 4) == 0) {
            const std::uint8_t* d = &png[i + 8];
            const std::uint32_t x = (d[0] << 24) | (d[1] << 16) | (d[2] << 8) | d[3];
            const std::uint32_t y = (d[4] << 24) | (d[5] << 16) | (d[6] << 8) | d[7];
            if (x != y) return std::nullopt;
            return std::pair{x, d[8]};
        }
        i += 12 + length;
    }
    return std::nullopt;
}

TEST(PngDensity, EightBitRoundTripWithPhysAndProfile) {
    const auto samples = gradient<std::uint8_t>(7, 5, 255);
    const auto profile = srgb_profile();
    auto output = new_output();
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(encode_png_density({7, 5, std::span<const std::uint8_t>(samples)}, output, profile, cancel, 300));
    const auto png = bytes_of(output);
    EXPECT_EQ(png_phys(png), (std::pair<std::uint32_t, std::uint8_t>{11811, 1}));

    const auto decoded = formats::decode_image(png);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->pixels.width, 7u);
    EXPECT_EQ(decoded->pixels.height, 5u);
    const auto rgba = decoded->pixels.rgba.bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.end()), samples);
    EXPECT_EQ(decoded->icc_profile, profile);
}

TEST(PngDensity, SixteenBitSamplesAreBigEndian) {
    auto samples = gradient<std::uint16_t>(3, 4, 65535);
    samples[0] = 0x1234;
    auto output = new_output();
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(encode_png_density({3, 4, std::span<const std::uint16_t>(samples)}, output, {}, cancel, 72));
    const auto decoded = formats::decode_image(bytes_of(output));
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_TRUE(decoded->pixels.native);
    EXPECT_EQ(decoded->pixels.native->depth, SampleDepth::U16);
    const auto& got = *decoded->pixels.native->samples;
    ASSERT_EQ(got.size(), samples.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(float_to_u16(got[i]), samples[i]) << i;
    EXPECT_TRUE(decoded->icc_profile.empty());
}

TEST(PngDensity, Refusals) {
    const std::vector<float> floats(16, 0.5f);
    const std::vector<std::uint8_t> bytes(16, 9);
    std::atomic<bool> clear{false};
    std::atomic<bool> set{true};
    struct Case {
        ExportImage image;
        const std::atomic<bool>* cancel;
        double ppi;
        const char* message;
    };
    const Case cases[] = {
        {{2, 2, std::span<const float>(floats)}, &clear, 300,
         "PNG density encoding requires retained 8/16-bit RGBA samples"},
        {{2, 2, std::span<const std::uint8_t>(bytes)}, &set, 300, "Photo opening cancelled."},
        {{2, 2, std::span<const std::uint8_t>(bytes)}, &set, -1, kNotPositive},
        {{2, 2, std::span<const std::uint8_t>(bytes)}, &clear, 0.01, kNotRepresentable},
    };
    for (const auto& c : cases) {
        auto output = new_output();
        const auto got = encode_png_density(c.image, output, {}, *c.cancel, c.ppi);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.message);
    }
}

struct TiffTags {
    float x_resolution = 0;
    float y_resolution = 0;
    std::uint16_t unit = 0;
    std::uint16_t extra = 0;
    std::uint16_t bits = 0;
    std::uint16_t sample_format = 0;
};

// Read back with libtiff, independently of the project's decoder.
TiffTags read_tiff_tags(const std::vector<std::uint8_t>& bytes) {
    const test_support::TempDir dir("tsr-export-tags");
    const std::string path = (dir / "export-tags.tif").string();
    test_support::write_file(path, bytes);
    TiffTags tags;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr);
    if (tif == nullptr) return tags;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &tags.x_resolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &tags.y_resolution);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &tags.unit);
    std::uint16_t count = 0;
    std::uint16_t* extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &extra) && count == 1) tags.extra = extra[0];
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &tags.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &tags.sample_format);
    TIFFClose(tif);
    return tags;
}

TEST(TiffWriter, EightBitWithResolutionRoundTrip) {
    const auto samples = gradient<std::uint8_t>(5, 3, 255);
    const auto profile = srgb_profile();
    auto output = new_output();
    ASSERT_TRUE(encode_tiff({5, 3, std::span<const std::uint8_t>(samples)}, output, profile, 70000.0));
    const auto bytes = bytes_of(output);
    const auto decoded = formats::decode_image(bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    const auto rgba = decoded->pixels.rgba.bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.end()), samples);
    EXPECT_EQ(decoded->icc_profile, profile);

    const auto tags = read_tiff_tags(bytes);
    EXPECT_EQ(tags.x_resolution, 70000.0f);
    EXPECT_EQ(tags.y_resolution, 70000.0f);
    EXPECT_EQ(tags.unit, RESUNIT_INCH);
    EXPECT_EQ(tags.extra, EXTRASAMPLE_UNASSALPHA);
    EXPECT_EQ(tags.bits, 8);
}

TEST(TiffWriter, NativeSamplesRoundTripWithoutResolution) {
    const auto wide = gradient<std::uint16_t>(4, 3, 65535);
    const auto floats = gradient<float>(4, 3, 1000);
    struct Case {
        ExportImage image;
        std::uint16_t bits;
        std::uint16_t sample_format;
        SampleDepth depth;
    };
    const Case cases[] = {
        {{4, 3, std::span<const std::uint16_t>(wide)}, 16, SAMPLEFORMAT_UINT, SampleDepth::U16},
        {{4, 3, std::span<const float>(floats)}, 32, SAMPLEFORMAT_IEEEFP, SampleDepth::F32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        auto output = new_output();
        ASSERT_TRUE(encode_native_tiff(c.image, output, {}));
        const auto bytes = bytes_of(output);
        const auto tags = read_tiff_tags(bytes);
        EXPECT_EQ(tags.bits, c.bits);
        EXPECT_EQ(tags.sample_format, c.sample_format);
        EXPECT_EQ(tags.x_resolution, 0.0f);  // no resolution recorded

        const auto decoded = formats::decode_image(bytes);
        ASSERT_TRUE(decoded) << decoded.error();
        ASSERT_TRUE(decoded->pixels.native);
        EXPECT_EQ(decoded->pixels.native->depth, c.depth);
        const auto& got = *decoded->pixels.native->samples;
        if (c.bits == 16) {
            ASSERT_EQ(got.size(), wide.size());
            for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(float_to_u16(got[i]), wide[i]) << i;
        } else {
            EXPECT_EQ(got, floats);
        }
    }
}

TEST(TiffWriter, Refusals) {
    const std::vector<std::uint8_t> bytes(16, 1);
    auto output = new_output();
    const auto eight = encode_native_tiff({2, 2, std::span<const std::uint8_t>(bytes)}, output, {});
    ASSERT_FALSE(eight);
    EXPECT_EQ(eight.error(), "Native RGB TIFF needs retained float or 16-bit samples");
    const auto ppi = encode_tiff({2, 2, std::span<const std::uint8_t>(bytes)}, output, {}, 0.00001);
    ASSERT_FALSE(ppi);
    EXPECT_EQ(ppi.error(), kNotTiff);
    EXPECT_EQ(output.size(), 0u);
}

}  // namespace
}  // namespace tsr::export_

namespace tsr::export_ {
namespace {

// Every writer meets a refused output growth halfway and returns the budget's message; the
// libpng and libjpeg error paths must unwind cleanly.
TEST(Writers, OutputRefusedByTheBudget) {
    PixelBudget::Options options;
    options.budget_bytes = 2048;
    options.check_available = false;
    const auto small = PixelBudget::create(std::move(options));
    const auto refusal = MemoryLease::acquire(small, 1 << 20);
    ASSERT_FALSE(refusal);

    std::vector<std::uint8_t> noise(64 * 64 * 4);
    std::uint32_t state = 12345;
    for (auto& v : noise) v = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    const ExportImage image{64, 64, std::span<const std::uint8_t>(noise)};
    std::atomic<bool> cancel{false};
    using Writer = std::function<std::expected<void, std::string>(resources::LeasedOutput&)>;
    const std::pair<const char*, Writer> writers[] = {
        {"png", [&](auto& out) { return encode_png_density(image, out, {}, cancel, 96); }},
        {"jpeg", [&](auto& out) { return encode_jpeg(image, out, std::nullopt); }},
        {"tiff", [&](auto& out) { return encode_tiff(image, out, {}, std::nullopt); }},
    };
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        auto output = resources::LeasedOutput::with_capacity(0, small);
        ASSERT_TRUE(output);
        const auto got = write(*output);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), refusal.error());
    }
}

}  // namespace
}  // namespace tsr::export_
