#include "photo/raw_photo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "formats/raw_fixtures.h"
#include "formats/decode_image.h"
#include "photo/develop.h"
#include "photo/photo_export.h"
#include "photo/settings_file.h"
#include "resources/pixel_budget.h"
#include "support/temp_dir.h"

namespace tsr {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = 1'048'576;

const bool kBudgetConfigured = [] {
    PixelBudget::Options options;
    options.budget_bytes = 512 * kMiB;
    options.check_available = false;
    options.wait_limit = std::chrono::milliseconds(200);
    return PixelBudget::configure_global(std::move(options));
}();

std::uint64_t reserved() { return PixelBudget::global()->snapshot().reserved; }

RawImage uniform_raw(std::uint32_t w, std::uint32_t h, std::uint16_t v) {
    RawImage raw;
    raw.width = w;
    raw.height = h;
    raw.pixels = std::make_shared<const std::vector<std::uint16_t>>(std::size_t{w} * h * 3, v);
    return raw;
}

std::uint8_t srgb8(double linear) {
    const double e = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(e * 255));
}

TEST(TriangleWeights, WindowAndNormalisedWeights) {
    ASSERT_TRUE(kBudgetConfigured);
    const auto w = raw_photo::triangle_weights(4, 2, 0);
    EXPECT_EQ(w.first, 0u);
    ASSERT_EQ(w.weights.size(), 3u);
    EXPECT_FLOAT_EQ(w.weights[0], 0.75f / 1.75f);
    EXPECT_FLOAT_EQ(w.weights[1], 0.75f / 1.75f);
    EXPECT_FLOAT_EQ(w.weights[2], 0.25f / 1.75f);
    // 4000 to 1000: centre 2, support 4, indices 0 … 5 peaking at 1 and 2.
    const auto down = raw_photo::triangle_weights(4000, 1000, 0);
    EXPECT_EQ(down.first, 0u);
    ASSERT_EQ(down.weights.size(), 6u);
    float sum = 0;
    for (float v : down.weights) sum += v;
    EXPECT_FLOAT_EQ(sum, 1.0f);
    EXPECT_FLOAT_EQ(down.weights[1], down.weights[2]);
    EXPECT_GT(down.weights[1], down.weights[0]);
    EXPECT_GT(down.weights[2], down.weights[3]);
    // Upscaling 2 to 4: at most two non-zero weights.
    for (std::size_t i = 0; i < 4; ++i) {
        const auto up = raw_photo::triangle_weights(2, 4, i);
        EXPECT_LE(std::count_if(up.weights.begin(), up.weights.end(), [](float v) { return v > 0; }), 2) << i;
    }
}

TEST(LinearPreview, ReducesNeverEnlargesAndTreatsZeroAsOne) {
    const JobControl job = JobControl::create();
    struct Case {
        std::uint32_t w, h, longest, want_w, want_h;
    };
    for (const Case& c : {Case{60, 40, 16, 16, 11}, Case{30, 20, 1600, 30, 20}, Case{40, 30, 0, 1, 1}}) {
        SCOPED_TRACE(c.w);
        std::vector<std::uint16_t> samples(std::size_t{c.w} * c.h * 3);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(1000 + i % 3 * 100);
        const auto before = reserved();
        {
            auto preview = raw_photo::linear_preview(c.w, c.h, samples, c.longest, job);
            ASSERT_TRUE(preview.has_value()) << preview.error();
            EXPECT_EQ(preview->width, c.want_w);
            EXPECT_EQ(preview->height, c.want_h);
            const auto s = preview->samples->samples();
            ASSERT_EQ(s.size(), std::size_t{c.want_w} * c.want_h * 3);
            // Each channel is uniform, so any reduction keeps it.
            for (std::size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], 1000 + i % 3 * 100) << i;
            EXPECT_EQ(preview->samples->lease().admitted(), std::uint64_t{c.want_w} * c.want_h * 6);
        }
        EXPECT_EQ(reserved(), before);
    }
    const std::vector<std::uint16_t> five(5);
    EXPECT_EQ(raw_photo::linear_preview(1, 2, five, 16, job).error(), "Invalid linear preview source");
    const JobControl cancelled = JobControl::create();
    cancelled.cancel_flag() = true;
    const std::vector<std::uint16_t> six(6);
    EXPECT_EQ(raw_photo::linear_preview(1, 2, six, 16, cancelled).error(), "Photo opening cancelled.");
}

