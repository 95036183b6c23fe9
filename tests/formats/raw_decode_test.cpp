#include "formats/raw/raw_decode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "formats/raw/raw_shim.h"
#include "formats/raw_fixtures.h"
#include "resources/pixel_budget.h"

namespace tsr {
namespace {

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kBudget = 256 * kMiB;

// A fixed budget without the kernel's available-memory check and with a short wait, so that
// refusals come quickly and alike on every machine.
const bool kBudgetConfigured = [] {
    PixelBudget::Options options;
    options.budget_bytes = kBudget;
    options.check_available = false;
    options.wait_limit = std::chrono::milliseconds(300);
    return PixelBudget::configure_global(std::move(options));
}();

MemoryLease input_lease(std::size_t bytes) {
    auto lease = MemoryLease::acquire(PixelBudget::global(), bytes);
    EXPECT_TRUE(lease.has_value());
    return *lease;
}

std::expected<RawImage, std::string> decode(const std::vector<std::uint8_t>& bytes,
                                            const JobControl& job = JobControl::create()) {
    return raw_photo::decode_raw(bytes, job, input_lease(bytes.size()));
}

// Mean of one channel over a block of the decoded RGB samples.
double mean(const RawImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, int c) {
    double sum = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) sum += (*img.pixels)[(std::size_t{y} * img.width + x) * 3 + c];
    }
    return sum / ((x1 - x0) * (y1 - y0));
}

int admit_all(void*, std::uint64_t) { return 0; }
int refuse_all(void*, std::uint64_t) { return 1; }
int always_cancel(void*) { return 1; }

TEST(RawShim, RefusesBeforeDecodingAndKeepsMetadataEmpty) {
    ASSERT_TRUE(kBudgetConfigured);
    const auto dng = testing::make_dng();
    raw_shim::RawShimOutput out;
    EXPECT_EQ(raw_shim::decode_raw_file(nullptr, 0, &out, nullptr, nullptr, nullptr, &admit_all, nullptr, kBudget), 1);
    EXPECT_STREQ(out.message, "RAW input must not be empty");
    EXPECT_EQ(raw_shim::decode_raw_file(dng.data(), dng.size(), nullptr, nullptr, nullptr, nullptr, &admit_all,
                                        nullptr, kBudget),
              1);

    struct Case {
        raw_shim::RawMemoryFn memory;
        raw_shim::RawCancelFn cancel;
        const char* message;
    };
    for (const Case& c : {Case{&refuse_all, nullptr, "Not enough shared memory for this RAW sensor and output geometry"},
                          Case{nullptr, nullptr, "Not enough shared memory for this RAW sensor and output geometry"},
                          Case{&admit_all, &always_cancel, "RAW decoding exceeded the two-minute processing limit"}}) {
        std::memset(&out, 0x5A, sizeof out);
        EXPECT_EQ(raw_shim::decode_raw_file(dng.data(), dng.size(), &out, c.cancel, nullptr, nullptr, c.memory,
                                            nullptr, kBudget),
                  1);
        EXPECT_STREQ(out.message, c.message);
        EXPECT_EQ(out.image, nullptr);
        EXPECT_STREQ(out.make, "");
        EXPECT_EQ(out.raw_count, 0u);
    }
}

TEST(RawShim, DecodesAMosaicDngWithItsMetadata) {
    const auto dng = testing::make_dng();
    raw_shim::RawShimOutput out;
    std::uint64_t estimate = 0;
    const auto remember = [](void* slot, std::uint64_t bytes) {
        *static_cast<std::uint64_t*>(slot) = bytes;
        return 0;
    };
    ASSERT_EQ(raw_shim::decode_raw_file(dng.data(), dng.size(), &out, nullptr, nullptr, nullptr, remember, &estimate,
                                        kBudget),
              0)
        << out.message;
    // Not a plain unpacked Bayer file: out_w × out_h × 32 + raw pixels × 8 + 64 MiB.
    EXPECT_EQ(estimate, 32u * 24 * 32 + 32u * 24 * 8 + 64 * kMiB);
    EXPECT_EQ(out.width, 32u);
    EXPECT_EQ(out.height, 24u);
    EXPECT_EQ(out.colors, 3u);
    EXPECT_EQ(out.bits, 16u);
    EXPECT_EQ(out.data_size, 32u * 24 * 3 * 2);
    EXPECT_EQ(out.raw_count, 1u);
    EXPECT_STREQ(out.make, "Tessarine");
    EXPECT_STREQ(out.model, "Test Cam");
    EXPECT_STREQ(out.message, "");
    raw_shim::free_output(out.image);
    raw_shim::free_output(nullptr);
}

