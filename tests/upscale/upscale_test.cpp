#include "upscale/upscale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ml/models/store.h"
#include "ml/support.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "upscale/models.h"

namespace tsr {
namespace {

using upscale::CubicTap;
using upscale::Image;
using upscale::ImageView;
using upscale::Size;

TEST(CubicWeights, CatmullRomTaps) {
    EXPECT_EQ(upscale::cubic_weights(100, 10.0, 1.0), (std::vector<CubicTap>{{10, 1.0f}}));
    const std::vector<CubicTap> half{{9, -0.0625f}, {10, 0.5625f}, {11, 0.5625f}, {12, -0.0625f}};
    EXPECT_EQ(upscale::cubic_weights(100, 10.5, 1.0), half);
    // Taps before the first sample land on it.
    const auto border = upscale::cubic_weights(100, 0.5, 1.0);
    const std::vector<CubicTap> clamped{{0, -0.0625f}, {0, 0.5625f}, {1, 0.5625f}, {2, -0.0625f}};
    EXPECT_EQ(border, clamped);
    EXPECT_TRUE(upscale::cubic_weights(100, std::nan(""), 1.0).empty());
}

TEST(CubicWeights, ReductionWidensTheSupportAndKeepsTheSum) {
    const auto taps = upscale::cubic_weights(1000, 500.0, 2.5);
    float sum = 0;
    for (const CubicTap& t : taps) {
        sum += t.weight;
        EXPECT_GE(t.index, 495u);
        EXPECT_LE(t.index, 505u);
    }
    EXPECT_GT(taps.size(), 4u);
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
}

TEST(UpscalePlan, TileSideAndPasses) {
    EXPECT_EQ(upscale::clamp_tile(16), 64u);
    EXPECT_EQ(upscale::clamp_tile(4096), 512u);
    EXPECT_EQ(upscale::clamp_tile(192), 192u);

    struct Case {
        Size source, target;
        UpscaleModel model;
        std::vector<Size> passes;
    };
    const Case cases[] = {
        {{1000, 1000}, {3000, 3000}, UpscaleModel::Quality, {{3000, 3000}}},
        {{1000, 1000}, {3000, 3000}, UpscaleModel::Native2, {{2000, 2000}, {3000, 3000}}},
        {{100, 100}, {800, 800}, UpscaleModel::General, {{400, 400}, {800, 800}}},
        {{100, 80}, {350, 280}, UpscaleModel::Illustration, {{350, 280}}},
        {{100, 80}, {350, 280}, UpscaleModel::Native2, {{200, 160}, {350, 280}}},
        {{100, 80}, {100, 80}, UpscaleModel::Native2, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(upscale::plan_passes(c.source, c.target, c.model), c.passes);

    const std::vector<Size> one{{400, 400}};
    EXPECT_EQ(upscale::count_tiles({100, 100}, one, 64), 4u);
    // ×3 with the ×2 model: the tiles of the source and of the ×2 image.
    const std::vector<Size> two{{200, 200}, {300, 300}};
    EXPECT_EQ(upscale::count_tiles({100, 100}, two, 64), 4u + 16u);
    EXPECT_EQ(upscale::count_tiles({100, 100}, two, 16), 4u + 16u);
}

struct Rgba {
    std::uint32_t width, height;
    std::vector<std::uint8_t> bytes;
    ImageView view() const { return {width, height, bytes}; }
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return bytes.data() + (std::size_t{y} * width + x) * 4; }
};

Rgba pattern(std::uint32_t w, std::uint32_t h, bool opaque = true) {
    Rgba img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = img.bytes.data() + (std::size_t{y} * w + x) * 4;
            p[0] = static_cast<std::uint8_t>((x * 37 + y * 11) & 0xff);
            p[1] = static_cast<std::uint8_t>((x * 5 + y * 71 + 9) & 0xff);
            p[2] = static_cast<std::uint8_t>((x * y + 3) & 0xff);
            p[3] = opaque ? 255 : static_cast<std::uint8_t>((x * 13 + y * 7) & 0xff);
        }
    }
    return img;
}

struct PassResult {
    std::expected<Image, std::string> image;
    std::vector<ml_test::Report> reports;
};

PassResult run_pass(const char* model_file, UpscaleModel model, const Rgba& input, Size out, std::uint32_t tile,
                    std::size_t cancel_after = 0) {
    auto session = ml_test::session_for(model_file);
    ml_test::RecordingSink sink;
    if (cancel_after > 0) sink.cancel_after_reports(cancel_after);
    std::uint64_t done = 3;
    auto image = upscale::upscale_pass(input.view(), out.width, out.height, tile, model, session, done, 1000, "label",
                                       sink);
    return {std::move(image), sink.reports()};
}

TEST(UpscalePass, ExactDoublingReproducesTheModel) {
    const Rgba input = pattern(100, 100);
    const auto result = run_pass("nearest_x2", UpscaleModel::Native2, input, {200, 200}, 64);
    ASSERT_TRUE(result.image) << result.image.error();
    const Image& out = *result.image;
    ASSERT_EQ(out.rgba.size(), 200u * 200 * 4);
    for (std::uint32_t y = 0; y < 200; ++y) {
        for (std::uint32_t x = 0; x < 200; ++x) {
            const std::uint8_t* o = out.rgba.data() + (std::size_t{y} * 200 + x) * 4;
            const std::uint8_t* i = input.at(x / 2, y / 2);
            ASSERT_EQ(std::vector<std::uint8_t>(o, o + 4), std::vector<std::uint8_t>({i[0], i[1], i[2], 255}))
                << x << "," << y;
        }
    }
    // Four tiles, counted on from the job's earlier passes.
    const std::vector<ml_test::Report> reports{
        {"label", 3, 1000}, {"label", 4, 1000}, {"label", 5, 1000}, {"label", 6, 1000}, {"label", 7, 1000}};
    EXPECT_EQ(result.reports, reports);
}

// The whole image through the ×m nearest model, then the cubic resampling to the output size.
Image reference(const Rgba& input, std::uint32_t m, Size out) {
    const std::uint64_t bw = std::uint64_t{input.width} * m, bh = std::uint64_t{input.height} * m;
    const double rx = static_cast<double>(bw) / out.width, ry = static_cast<double>(bh) / out.height;
    Image img{out.width, out.height, std::vector<std::uint8_t>(std::size_t{out.width} * out.height * 4)};
    for (std::uint32_t Y = 0; Y < out.height; ++Y) {
        const auto rows = upscale::cubic_weights(bh, (Y + 0.5) * ry - 0.5, ry);
        for (std::uint32_t X = 0; X < out.width; ++X) {
            const auto cols = upscale::cubic_weights(bw, (X + 0.5) * rx - 0.5, rx);
            for (int p = 0; p < 3; ++p) {
                float sum = 0;
                for (const CubicTap& r : rows) {
                    for (const CubicTap& c : cols) {
                        const float v = static_cast<float>(input.at(c.index / m, r.index / m)[p]) / 255.0f;
                        sum += v * r.weight * c.weight;
                    }
                }
                img.rgba[(std::size_t{Y} * out.width + X) * 4 + p] =
                    static_cast<std::uint8_t>(std::clamp(std::round(std::clamp(sum, 0.0f, 1.0f) * 255.0f), 0.0f, 255.0f));
            }
            img.rgba[(std::size_t{Y} * out.width + X) * 4 + 3] = 255;
        }
    }
    return img;
}

int max_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    int most = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

TEST(UpscalePass, TiledResamplingMatchesTheWholeImage) {
    // An odd width, several tiles each way, and a ratio that is not a whole number.
    const Rgba input = pattern(151, 70);
    const Size out{453, 210};
    const Image expected = reference(input, 4, out);
    for (std::uint32_t tile : {64u, 100u, 512u}) {
        const auto result = run_pass("nearest_x4", UpscaleModel::Quality, input, out, tile);
        ASSERT_TRUE(result.image) << result.image.error();
        EXPECT_LE(max_difference(result.image->rgba, expected.rgba), 1) << tile;
    }
}

TEST(UpscalePass, TileSeamsLeaveNoTrace) {
    // Each output pixel depends on its neighbours; the overlap gives every tile that context.
    const Rgba input = pattern(301, 90);
    const auto small = run_pass("maxpool_x2", UpscaleModel::Native2, input, {602, 180}, 64);
    const auto whole = run_pass("maxpool_x2", UpscaleModel::Native2, input, {602, 180}, 512);
    ASSERT_TRUE(small.image && whole.image);
    EXPECT_EQ(small.image->rgba, whole.image->rgba);
    for (std::uint32_t y = 0; y < 180; y += 7) {
        for (std::uint32_t x = 0; x < 602; x += 5) {
            std::uint8_t most[3] = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = static_cast<int>(x / 2) + dx, sy = static_cast<int>(y / 2) + dy;
                    if (sx < 0 || sy < 0 || sx >= 301 || sy >= 90) continue;
                    for (int p = 0; p < 3; ++p) most[p] = std::max(most[p], input.at(sx, sy)[p]);
                }
            }
            const std::uint8_t* o = small.image->rgba.data() + (std::size_t{y} * 602 + x) * 4;
            ASSERT_EQ(std::vector<std::uint8_t>(o, o + 3), std::vector<std::uint8_t>(most, most + 3)) << x << "," << y;
        }
    }
}