TEST(EntryFromRaw, DefaultDevelopedPreviewAndOneCharge) {
    // Linear 0.25 develops to its sRGB encoding.
    const auto before = reserved();
    {
        RawImage raw = uniform_raw(40, 30, 16384);
        const auto pixels = raw.pixels;
        auto entry = raw_photo::entry_from_raw_detached("x.dng", std::move(raw));
        ASSERT_TRUE(entry.has_value()) << entry.error();
        EXPECT_EQ(entry->name, "x.dng");
        ASSERT_TRUE(entry->raw);
        ASSERT_TRUE(entry->raw->lease.has_value());
        EXPECT_EQ(entry->raw->lease->admitted(), 40u * 30 * 6 + 40 * kMiB);
        // The registry knows the samples now, so a second entry is not charged again.
        ASSERT_TRUE(PixelBudget::global()->lease_of_shared_buffer(pixels).has_value());
        EXPECT_EQ(entry->preview, entry->source);
        EXPECT_EQ(entry->preview->width, 40u);
        EXPECT_EQ(entry->preview->height, 30u);
        EXPECT_EQ(entry->thumbnail->width, 40u);
        const std::uint8_t want = srgb8(16384.0 / 65535);
        EXPECT_EQ(entry->preview->bytes[0], want);
        EXPECT_EQ(entry->preview->bytes[3], 255);
        EXPECT_EQ(entry->linear_preview->width, 40u);
        EXPECT_EQ(entry->develop, DevelopParams{});

        RawImage again = uniform_raw(40, 30, 0);
        again.pixels = pixels;
        const auto with_first = reserved();
        auto second = raw_photo::entry_from_raw_detached("y.dng", std::move(again));
        ASSERT_TRUE(second.has_value()) << second.error();
        EXPECT_EQ(second->raw->lease->admitted(), entry->raw->lease->admitted());
        // Only the second entry's own previews are new.
        EXPECT_LT(reserved() - with_first, 40 * kMiB);
    }
    (void)MemoryLease::acquire(PixelBudget::global(), 0);
    EXPECT_EQ(reserved(), before);

    RawImage bad = uniform_raw(1, 2, 0);
    bad.pixels = std::make_shared<const std::vector<std::uint16_t>>(5);
    EXPECT_EQ(raw_photo::entry_from_raw_detached("bad", bad).error(), "Invalid linear RAW samples");
    auto lease = MemoryLease::acquire(PixelBudget::global(), 1024);
    bad.lease = *lease;
    EXPECT_EQ(raw_photo::entry_from_raw_detached("bad", bad).error(), "Invalid linear preview source");
}

TEST(Develop, DefaultsKeepAnEightBitSourceAndRotateWithCrop) {
    // 40 × 20 source, each pixel's red is its column and green its row.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) rgba.insert(rgba.end(), {std::uint8_t(x * 5), std::uint8_t(y * 10), 77, 255});
    DevelopSource source;
    source.rgba8 = rgba;
    source.width = 40;
    source.height = 20;
    auto same = photo::develop_rgba8(source, DevelopParams{}, {});
    ASSERT_TRUE(same.has_value()) << same.error();
    EXPECT_EQ(same->samples, rgba);

    DevelopParams turned;
    turned.rotate = 90;
    turned.crop = std::array<float, 4>{0.25f, 0, 0.75f, 0.5f};
    auto cropped = photo::develop_rgba8(source, turned, {});
    ASSERT_TRUE(cropped.has_value()) << cropped.error();
    EXPECT_EQ(cropped->width, 10u);
    EXPECT_EQ(cropped->height, 20u);
    // Output (0, 0) reads source pixel (0, 14).
    EXPECT_EQ(cropped->samples[0], 0);
    EXPECT_EQ(cropped->samples[1], 140);

    const auto cancel = [] { return std::expected<void, std::string>(std::unexpected(std::string("Cancelled"))); };
    EXPECT_EQ(photo::develop_rgba8(source, DevelopParams{}, cancel).error(), "Cancelled");
}

