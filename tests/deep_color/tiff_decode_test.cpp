#include "deep_color/tiff_decode.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>

#include "deep_color/color_pixels.h"
#include "deep_color/profiles.h"
#include "deep_color/tiff.h"
#include "formats/image_writers.h"

namespace tsr::tiff {
namespace {

using Bytes = std::vector<std::uint8_t>;
using deep_color::SampleDepth;

constexpr const char* kNoDecoder =
    "This tagged TIFF color model has no profile-aware native decoder. Convert it to tagged RGB/CMYK before "
    "import; its ICC profile cannot be silently discarded.";
constexpr const char* kProfileText = "Embedded ICC profile is invalid or does not match the document color model";

struct Spec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t samples = 3;
    std::uint16_t bits = 8;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::vector<std::uint16_t> extra;  // ExtraSamples values
    bool planar = false;
    std::uint32_t tile = 0;  // tile side; 0 writes strips of one row
    Bytes icc;
    Bytes data;  // interleaved samples, native byte order
};

// A little-endian TIFF written by libtiff, the way other programs write them: strips of one row or
// square tiles, the interleaved samples split into planes when `planar`.
Bytes write_tiff(const Spec& s) {
    testing::TiffSpec t{.width = s.width,
                        .height = s.height,
                        .samples_per_pixel = s.samples,
                        .bits = s.bits,
                        .sample_format = s.format,
                        .photometric = s.photometric,
                        .planar = s.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG,
                        .extra_samples = s.extra,
                        .rows_per_strip = 1,
                        .tile_size = s.tile,
                        .icc = s.icc};
    if (!s.planar) {
        t.samples = s.data;
    } else {
        const std::size_t size = s.bits / 8, px = size * s.samples;
        for (std::size_t c = 0; c < s.samples; ++c)
            for (std::size_t at = c * size; at + size <= s.data.size(); at += px)
                t.samples.insert(t.samples.end(), s.data.begin() + at, s.data.begin() + at + size);
    }
    return testing::write_tiff(t);
}

template <class T>
Bytes raw(const std::vector<T>& values) {
    Bytes out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// A profile header that passes the structural check and names `space`.
Bytes header_only_profile(const char* space) {
    Bytes p(128, 0);
    p[3] = 128;
    std::memcpy(p.data() + 16, space, 4);
    std::memcpy(p.data() + 36, "acsp", 4);
    return p;
}

// Offset of the classic little-endian IFD entry of `tag`.
std::size_t entry_of(const Bytes& b, std::uint16_t tag) {
    const std::uint32_t ifd = b[4] | b[5] << 8 | b[6] << 16 | std::uint32_t{b[7]} << 24;
    const std::uint16_t n = b[ifd] | b[ifd + 1] << 8;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = ifd + 2 + i * 12;
        if ((b[at] | b[at + 1] << 8) == tag) return at;
    }
    ADD_FAILURE() << "tag " << tag << " missing";
    return 0;
}

deep_color::Raster decoded(const Bytes& file) {
    auto r = decode_tagged_tiff(file);
    EXPECT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r.has_value() && r->has_value());
    return r && *r ? std::move(**r) : deep_color::Raster{};
}

std::vector<float> samples_of(const deep_color::Raster& r) {
    const auto v = r.native->samples.values();
    return {v.begin(), v.end()};
}

TEST(TaggedTiff, OtherFilesAreLeftToTheGeneralDecoders) {
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10};
    const Bytes three = {0x49, 0x49, 0x2A};
    const Bytes grey = write_tiff({.photometric = PHOTOMETRIC_MINISBLACK, .samples = 1, .data = {7}});
    for (const Bytes& file : {png, jpeg, three, grey}) {
        auto r = decode_tagged_tiff(file);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_FALSE(r->has_value());
    }
    // A grey image whose profile would be lost is refused instead.
    auto tagged_grey = decode_tagged_tiff(write_tiff(
        {.photometric = PHOTOMETRIC_MINISBLACK, .samples = 1, .icc = header_only_profile("GRAY"), .data = {7}}));
    ASSERT_FALSE(tagged_grey.has_value());
    EXPECT_EQ(tagged_grey.error(), kNoDecoder);
    EXPECT_EQ(std::string(kNoDecoder).size(), 156u);
    // A file that claims to be TIFF but is not readable is refused, never passed on.
    const Bytes broken = {0x49, 0x49, 0x2A, 0x00, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_FALSE(decode_tagged_tiff(broken).has_value());
}

