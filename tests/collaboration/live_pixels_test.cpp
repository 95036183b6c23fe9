#include <gtest/gtest.h>

#include <zstd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "collaboration/live_pixels.h"
#include "encoding/base64.h"

using namespace tsr;

namespace {

// The transport form of a sample plane: base64 of a zstd frame of little-endian floats.
std::string plane_text(const std::vector<float>& samples) {
    std::vector<std::uint8_t> out(ZSTD_compressBound(samples.size() * 4));
    const std::size_t n = ZSTD_compress(out.data(), out.size(), samples.data(), samples.size() * 4, 3);
    out.resize(n);
    return base64::encode(out);
}

json::Value payload(json::Value cmyk) {
    json::Value::Object o;
    o.emplace("depth", json::Value::string("F32"));
    o.emplace("cmyk", std::move(cmyk));
    return json::Value::object(std::move(o));
}

}  // namespace

TEST(LiveCmykPlane, ReadsFiveSamplesAPixel) {
    std::vector<float> samples(2 * 3 * 5);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) / 32.0f;
    auto got = live::read_cmyk_plane(payload(json::Value::string(plane_text(samples))), 2, 3);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->get(), samples);
}

TEST(LiveCmykPlane, Refusals) {
    const std::string missing = "Missing live native cmyk";
    EXPECT_EQ(live::read_cmyk_plane(payload(json::Value::u64(1)), 1, 1).error(), missing);
    EXPECT_EQ(live::read_cmyk_plane(payload(json::Value::array()), 1, 1).error(), missing);
    EXPECT_EQ(live::read_cmyk_plane(payload(json::Value()), 1, 1).error(), missing);
    EXPECT_EQ(live::read_cmyk_plane(json::Value::object(), 1, 1).error(), missing);

    // Sizes are checked before the text is looked at.
    const json::Value junk = payload(json::Value::string("not base64"));
    EXPECT_EQ(live::read_cmyk_plane(junk, 0, 5).error(), "Pixel dimensions must be positive");
    EXPECT_EQ(live::read_cmyk_plane(junk, 5, 0).error(), "Pixel dimensions must be positive");
    const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(live::read_cmyk_plane(junk, max, max).error(), "Pixel dimensions overflow addressable memory");

    const std::vector<float> five(5, 0.5f);
    const std::vector<float> four(4, 0.5f);
    const std::vector<float> six(6, 0.5f);
    EXPECT_TRUE(live::read_cmyk_plane(payload(json::Value::string(plane_text(five))), 1, 1));
    EXPECT_EQ(live::read_cmyk_plane(payload(json::Value::string(plane_text(four))), 1, 1).error(),
              "Invalid live pixel buffer size");
    EXPECT_EQ(live::read_cmyk_plane(payload(json::Value::string(plane_text(six))), 1, 1).error(),
              "Invalid live pixel buffer size");
    std::vector<float> bad = five;
    bad[3] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(live::read_cmyk_plane(payload(json::Value::string(plane_text(bad))), 1, 1).error(),
              "Nonfinite live native sample");
    bad[3] = std::nanf("");
    EXPECT_EQ(live::read_cmyk_plane(payload(json::Value::string(plane_text(bad))), 1, 1).error(),
              "Nonfinite live native sample");
    EXPECT_EQ(live::decode_samples("", std::numeric_limits<std::uint64_t>::max() / 2).error(),
              "Live sample size overflow");
}