TEST(UpscalePass, AlphaIsResampledFromTheInput) {
    Rgba input = pattern(40, 30, false);
    const auto result = run_pass("nearest_x2", UpscaleModel::Native2, input, {80, 60}, 64);
    ASSERT_TRUE(result.image);
    for (std::uint32_t Y = 0; Y < 60; ++Y) {
        const auto rows = upscale::cubic_weights(30, (Y + 0.5) * 30 / 60 - 0.5, 1.0);
        for (std::uint32_t X = 0; X < 80; ++X) {
            const auto cols = upscale::cubic_weights(40, (X + 0.5) * 40 / 80 - 0.5, 1.0);
            float sum = 0;
            for (const CubicTap& r : rows)
                for (const CubicTap& c : cols) sum += static_cast<float>(input.at(c.index, r.index)[3]) * r.weight * c.weight;
            const auto expected = static_cast<std::uint8_t>(std::clamp(std::round(sum), 0.0f, 255.0f));
            ASSERT_EQ(result.image->rgba[(std::size_t{Y} * 80 + X) * 4 + 3], expected) << X << "," << Y;
        }
    }

    // One pixel of 254 switches the whole pass from constant 255 to resampled alpha.
    Rgba opaque = pattern(40, 30);
    const auto full = run_pass("nearest_x2", UpscaleModel::Native2, opaque, {80, 60}, 64);
    ASSERT_TRUE(full.image);
    for (std::size_t i = 3; i < full.image->rgba.size(); i += 4) ASSERT_EQ(full.image->rgba[i], 255);
    opaque.bytes[(5 * 40 + 7) * 4 + 3] = 254;
    const auto almost = run_pass("nearest_x2", UpscaleModel::Native2, opaque, {80, 60}, 64);
    ASSERT_TRUE(almost.image);
    int below = 0;
    for (std::size_t i = 3; i < almost.image->rgba.size(); i += 4) below += almost.image->rgba[i] < 255;
    EXPECT_GT(below, 0);
}