TEST(TaggedTiff, EightBitRgb) {
    const Bytes rgb = {10, 20, 30, 200, 100, 0};
    // Without a profile: a plain raster with the file's bytes.
    const deep_color::Raster plain = decoded(write_tiff({.width = 2, .data = rgb}));
    EXPECT_FALSE(plain.native.has_value());
    EXPECT_EQ((Bytes(plain.data.values().begin(), plain.data.values().end())),
              (Bytes{10, 20, 30, 255, 200, 100, 0, 255}));

    // With an RGB profile: native U8 samples in the profile's space, shown through it.
    const Bytes linear = testing::linear_rgb_profile();
    const deep_color::Raster tagged = decoded(write_tiff({.width = 2, .icc = linear, .data = rgb}));
    ASSERT_TRUE(tagged.native.has_value());
    EXPECT_EQ(tagged.native->depth, SampleDepth::U8);
    EXPECT_EQ(tagged.native->intent, 1u);
    EXPECT_EQ((Bytes(tagged.native->icc_profile.values().begin(), tagged.native->icc_profile.values().end())), linear);
    EXPECT_EQ(samples_of(tagged), (std::vector<float>{10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1, 200 / 255.0f,
                                                      100 / 255.0f, 0, 1}));
    // Linear light 10/255 is far brighter once encoded for display.
    EXPECT_GT(tagged.data.values()[0], 40);
    EXPECT_EQ(tagged.data.values()[3], 255);

    // A CMYK profile on RGB samples cannot apply.
    auto wrong = decode_tagged_tiff(write_tiff({.width = 2, .icc = header_only_profile("CMYK"), .data = rgb}));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(), kProfileText);
}

TEST(TaggedTiff, DeepSamplesKeepTheirPrecision) {
    const deep_color::Raster r16 =
        decoded(write_tiff({.bits = 16, .data = raw<std::uint16_t>({0, 1, 65535})}));
    ASSERT_TRUE(r16.native.has_value());
    EXPECT_EQ(r16.native->depth, SampleDepth::U16);
    EXPECT_EQ(samples_of(r16), (std::vector<float>{0, 1 / 65535.0f, 1, 1}));

    const deep_color::Raster f32 =
        decoded(write_tiff({.bits = 32, .format = SAMPLEFORMAT_IEEEFP, .data = raw<float>({1.75f, -0.5f, 0.25f})}));
    EXPECT_EQ(f32.native->depth, SampleDepth::F32);
    EXPECT_EQ(samples_of(f32), (std::vector<float>{1.75f, -0.5f, 0.25f, 1}));

    struct Refused {
        Spec spec;
        const char* text;
    };
    const Refused refused[] = {
        {{.bits = 16, .format = SAMPLEFORMAT_IEEEFP, .data = Bytes(6, 0)},
         "TIFF sample type cannot be represented without precision loss"},
        {{.bits = 32, .format = SAMPLEFORMAT_UINT, .data = Bytes(12, 0)},
         "TIFF sample type cannot be represented without precision loss"},
        {{.samples = 5, .extra = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}, .data = Bytes(5, 0)},
         "TIFF auxiliary samples are unsupported; original source is unchanged"},
    };
    for (const Refused& c : refused) {
        auto r = decode_tagged_tiff(write_tiff(c.spec));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.text);
    }
}

TEST(TaggedTiff, AssociatedAlphaIsDividedOut) {
    const Bytes pixels = raw<float>({0, 0, 0, 0, 0.25f, 0, 0, 0.5f});
    const auto decode = [&](std::uint16_t extra) {
        return samples_of(decoded(
            write_tiff({.width = 2, .samples = 4, .bits = 32, .format = SAMPLEFORMAT_IEEEFP, .extra = {extra}, .data = pixels})));
    };
    EXPECT_EQ(decode(EXTRASAMPLE_ASSOCALPHA), (std::vector<float>{0, 0, 0, 0, 0.5f, 0, 0, 0.5f}));
    EXPECT_EQ(decode(EXTRASAMPLE_UNASSALPHA), (std::vector<float>{0, 0, 0, 0, 0.25f, 0, 0, 0.5f}));
    EXPECT_TRUE(is_associated_alpha({1, 2}));
    EXPECT_FALSE(is_associated_alpha({2, 1}));
    EXPECT_FALSE(is_associated_alpha({}));
}