class LoadPhoto : public ::testing::Test {
protected:
    fs::path write(std::string_view name, const std::vector<std::uint8_t>& bytes) {
        const fs::path p = dir_ / name;
        testing::write_bytes(p, bytes);
        return p;
    }
    test_support::TempDir tmp_{"tsr-load-photo"};
    const fs::path dir_ = tmp_.path;
};

TEST_F(LoadPhoto, OpensACameraRawFileWithItsPaths) {
    testing::DngOptions o;
    o.orientation = 6;
    const fs::path p = write("Shot.Dng", testing::make_dng(o));
    const auto before = reserved();
    {
        auto entry = raw_photo::load_photo(p, JobControl::create());
        ASSERT_TRUE(entry.has_value()) << entry.error();
        EXPECT_EQ(entry->name, "Shot.Dng");
        ASSERT_TRUE(entry->raw);
        EXPECT_EQ(entry->raw->width, 24u);
        EXPECT_EQ(entry->raw->height, 32u);
        EXPECT_EQ(entry->raw->metadata.orientation, 6);
        EXPECT_EQ(entry->preview->width, 24u);
        EXPECT_EQ(entry->preview->height, 32u);
        EXPECT_EQ(entry->photo_path, fs::canonical(p));
        EXPECT_EQ(entry->settings_path, fs::path(fs::canonical(p).string() + ".tsrphoto"));
        ASSERT_TRUE(entry->identity.has_value());
        EXPECT_EQ(entry->identity->size_bytes, fs::file_size(p));
        EXPECT_TRUE(entry->warnings.empty());
        EXPECT_GT(reserved(), before);
    }
    (void)MemoryLease::acquire(PixelBudget::global(), 0);
    EXPECT_EQ(reserved(), before);

    // A settings file beside the photo that cannot be used leaves the defaults and a note.
    test_support::write_file(p.string() + ".tsrphoto", "{}");
    auto noted = raw_photo::load_photo(p, JobControl::create());
    ASSERT_TRUE(noted.has_value()) << noted.error();
    ASSERT_EQ(noted->warnings.size(), 1u);
    EXPECT_EQ(noted->warnings[0].rfind("Saved photo settings were not loaded: ", 0), 0u);
}

