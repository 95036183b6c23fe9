#include "deep_color/tiff.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>

#include "deep_color/color_pixels.h"
#include "support/temp_dir.h"

namespace tsr::tiff {
namespace {

TEST(CmykTiff, RefusalsAndFloatInks) {
    auto plain = deep_color::raster_from_rgba(1, 1, {1, 2, 3, 255});
    ASSERT_TRUE(plain);
    EXPECT_EQ(encode_cmyk_tiff(*plain, false, 0).error(), "TIFF needs native CMYK pixels");
    auto rgb = deep_color::from_float_rgba(1, 1, deep_color::SampleDepth::F32, *deep_color::FloatStorage::from_vec({0, 0, 0, 1}));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(encode_cmyk_tiff(*rgb, false, 0).error(), "TIFF needs retained CMYK ink samples");

    const std::vector<float> inks = {0.123456f, 1.5f, -0.25f, 0.5f, 0.75f};
    auto cmyk = deep_color::from_cmyka(1, 1, deep_color::SampleDepth::F32, *deep_color::FloatStorage::from_vec(inks), {}, 1);
    ASSERT_TRUE(cmyk) << cmyk.error();
    for (double ppi : {0.0, -3.0, 429496.8, std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(encode_cmyk_tiff(*cmyk, true, ppi).error(), "The requested PPI cannot be represented by TIFF resolution tags");
    }
    auto bytes = encode_cmyk_tiff(*cmyk, false, 0);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ((std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + 4)), (std::vector<std::uint8_t>{0x49, 0x49, 42, 0}));
    const test_support::TempDir dir("tsr-deep-cmyk");
    const std::string path = (dir / "deep-cmyk.tif").string();
    test_support::write_file(path, *bytes);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint16_t format = 0, count = 0, unit = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &extra);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    EXPECT_EQ(format, SAMPLEFORMAT_IEEEFP);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(extra[0], EXTRASAMPLE_UNASSALPHA);
    EXPECT_EQ(unit, RESUNIT_NONE);
    std::vector<float> row(5);
    ASSERT_EQ(TIFFReadScanline(tif, row.data(), 0, 0), 1);
    TIFFClose(tif);
    EXPECT_EQ(row, inks);  // floats unchanged, out-of-range values included
}

}  // namespace
}  // namespace tsr::tiff