TEST(UpscalePass, ModelValuesOutsideTheRangeAreClamped) {
    Rgba input{2, 1, {0, 255, 128, 255, 255, 0, 0, 255}};
    const auto result = run_pass("affine_x2", UpscaleModel::Native2, input, {4, 2}, 64);
    ASSERT_TRUE(result.image) << result.image.error();
    const std::uint8_t* first = result.image->rgba.data();
    // 3v − 1: 0 → −1, 1 → 2, 128/255 → 0.50588.
    EXPECT_EQ(std::vector<std::uint8_t>(first, first + 4), (std::vector<std::uint8_t>{0, 255, 129, 255}));
}

TEST(UpscalePass, Failures) {
    const Rgba input = pattern(100, 100);
    const auto wrong = run_pass("identity", UpscaleModel::Native2, input, {200, 200}, 64);
    ASSERT_FALSE(wrong.image);
    EXPECT_EQ(wrong.image.error(), "Model returned invalid image data");

    // Cancelled after the first tile's report: the next tile stops the pass.
    const auto cancelled = run_pass("nearest_x2", UpscaleModel::Native2, input, {200, 200}, 64, 2);
    ASSERT_FALSE(cancelled.image);
    EXPECT_EQ(cancelled.image.error(), "Cancelled");
    EXPECT_EQ(cancelled.reports.size(), 2u);
}

class UpscaleImage : public ::testing::Test {
protected:
    void TearDown() override { upscale::replace_model_bytes_source({}); }
};

TEST_F(UpscaleImage, SameSizeIsACopyWithoutAModel) {
    const Rgba input = pattern(10, 10, false);
    ml_test::RecordingSink sink;
    upscale::replace_model_bytes_source([](UpscaleModel, ProgressSink&) -> std::expected<std::vector<std::uint8_t>, std::string> {
        ADD_FAILURE() << "no model is loaded for a copy";
        return std::unexpected(std::string("unused"));
    });
    auto out = upscale::upscale_image(input.view(), {1.0, 192, UpscaleModel::Native2}, sink);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->rgba, input.bytes);
    EXPECT_TRUE(sink.reports().empty());
}