TEST_F(LoadPhoto, SettingsFileAndSidecarSettingsApply) {
    const fs::path p = write("Lit.dng", testing::make_dng());
    const auto identity = source_identity::from_path(p);
    ASSERT_TRUE(identity.has_value());
    DevelopParams brighter;
    brighter.exposure = 1;
    const auto bytes = photo::encode_settings_file(*identity, brighter);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    const fs::path sidecar = dir_ / "Lit.dng.tsrphoto";
    testing::write_bytes(sidecar, *bytes);

    auto entry = raw_photo::load_photo(p, JobControl::create());
    ASSERT_TRUE(entry.has_value()) << entry.error();
    EXPECT_TRUE(entry->warnings.empty());
    EXPECT_EQ(entry->develop, brighter);
    EXPECT_EQ(entry->settings_path, fs::canonical(sidecar));
    // One stop more light doubles every linear sample before encoding.
    DevelopSource source;
    source.rgb16 = entry->linear_preview->samples->samples();
    source.width = entry->linear_preview->width;
    source.height = entry->linear_preview->height;
    DevelopParams settings = entry->develop;
    settings.exposure += entry->raw->metadata.baseline_exposure;
    const auto developed = photo::develop_rgba8(source, settings, {});
    ASSERT_TRUE(developed.has_value()) << developed.error();
    for (std::size_t i : {std::size_t{0}, source.rgb16.size() / 3 - 1}) {
        for (int c = 0; c < 3; ++c) {
            const double linear = std::min(1.0, source.rgb16[3 * i + c] / 65535.0 * std::exp2(settings.exposure));
            EXPECT_NEAR(developed->samples[4 * i + c], srgb8(linear), 1) << i << " " << c;
        }
    }

    // Opening the settings file opens its photo with those settings.
    auto via_settings = raw_photo::load_photo(dir_ / "Lit.dng.TSRPHOTO", JobControl::create());
    ASSERT_FALSE(via_settings.has_value());  // names are case-sensitive on disk
    EXPECT_EQ(via_settings.error(), "Could not open photo settings: No such file or directory");
    via_settings = raw_photo::load_photo(sidecar, JobControl::create());
    ASSERT_TRUE(via_settings.has_value()) << via_settings.error();
    EXPECT_EQ(via_settings->develop, brighter);
    EXPECT_EQ(via_settings->photo_path, fs::canonical(p));
    EXPECT_EQ(via_settings->settings_path, fs::canonical(sidecar));

    // Settings made for another version of the photo: the sidecar is noted, an opened file fails.
    SourceIdentity older = *identity;
    older.modified_nanos = (older.modified_nanos + 1) % 1'000'000'000;
    testing::write_bytes(sidecar, *photo::encode_settings_file(older, brighter));
    const std::string mismatch = "Saved photo settings belong to an older or different source. Open the matching "
                                 "original photo with its settings.";
    auto noted = raw_photo::load_photo(p, JobControl::create());
    ASSERT_TRUE(noted.has_value()) << noted.error();
    EXPECT_EQ(noted->develop, DevelopParams{});
    EXPECT_EQ(noted->warnings, std::vector<std::string>{"Saved photo settings were not loaded: " + mismatch});
    EXPECT_EQ(raw_photo::load_photo(sidecar, JobControl::create()).error(), mismatch);
}

TEST_F(LoadPhoto, Failures) {
    const fs::path dng = write("a.nef", testing::make_dng());
    const JobControl cancelled = JobControl::create();
    cancelled.cancel_flag() = true;
    auto truncated = testing::make_dng();
    truncated.resize(truncated.size() - 600);
    struct Case {
        fs::path path;
        JobControl job;
        std::string want;
    };
    const Case cases[] = {
        {dng, cancelled, "Photo opening cancelled."},
        {dir_ / "missing.dng", JobControl::create(), "Could not open photo: No such file or directory"},
        {write("cut.dng", truncated), JobControl::create(), "Could not decode camera RAW: Input/output error"},
        {write("empty.cr2", {}), JobControl::create(), "RAW input must not be empty"},
        {write("text.orf", std::vector<std::uint8_t>(300, 'x')), JobControl::create(),
         "Could not decode camera RAW: Unsupported file format or not RAW file"},
        {write("a.tsrphoto", {'{', '}'}), JobControl::create(),
         "These settings need the original photo, a. Keep both files together in the same folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto entry = raw_photo::load_photo(c.path, c.job);
        ASSERT_FALSE(entry.has_value());
        EXPECT_EQ(entry.error(), c.want);
    }
    fs::create_directory(dir_ / "folder.dng");
    EXPECT_EQ(raw_photo::load_photo(dir_ / "folder.dng", JobControl::create()).error(),
              "Choose a regular photograph file.");
}

}  // namespace
}  // namespace tsr