TEST(RawDecode, DecodesUprightSixteenBitRgbChargedToTheBudget) {
    const auto before = PixelBudget::global()->snapshot().reserved;
    {
        testing::DngOptions o;
        o.make = "  Tessarine\t";
        const JobControl job = JobControl::create();
        const auto img = decode(testing::make_dng(o), job);
        ASSERT_TRUE(img.has_value()) << img.error();
        // The decode reported LibRaw's stages and asked the budget for its estimate.
        EXPECT_NE(job.stage().load(), 0);
        EXPECT_EQ(job.memory_estimate().load(), 32u * 24 * 32 + 32u * 24 * 8 + 64 * kMiB);
        EXPECT_FALSE(job.native_decoding().load());
        EXPECT_EQ(img->width, 32u);
        EXPECT_EQ(img->height, 24u);
        ASSERT_EQ(img->pixels->size(), 32u * 24 * 3);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean(*img, 4, 4, 28, 20, c), 20000, 200);
        EXPECT_EQ(img->metadata.make, "Tessarine");
        EXPECT_EQ(img->metadata.model, "Test Cam");
        EXPECT_EQ(img->metadata.orientation, 0);
        // LibRaw's "absent" baseline exposure reads as 0.
        EXPECT_EQ(img->metadata.baseline_exposure, 0.0f);
        EXPECT_EQ(img->metadata.camera_wb[0], 1.0f);
        EXPECT_TRUE(img->warnings.empty());
        ASSERT_TRUE(img->lease.has_value());
        EXPECT_EQ(img->lease->admitted(), 32u * 24 * 6 + 40 * kMiB);
        const auto registered = PixelBudget::global()->lease_of_shared_buffer(img->pixels);
        ASSERT_TRUE(registered.has_value());
        EXPECT_EQ(registered->admitted(), img->lease->admitted());
    }
    // The registry lets go at the next admission after the image died.
    (void)MemoryLease::acquire(PixelBudget::global(), 0);
    EXPECT_EQ(PixelBudget::global()->snapshot().reserved, before);
}

TEST(RawDecode, TurnsTheImageByItsOrientation) {
    testing::DngOptions o;
    o.orientation = 6;  // 90° clockwise: the bright left half ends up on top
    o.sample = [](std::uint32_t x, std::uint32_t) { return std::uint16_t(x < 16 ? 40000 : 2000); };
    const auto img = decode(testing::make_dng(o));
    ASSERT_TRUE(img.has_value()) << img.error();
    EXPECT_EQ(img->width, 24u);
    EXPECT_EQ(img->height, 32u);
    EXPECT_EQ(img->metadata.orientation, 6);
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(mean(*img, 4, 3, 20, 12, c), 35000) << c;
        EXPECT_LT(mean(*img, 4, 20, 20, 29, c), 5000) << c;
    }
}

TEST(RawDecode, MonochromeAndMissingWhiteBalance) {
    testing::DngOptions mono;
    mono.monochrome = true;
    mono.sample = [](std::uint32_t x, std::uint32_t y) { return std::uint16_t(1000 + 37 * x + 101 * y); };
    const auto grey = decode(testing::make_dng(mono));
    ASSERT_TRUE(grey.has_value()) << grey.error();
    const auto& px = *grey->pixels;
    for (std::size_t i = 0; i < px.size(); i += 3) {
        ASSERT_EQ(px[i], px[i + 1]);
        ASSERT_EQ(px[i], px[i + 2]);
    }
    EXPECT_EQ(px[(5 * 32 + 7) * 3], 1000 + 37 * 7 + 101 * 5);

    testing::DngOptions no_wb;
    no_wb.as_shot_neutral = false;
    for (const auto& opts : {mono, no_wb}) {
        const auto img = decode(testing::make_dng(opts));
        ASSERT_TRUE(img.has_value()) << img.error();
        EXPECT_EQ(img->warnings,
                  std::vector<std::string>{"Camera white balance is missing or invalid; daylight balance was used."});
        EXPECT_EQ(img->metadata.camera_wb[0], 0.0f);
    }
}