TEST(TaggedTiff, StripsTilesAndPlanesGiveTheSameSamples) {
    std::vector<std::uint16_t> values;
    for (int i = 0; i < 5 * 3 * 4; ++i) values.push_back(static_cast<std::uint16_t>(i * 1000));
    const Spec base{.width = 5, .height = 3, .samples = 4, .bits = 16, .extra = {EXTRASAMPLE_UNASSALPHA}, .data = raw(values)};
    const std::vector<float> expected = samples_of(decoded(write_tiff(base)));
    ASSERT_EQ(expected.size(), 60u);
    EXPECT_EQ(expected[59], 59000 / 65535.0f);
    struct Variant {
        bool planar;
        std::uint32_t tile;
    };
    for (const Variant v : {Variant{true, 0}, Variant{false, 16}, Variant{true, 16}}) {
        Spec s = base;
        s.planar = v.planar;
        s.tile = v.tile;
        EXPECT_EQ(samples_of(decoded(write_tiff(s))), expected) << v.planar << " " << v.tile;
    }
}

TEST(TaggedTiff, CmykInksRoundTripThroughTheWriter) {
    const std::vector<float> inks = {0, 0.25f, 0.5f, 1, 1, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    auto raster = deep_color::from_cmyka(2, 1, SampleDepth::U16, *deep_color::FloatStorage::from_vec(inks), {}, 1);
    ASSERT_TRUE(raster) << raster.error();
    auto file = encode_cmyk_tiff(*raster, false, 0);
    ASSERT_TRUE(file) << file.error();
    const deep_color::Raster back = decoded(*file);
    ASSERT_TRUE(back.native && back.native->cmyk);
    EXPECT_EQ(back.native->depth, SampleDepth::U16);
    const auto got = back.native->cmyk->values();
    ASSERT_EQ(got.size(), inks.size());
    for (std::size_t i = 0; i < inks.size(); ++i) EXPECT_NEAR(got[i], inks[i], 1.0 / 65535) << i;
    // Shown through the built-in ink formulas: full black is black whatever the other inks.
    EXPECT_EQ((Bytes(back.data.values().begin(), back.data.values().begin() + 4)), (Bytes{0, 0, 0, 255}));

    // Without alpha the inks get alpha 1.
    const deep_color::Raster four = decoded(write_tiff(
        {.photometric = PHOTOMETRIC_SEPARATED, .samples = 4, .data = {0, 0, 0, 255}}));
    EXPECT_EQ((std::vector<float>(four.native->cmyk->values().begin(), four.native->cmyk->values().end())),
              (std::vector<float>{0, 0, 0, 1, 1}));
    EXPECT_EQ(four.data.values()[0], 0);
}

TEST(TaggedTiff, ProfileTagChecks) {
    const Bytes profile = testing::srgb_profile();
    const Bytes file = write_tiff({.icc = profile, .data = {1, 2, 3}});
    ASSERT_TRUE(decode_tagged_tiff(file).has_value());
    const std::size_t entry = entry_of(file, 34675);
    const auto patched = [&](auto change) {
        Bytes b = file;
        change(b);
        auto r = decode_tagged_tiff(b);
        return r ? std::string("accepted") : r.error();
    };
    EXPECT_EQ(patched([&](Bytes& b) { b[entry + 2] = TIFF_LONG; }), "Invalid TIFF ICC profile tag type");
    EXPECT_EQ(patched([&](Bytes& b) {
                  const std::uint32_t n = 16'777'217;
                  std::memcpy(b.data() + entry + 4, &n, 4);
              }),
              "TIFF ICC profile exceeds the metadata limit");
    EXPECT_EQ(patched([&](Bytes& b) {
                  const std::uint32_t n = static_cast<std::uint32_t>(b.size());
                  std::memcpy(b.data() + entry + 4, &n, 4);
              }),
              "Truncated TIFF ICC profile");
}

}  // namespace
}  // namespace tsr::tiff
