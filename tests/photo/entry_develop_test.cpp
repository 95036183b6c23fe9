// The develop requests of an open photo: which pixels go in, the settings they run with and
// what the budget is left holding.
#include "photo/entry_develop.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "formats/raw_fixtures.h"
#include "photo/raw_photo.h"
#include "resources/pixel_budget.h"

namespace tsr::photo {
namespace {

using testing::gradient_raw;

// The photo tests share one fixed budget, configured in raw_photo_test.cpp.

PhotoEntry raster_entry(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 7);
    return entry_from_decoded("pic.jpg", *RgbaImage::from_raw(w, h, std::move(bytes)));
}

DevelopSource full_source_of(const PhotoEntry& entry) {
    DevelopSource source;
    source.rgb16 = *entry.raw->pixels;
    source.width = entry.raw->width;
    source.height = entry.raw->height;
    return source;
}

// Settings hold exposure relative to the camera's baseline; a raster photo has no baseline.
TEST(EntryDevelop, RawExposureAddsTheBaseline) {
    RawImage raw = gradient_raw(24, 16);
    raw.metadata.baseline_exposure = 0.25f;
    auto entry = raw_photo::entry_from_raw_detached("cam.dng", std::move(raw));
    ASSERT_TRUE(entry.has_value()) << entry.error();
    entry->develop.exposure = 0.5f;

    const JobControl job = JobControl::create();
    auto full = develop_entry_full_float(*entry, job);
    ASSERT_TRUE(full.has_value()) << full.error();
    DevelopParams expected = entry->develop;
    expected.exposure = 0.75f;
    auto direct = develop_rgba_f32(full_source_of(*entry), expected, job);
    ASSERT_TRUE(direct.has_value()) << direct.error();
    EXPECT_EQ(full->pixels.samples, direct->samples);
    EXPECT_EQ(full->lease.admitted(), full->pixels.samples.size() * 4);

    auto eight = develop_entry_full(*entry, job);
    ASSERT_TRUE(eight.has_value()) << eight.error();
    auto direct8 = develop_rgba8(full_source_of(*entry), expected, {});
    ASSERT_TRUE(direct8.has_value());
    EXPECT_EQ(eight->pixels.samples, direct8->samples);

    PhotoEntry picture = raster_entry(8, 6);
    picture.develop.exposure = 0.5f;
    auto developed = develop_entry_full(picture, job);
    ASSERT_TRUE(developed.has_value()) << developed.error();
    DevelopSource source;
    source.rgba8 = picture.source->bytes;
    source.width = 8;
    source.height = 6;
    EXPECT_EQ(developed->pixels.samples, develop_rgba8(source, picture.develop, {})->samples);
}

TEST(EntryDevelop, FloatSamplesAreTheStagesUnrounded) {
    auto entry = raw_photo::entry_from_raw_detached("cam.dng", gradient_raw(10, 10));
    ASSERT_TRUE(entry.has_value());
    const JobControl job = JobControl::create();
    auto f = develop_entry_full_float(*entry, job);
    auto b = develop_entry_full(*entry, job);
    ASSERT_TRUE(f && b);
    ASSERT_EQ(f->pixels.samples.size(), b->pixels.samples.size());
    bool fractional = false;
    for (std::size_t i = 0; i < f->pixels.samples.size(); ++i) {
        const float v = f->pixels.samples[i];
        ASSERT_TRUE(v >= 0 && v <= 1) << i;
        EXPECT_NEAR(v * 255, b->pixels.samples[i], 0.5 + 1e-3) << i;
        fractional = fractional || v * 255 != std::round(v * 255);
    }
    EXPECT_TRUE(fractional);
}

TEST(EntryDevelop, RotationAndCropShapeTheOutput) {
    PhotoEntry entry = raster_entry(40, 20);
    entry.develop.rotate = 90;
    entry.develop.crop = std::array<float, 4>{0.25f, 0.0f, 0.75f, 1.0f};
    auto developed = develop_entry_full(entry, JobControl::create());
    ASSERT_TRUE(developed.has_value()) << developed.error();
    EXPECT_EQ(developed->pixels.width, 10u);
    EXPECT_EQ(developed->pixels.height, 40u);
}

TEST(EntryDevelop, PreviewSizes) {
    PhotoEntry entry = raster_entry(300, 200);  // the preview is the image itself below 1600
    struct Case {
        std::uint32_t n;
        std::uint32_t w, h;
    };
    for (const Case c : {Case{0, 1, 1}, Case{150, 150, 100}, Case{4000, 300, 200}}) {
        SCOPED_TRACE(c.n);
        auto r = render_entry_at_size(entry, c.n);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(r->pixels.width, c.w);
        EXPECT_EQ(r->pixels.height, c.h);
    }
    auto raw = raw_photo::entry_from_raw_detached("cam.dng", gradient_raw(64, 32));
    ASSERT_TRUE(raw.has_value());
    auto reduced = render_entry_at_size(*raw, 16);
    ASSERT_TRUE(reduced.has_value()) << reduced.error();
    EXPECT_EQ(reduced->pixels.width, 16u);
    EXPECT_EQ(reduced->pixels.height, 8u);
    auto preview = develop_entry_preview(*raw);
    ASSERT_TRUE(preview.has_value()) << preview.error();
    EXPECT_EQ(preview->pixels.width, raw->linear_preview->width);
}

TEST(EntryDevelop, CancelledFullDevelopsLeaveNothingCharged) {
    auto entry = raw_photo::entry_from_raw_detached("cam.dng", gradient_raw(32, 32));
    ASSERT_TRUE(entry.has_value());
    const std::uint64_t before = PixelBudget::global()->snapshot().reserved;
    const JobControl job = JobControl::create();
    job.cancel_flag().store(true);
    auto f = develop_entry_full_float(*entry, job);
    ASSERT_FALSE(f.has_value());
    auto b = develop_entry_full(*entry, job);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(PixelBudget::global()->snapshot().reserved, before);
}

}  // namespace
}  // namespace tsr::photo