TEST(RawDecode, ErrorTexts) {
    auto truncated = testing::make_dng();
    truncated.resize(truncated.size() - 600);
    auto header_only = testing::make_dng();
    header_only.resize(100);
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    jpeg.resize(2000);
    testing::DngOptions small;
    small.width = 16;
    small.height = 16;
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {truncated, "Could not decode camera RAW: Input/output error"},
        {header_only, "Could not decode camera RAW: Input/output error"},
        {jpeg, "Could not decode camera RAW: Unsupported file format or not RAW file"},
        {testing::make_dng(small), "Could not decode camera RAW: Unsupported file format or not RAW file"},
        {{}, "RAW input must not be empty"},
    };
    const auto before = PixelBudget::global()->snapshot().reserved;
    for (const Case& c : cases) {
        const auto img = decode(c.bytes);
        ASSERT_FALSE(img.has_value());
        EXPECT_EQ(img.error(), c.message);
    }
    EXPECT_EQ(PixelBudget::global()->snapshot().reserved, before);

    const auto dng = testing::make_dng();
    const auto uncovered = raw_photo::decode_raw(dng, JobControl::create(), input_lease(dng.size() - 1));
    EXPECT_EQ(uncovered.error(), "RAW input is not covered by its memory reservation");
    const JobControl cancelled = JobControl::create();
    cancelled.cancel_flag() = true;
    EXPECT_EQ(decode(dng, cancelled).error(), "Photo opening cancelled.");
}

TEST(RawDecode, BudgetRefusalComesBeforePixelMemory) {
    const auto dng = testing::make_dng();
    // Room for the file and the 64 MiB work lease, not for the shim's estimate on top.
    auto occupied = MemoryLease::acquire(PixelBudget::global(),
                                         kBudget - 64 * kMiB - PixelBudget::global()->snapshot().reserved -
                                             dng.size());
    ASSERT_TRUE(occupied.has_value());
    const JobControl job = JobControl::create();
    const auto img = decode(dng, job);
    ASSERT_FALSE(img.has_value());
    // The budget's own text, not the shim's.
    EXPECT_EQ(img.error(), "Not enough free memory for this operation (65 MiB requested). Current documents and "
                           "edits were kept.");
    EXPECT_EQ(job.memory_estimate().load(), 32u * 24 * 32 + 32u * 24 * 8 + 64 * kMiB);
    EXPECT_FALSE(job.native_decoding().load());
}

TEST(RawDecode, QueuedDecodeCanBeCancelled) {
    const auto dng = testing::make_dng();
    // The first decode holds the decode lock while it waits for budget room it never gets.
    auto occupied = MemoryLease::acquire(PixelBudget::global(),
                                         kBudget - 64 * kMiB - PixelBudget::global()->snapshot().reserved -
                                             2 * dng.size());
    ASSERT_TRUE(occupied.has_value());
    const JobControl first_job = JobControl::create();
    std::thread first([&] { (void)decode(dng, first_job); });
    while (!first_job.native_decoding().load()) std::this_thread::yield();

    const JobControl second_job = JobControl::create();
    const auto start = std::chrono::steady_clock::now();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        second_job.cancel_flag() = true;
    });
    const auto second = decode(dng, second_job);
    const auto waited = std::chrono::steady_clock::now() - start;
    canceller.join();
    const bool first_still_running = first_job.native_decoding().load();
    first.join();
    EXPECT_EQ(second.error(), "Photo opening cancelled.");
    EXPECT_TRUE(first_still_running);
    EXPECT_LT(waited, std::chrono::milliseconds(250));
    EXPECT_EQ(second_job.memory_estimate().load(), 0u);
}

TEST(RawDecode, Extensions) {
    for (const char* ext : {"NEF", "Cr3", "dng", "3fr", "x3f", "RAW"}) EXPECT_TRUE(raw_photo::is_raw_extension(ext)) << ext;
    for (const char* ext : {"jpg", "tiff", "dngx", "", ".dng"}) EXPECT_FALSE(raw_photo::is_raw_extension(ext)) << ext;
}

TEST(RawDecode, MetadataText) {
    const auto field = [](std::string_view bytes, std::size_t size) {
        std::vector<char> f(size, '\0');
        std::memcpy(f.data(), bytes.data(), std::min(bytes.size(), size));
        return raw_photo::metadata_text(f);
    };
    EXPECT_EQ(field(std::string_view("  Canon\0junk", 12), 64), "Canon");
    EXPECT_EQ(field("Zeiss\tPlanar 50mm   ", 128), "ZeissPlanar 50mm");
    EXPECT_EQ(field(std::string(64, 'A'), 64), std::string(64, 'A'));
    EXPECT_EQ(field("Le\xC3\xA7 \xFF\x80x\xC2", 64), "Le\xC3\xA7 \xEF\xBF\xBD\xEF\xBF\xBDx\xEF\xBF\xBD");
    EXPECT_EQ(field("\xC2\x85 lens \xC2\xA0", 64), "lens");
}

}  // namespace
}  // namespace tsr