TEST_F(UpscaleImage, SizeRefusedBeforeAnyModelWork) {
    const Rgba input = pattern(10, 10);
    ml_test::RecordingSink sink;
    auto out = upscale::upscale_image(ImageView{5000, 10, input.bytes}, {16.0, 192, UpscaleModel::Native2}, sink);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Output exceeds 512 megapixels or 65,536 pixels on one side. Choose a smaller scale.");
    EXPECT_TRUE(sink.reports().empty());
}

TEST_F(UpscaleImage, MissingAndUnverifiedModels) {
    ml_test::ensure_test_runtime();
    test_support::TempDir dir("upscale-models");
    test_support::ScopedEnv env({{"XDG_DATA_HOME", dir.path.c_str()}});
    const Rgba input = pattern(10, 10);
    ml_test::RecordingSink sink;
    auto missing = upscale::upscale_image(input.view(), {2.0, 192, UpscaleModel::Quality}, sink);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Download this model first");
    EXPECT_EQ(sink.reports(), (std::vector<ml_test::Report>{{"Loading Real-ESRGAN", 0, 1}}));
    if (ml::models::bundled_upscale_model().empty()) {
        // A build that carries no built-in model refuses it like any unverified file.
        auto bundled = upscale::upscale_image(input.view(), {2.0, 192, UpscaleModel::General}, sink);
        ASSERT_FALSE(bundled);
        EXPECT_EQ(bundled.error(), "Model verification failed (size or SHA-256). The model was rejected.");
    }
}

TEST_F(UpscaleImage, TwoPassesWithProgressAcrossThem) {
    const auto bytes = ml_test::model_bytes("nearest_x2");
    ml_test::ensure_test_runtime();
    upscale::replace_model_bytes_source(
        [&](UpscaleModel model, ProgressSink&) -> std::expected<std::vector<std::uint8_t>, std::string> {
            EXPECT_EQ(model, UpscaleModel::Native2);
            return bytes;
        });
    // A flat colour stays flat through both passes.
    Rgba input{70, 50, {}};
    for (int i = 0; i < 70 * 50; ++i) input.bytes.insert(input.bytes.end(), {200, 100, 50, 255});
    ml_test::RecordingSink sink;
    auto out = upscale::upscale_image(input.view(), {3.0, 64, UpscaleModel::Native2}, sink);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->width, 210u);
    EXPECT_EQ(out->height, 150u);
    for (std::size_t i = 0; i < out->rgba.size(); i += 4) {
        ASSERT_EQ(std::vector<std::uint8_t>(out->rgba.begin() + i, out->rgba.begin() + i + 4),
                  (std::vector<std::uint8_t>{200, 100, 50, 255}));
    }
    // Tiles: 2 × 1 of the source, then 3 × 2 of the 140 × 100 image.
    const auto reports = sink.reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (ml_test::Report{"Loading Real-ESRGAN", 0, 1}));
    EXPECT_EQ(reports[1], (ml_test::Report{"Upscaling · pass 1 / 2 · tiles", 0, 8}));
    EXPECT_EQ(reports.back(), (ml_test::Report{"Upscaling · pass 2 / 2 · tiles", 8, 8}));
}

TEST(CoverageMaskResize, PlacesTheMaskOnTheOutputGrid) {
    std::vector<float> mask(100 * 50, 0.0f);
    for (std::uint32_t y = 0; y < 50; ++y)
        for (std::uint32_t x = 50; x < 100; ++x) mask[y * 100 + x] = 1.0f;
    auto resized = upscale::resize_coverage_mask({100, 50}, {400, 200}, mask);
    ASSERT_TRUE(resized) << resized.error();
    ASSERT_EQ(resized->get().size(), 80000u);
    EXPECT_EQ(resized->get()[100 * 400 + 10], 0.0f);
    EXPECT_EQ(resized->get()[100 * 400 + 390], 1.0f);

    mask[7] = 1.5f;
    EXPECT_EQ(upscale::resize_coverage_mask({100, 50}, {400, 200}, mask).error(),
              "Selection coverage must be finite and between zero and one");
    mask[7] = std::nanf("");
    EXPECT_FALSE(upscale::resize_coverage_mask({100, 50}, {400, 200}, mask));
    EXPECT_FALSE(upscale::resize_coverage_mask({100, 50}, {400, 200}, std::span(mask).first(4999)));
}

}  // namespace
}  // namespace tsr
