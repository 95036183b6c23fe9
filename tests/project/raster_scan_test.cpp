#include <gtest/gtest.h>

#include <string>

#include "json/text_reader.h"
#include "project/raster_scan.h"

using namespace tsr;
using project::RasterSampleScan;

namespace {

struct Outcome {
    bool ok;
    std::string error;  // without its position
    RasterSampleScan scan;
};

Outcome scan(const std::string& text) {
    json::TextReader r(text);
    Outcome o{true, {}, {}};
    auto got = project::scan_raster_samples(r, o.scan);
    if (!got) {
        o.ok = false;
        o.error = got.error().substr(0, got.error().rfind(" at line "));
    }
    return o;
}

std::string raster(const std::string& native) {
    return R"({"id":1,"name":"R","kind":{"Raster":{"pixels":{"w":1,"h":1,"data":"","native":)" + native +
           R"(},"origin":{"x":0,"y":0}}},"mask":{"native":{"samples":"zzzz"}}})";
}
std::string samples(std::size_t n) { return R"({"depth":"U16","samples":")" + std::string(n, 'A') + R"("})"; }
std::string project_text(const std::string& layers, const std::string& extra = "") {
    return R"({"version":30,"doc":{"name":"D","saved_channels":[{"plane":{"samples":"xxxxxx"}}],"layers":)" + layers +
           "}" + extra + "}";
}

}  // namespace

TEST(RasterSampleScan, CountsRasterSamplesOnly) {
    const struct {
        std::string text;
        std::uint64_t total;
        bool regular;
    } cases[] = {
        {project_text("[]"), 0, true},
        {project_text(R"([{"kind":{"Vector":{"shapes":[{"samples":"abc"}]}}}])"), 0, true},
        {project_text("[" + raster(samples(1000)) + "," + raster(samples(3000)) + "]"), 4000, true},
        {project_text("[" + raster("null") + "]"), 0, true},
        {project_text("[" + raster(R"({"samples":"a\nb"})") + "]"), 0, true},
        {project_text(R"([{"kind":{"Raster":{"pixels":{"native":{"samples":"abcd"}}},"Vector":{}}}])"), 4, false},
        {project_text(R"([{"kind":{}}])"), 0, false},
        {project_text("[" + raster(R"({"samples":"ab","samples":"cde"})") + "]"), 5, false},
        {project_text("[]", R"(,"doc":{"layers":[)" + raster(samples(7)) + "]}"), 7, false},
        {project_text(R"([{"kind":{"Raster":{"pixels":{"native":{"sam\u0070les":"abcd"}}}}}])"), 0, false},
        {R"({"doc":{"layers":[],"layers":[]}})", 0, false},
    };
    for (const auto& c : cases) {
        const Outcome o = scan(c.text);
        EXPECT_TRUE(o.ok) << c.text << ": " << o.error;
        EXPECT_EQ(o.scan.total_bytes, c.total) << c.text;
        EXPECT_EQ(o.scan.regular, c.regular) << c.text;
    }
}

TEST(RasterSampleScan, RefusesStructuresOffThePath) {
    const struct {
        std::string text, error;
    } cases[] = {
        {project_text("{}"), "Unexpected layer map"},
        {"[]", "Unexpected root sequence"},
        {project_text(R"([{"kind":{"Raster":{"pixels":null}}}])"), "Unexpected root structure"},
        {project_text(R"([{"kind":[1]}])"), "Unexpected root sequence"},
        {project_text(R"([{"kind":{"Raster":{"pixels":{"native":{"samples":12}}}}}])"),
         "invalid type: integer `12`, expected sample text"},
        {R"({"doc":"x"})", "invalid type: string \"x\", expected root raster structure"},
        {R"({"doc":{"layers":[}})", "expected value"},
        {R"({"doc":{"name":"D",)", "EOF while parsing a value"},
    };
    for (const auto& c : cases) {
        const Outcome o = scan(c.text);
        EXPECT_FALSE(o.ok) << c.text;
        EXPECT_EQ(o.error, c.error) << c.text;
    }
    // Skipped values are only checked for form, at any depth.
    const std::string deep(200, '[');
    EXPECT_TRUE(scan(project_text("[]", R"(,"x":)" + deep + std::string(200, ']'))).ok);
}

TEST(RasterSampleScan, DecoderLease) {
    const std::string two = project_text("[" + raster(samples(1000)) + "," + raster(samples(3000)) + "]");
    EXPECT_EQ(project::decode_lease_bytes(two), two.size() - 4000);
    EXPECT_EQ(project::decode_lease_bytes(two + "  \n"), two.size() + 3 - 4000);
    // Anything after the root, an irregular text or a failed scan leaves the whole length.
    EXPECT_EQ(project::decode_lease_bytes(two + "x"), two.size() + 1);
    const std::string twice = project_text("[" + raster(R"({"samples":"ab","samples":"cd"})") + "]");
    EXPECT_EQ(project::decode_lease_bytes(twice), twice.size());
    const std::string map = project_text("{}");
    EXPECT_EQ(project::decode_lease_bytes(map), map.size());
    EXPECT_EQ(project::decode_lease_bytes(project_text("[]")), project_text("[]").size());
}