namespace tsr {
namespace {

TEST(DevelopMemory, ChargesPlanesOutputAndHeadroom) {
    const JobControl job = JobControl::create();
    DevelopParams plain;
    DevelopParams faint;
    faint.clarity = 0.0005f;
    faint.optics.profile.distortion = {0.1f, 0, 0};
    DevelopParams clarity;
    clarity.clarity = 0.5f;
    DevelopParams lens = clarity;
    lens.optics.profile.distortion = {0.1f, 0, 0};
    DevelopParams lens_off = lens;
    lens_off.optics.enabled = false;
    struct Case {
        const DevelopParams* params;
        std::uint64_t planes;
        bool preview;
        std::uint64_t want;
    };
    const std::uint64_t px = 100 * 50;
    for (const Case& c : {Case{&plain, 1, false, 4 * px + 96 * kMiB}, Case{&plain, 1, true, 10 * px + 8 * kMiB},
                          Case{&faint, 1, false, 4 * px + 96 * kMiB},
                          Case{&clarity, 2, false, 24 * px + 8 * px + 96 * kMiB},
                          Case{&lens, 4, true, 34 * px + 16 * px + 8 * kMiB},
                          Case{&lens_off, 1, false, 24 * px + 4 * px + 96 * kMiB}}) {
        auto lease = raw_photo::reserve_develop_memory(100, 50, 100, 50, c.planes, *c.params, job, c.preview);
        ASSERT_TRUE(lease.has_value()) << lease.error();
        EXPECT_EQ(lease->admitted(), c.want);
    }
}

TEST(Png16, RoundTripsSamplesAndStopsWhenCancelled) {
    std::vector<std::uint16_t> samples;
    for (int i = 0; i < 3 * 2; ++i) samples.insert(samples.end(), {std::uint16_t(i * 1000 + 1), 65535, 0, 32768});
    auto sink = resources::LeasedOutput::with_capacity(0);
    ASSERT_TRUE(raw_photo::encode_rgba16_png(samples, 3, 2, *sink, JobControl::create()).has_value());
    const auto decoded = formats::decode_image(sink->samples());
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    ASSERT_TRUE(decoded->pixels.native);
    const auto& s = decoded->pixels.native->samples.get();
    ASSERT_EQ(s.size(), samples.size());
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i] * 65535.0f, samples[i], 0.01f) << i;

    const JobControl cancelled = JobControl::create();
    auto empty = resources::LeasedOutput::with_capacity(0);
    cancelled.cancel_flag() = true;
    EXPECT_EQ(raw_photo::encode_rgba16_png(samples, 3, 2, *empty, cancelled).error(), "Photo opening cancelled.");
}

class PhotoExport : public LoadPhoto {};

TEST_F(PhotoExport, RawKeepsSixteenBitsExceptInJpeg) {
    const fs::path dng = write("a.dng", testing::make_dng());
    auto entry = raw_photo::load_photo(dng, JobControl::create());
    ASSERT_TRUE(entry.has_value()) << entry.error();
    struct Case {
        const char* name;
        bool deep;
    };
    for (const Case& c : {Case{"out.TIF", true}, Case{"out.png", true}, Case{"out.jpeg", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(raw_photo::export_entry_to_file(*entry, dir_ / c.name).has_value());
        const auto bytes = test_support::read_bytes(dir_ / c.name);
        const auto decoded = formats::decode_image(bytes);
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(decoded->pixels.width, 32u);
        EXPECT_EQ(decoded->pixels.height, 24u);
        EXPECT_EQ(decoded->pixels.native.has_value(), c.deep);
    }
    for (const char* name : {"out", "out.webp"}) {
        EXPECT_EQ(raw_photo::export_entry_to_file(*entry, dir_ / name).error(),
                  "Export the developed photo as PNG, TIFF or JPEG");
        EXPECT_FALSE(fs::exists(dir_ / name));
    }
    fs::create_directory(dir_ / "sub");
    for (const fs::path& self : {dir_ / "a.dng", dir_ / "sub" / ".." / "a.dng"}) {
        EXPECT_EQ(raw_photo::export_entry_to_file(*entry, self).error(),
                  "Choose a separate export file to preserve the camera original");
    }
    const JobControl cancelled = JobControl::create();
    cancelled.cancel_flag() = true;
    EXPECT_EQ(raw_photo::encode_entry(*entry, "png", cancelled).error(), "Photo opening cancelled.");
}

TEST_F(PhotoExport, RasterPhotoJpegSitsOnWhite) {
    // 16 × 16 of half-transparent red.
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 256; ++i) rgba.insert(rgba.end(), {255, 0, 0, 128});
    PhotoEntry entry = photo::entry_from_decoded("red", *RgbaImage::from_raw(16, 16, rgba));
    auto jpeg = raw_photo::encode_entry(entry, "JPG", JobControl::create());
    ASSERT_TRUE(jpeg.has_value()) << jpeg.error();
    const auto decoded = formats::decode_image(jpeg->bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    const auto px = decoded->pixels.rgba.bytes();
    EXPECT_NEAR(px[(8 * 16 + 8) * 4], 255, 2);
    EXPECT_NEAR(px[(8 * 16 + 8) * 4 + 1], 127, 2);
    EXPECT_NEAR(px[(8 * 16 + 8) * 4 + 2], 127, 2);
    auto png = raw_photo::encode_entry(entry, "png", JobControl::create());
    ASSERT_TRUE(png.has_value()) << png.error();
    const auto again = formats::decode_image(png->bytes);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->pixels.native);
    EXPECT_EQ(std::vector<std::uint8_t>(again->pixels.rgba.bytes().begin(), again->pixels.rgba.bytes().end()), rgba);
}

}  // namespace
}  // namespace tsr

