// An open photo becomes a one-layer document: 8-bit for ordinary photos, float for camera RAW.
#include "import/photo_document.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "deep_color/color_pixels.h"
#include "formats/raw_fixtures.h"
#include "photo/raw_photo.h"

namespace tsr::import {
namespace {

using testing::gradient_raw;

PhotoEntry raw_entry(std::uint32_t w, std::uint32_t h) {
    auto entry = raw_photo::entry_from_raw_detached("cam.dng", gradient_raw(w, h));
    EXPECT_TRUE(entry.has_value());
    return entry ? *entry : PhotoEntry{};
}

TEST(PhotoDocument, RawKeepsFloatSamplesAndAddsTheNotice) {
    PhotoEntry entry = raw_entry(30, 20);
    entry.warnings = {"This RAW file does not include complete camera metadata."};
    entry.develop.rotate = 90;
    auto doc = open_photo_as_document(entry, JobControl::create());
    ASSERT_TRUE(doc.has_value()) << doc.error();
    EXPECT_EQ(doc->name, "cam.dng");
    EXPECT_EQ(doc->width, 20);
    EXPECT_EQ(doc->height, 30);
    EXPECT_EQ(doc->dpi, 72);
    EXPECT_EQ(doc->color, (DocumentColor{ColorModel::Rgb, SampleDepth::F32, {}, 1}));
    ASSERT_EQ(doc->import_notes.size(), 2u);
    EXPECT_EQ(doc->import_notes[0], entry.warnings[0]);
    EXPECT_EQ(doc->import_notes[1], kRawDocumentNotice);
    ASSERT_EQ(doc->layers.size(), 1u);
    const Layer& layer = doc->layers[0];
    EXPECT_EQ(layer.name, "cam.dng");
    ASSERT_TRUE(layer.is_raster());
    const Pixels& px = layer.kind.raster()->pixels;
    ASSERT_EQ(px.width, 20u);
    ASSERT_EQ(px.height, 30u);
    ASSERT_TRUE(px.native.has_value());
    EXPECT_EQ(px.native->depth, SampleDepth::F32);
    EXPECT_TRUE(px.native->icc_profile->empty());
    const std::vector<float>& samples = *px.native->samples;
    ASSERT_EQ(samples.size(), std::size_t{20} * 30 * 4);
    const auto bytes = px.rgba.bytes();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(bytes[i], deep_color::float_to_byte(samples[i])) << i;
    }
    EXPECT_TRUE(doc->validate().has_value());
}

TEST(PhotoDocument, OrdinaryPhotoIsEightBitWithoutNotice) {
    std::vector<std::uint8_t> rgba(std::size_t{6} * 4 * 4, 200);
    PhotoEntry entry = photo::entry_from_decoded("pic.jpg", *RgbaImage::from_raw(6, 4, rgba));
    auto doc = open_photo_as_document(entry, JobControl::create());
    ASSERT_TRUE(doc.has_value()) << doc.error();
    EXPECT_EQ(doc->color, (DocumentColor{ColorModel::Rgb, SampleDepth::U8, {}, 0}));
    EXPECT_TRUE(doc->import_notes.empty());
    ASSERT_EQ(doc->layers.size(), 1u);
    const Pixels& px = doc->layers[0].kind.raster()->pixels;
    EXPECT_FALSE(px.native.has_value());
    EXPECT_EQ(px.width, 6u);
    EXPECT_EQ(px.height, 4u);
}

TEST(PhotoDocument, CancelledBeforeStartingGivesNoDocument) {
    const JobControl job = JobControl::create();
    job.cancel_flag().store(true);
    for (const PhotoEntry& entry : {raw_entry(8, 8), photo::entry_from_decoded(
                                                         "p.png", *RgbaImage::from_raw(2, 2, std::vector<std::uint8_t>(16, 9)))}) {
        auto doc = open_photo_as_document(entry, job);
        ASSERT_FALSE(doc.has_value());
        EXPECT_EQ(doc.error(), kPhotoOpeningCancelled);
    }
}

}  // namespace
}  // namespace tsr::import