namespace tsr {
namespace {

TEST(BudgetedPhotoBuffers, AdoptionRegistryAndZeroedBytes) {
    const JobControl job = JobControl::create();
    const auto adopt = [&](std::uint64_t lease_bytes, bool cloned) {
        std::vector<std::uint16_t> samples;
        samples.reserve(1000);
        auto lease = MemoryLease::acquire_waiting(lease_bytes, job);
        EXPECT_TRUE(lease.has_value());
        std::optional<MemoryLease> clone;
        if (cloned) clone = *lease;
        return resources::LeasedBuffer<std::uint16_t>::from_u16_vec_with_lease(std::move(samples), std::move(*lease));
    };
    const std::string refused = "Buffer adoption needs one exclusive same-pool lease covering its allocation capacity";
    EXPECT_EQ(adopt(1999, false).error(), refused);
    EXPECT_TRUE(adopt(2000, false).has_value());
    EXPECT_EQ(adopt(2000, true).error(), refused);

    // Registering twice makes two entries; the lookup finds the first.
    const auto buffer = std::make_shared<const std::vector<std::uint16_t>>(4);
    auto first = MemoryLease::acquire_waiting(10, job);
    auto second = MemoryLease::acquire_waiting(20, job);
    PixelBudget::global()->register_holder(std::weak_ptr<const void>(buffer), *first);
    PixelBudget::global()->register_holder(std::weak_ptr<const void>(buffer), *second);
    const auto found = PixelBudget::global()->lease_of_shared_buffer(buffer);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->admitted(), 10u);
    EXPECT_FALSE(PixelBudget::global()->lease_of_shared_buffer(std::make_shared<int>(1)).has_value());

    auto zeroed = resources::LeasedBuffer<std::uint8_t>::zeroed_bytes(64, job, false);
    ASSERT_TRUE(zeroed.has_value()) << zeroed.error();
    EXPECT_EQ(zeroed->size(), 64u);
    EXPECT_EQ(zeroed->lease().admitted(), zeroed->capacity());
    auto none = resources::LeasedBuffer<std::uint8_t>::zeroed_bytes(0, job, true);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->lease().admitted(), 0u);
    const JobControl cancelled = JobControl::create();
    cancelled.cancel_flag() = true;
    EXPECT_EQ(resources::LeasedBuffer<std::uint8_t>::zeroed_bytes(64, cancelled, true).error(),
              "Photo opening cancelled.");
    // More than the whole budget is refused at once with the budget's own words.
    EXPECT_EQ(MemoryLease::acquire_cancellable(1024 * kMiB, job).error(),
              "This operation needs an estimated 1024 MiB; the shared pixel budget is 512 MiB. Close other documents "
              "or increase available memory.");
}

}  // namespace
}  // namespace tsr
