// The still export with AI upscaling: the document renders at its own scale and the upscaler
// enlarges the render before it is encoded.
#include <gtest/gtest.h>

#include <atomic>

#include "document/document.h"
#include "export/export.h"
#include "export/raster_fixture.h"
#include "formats/decode_image.h"
#include "ml/support.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "upscale/models.h"

namespace tsr {
namespace {

using test_support::opaque_pixels;
using test_support::raster_document;

using export_::ExportJob;
using export_::ExportOptions;
using export_::UpscaleRequest;

struct Recorder {
    std::vector<std::string> statuses;
    std::atomic<bool> cancel{false};
    std::atomic<bool> cancelled_progress{false};
    std::string cancel_on_status;  // the user cancels when this status shows

    ExportJob job() {
        return ExportJob{[this]() -> std::expected<void, std::string> {
                             if (cancelled_progress) return std::unexpected(std::string("Cancelled"));
                             return {};
                         },
                         [this](const std::string& text, std::uint64_t, std::uint64_t) {
                             if (statuses.empty() || statuses.back() != text) statuses.push_back(text);
                             if (text == cancel_on_status) cancelled_progress = true;
                         },
                         &cancel};
    }
};

class ExportUpscale : public ::testing::Test {
protected:
    void SetUp() override {
        ml_test::ensure_test_runtime();
        upscale::replace_model_bytes_source(
            [this](UpscaleModel model, ProgressSink&) -> std::expected<std::vector<std::uint8_t>, std::string> {
                requested.push_back(model);
                return nearest_x2;
            });
    }
    void TearDown() override { upscale::replace_model_bytes_source({}); }

    std::vector<std::uint8_t> nearest_x2 = ml_test::model_bytes("nearest_x2");
    std::vector<UpscaleModel> requested;
};

TEST_F(ExportUpscale, PngTiffAndJpegCarryTheUpscaledPixels) {
    const Document doc = raster_document(4, 2, opaque_pixels());
    const std::vector<std::uint8_t> source = opaque_pixels();
    for (const ExportFormat format : {ExportFormat::Png, ExportFormat::Tiff, ExportFormat::Jpeg}) {
        Recorder recorder;
        auto encoded = export_::render_and_encode(doc, {format, 1, UpscaleRequest{2.0, 2}},
                                                  export_::sizing::RenderScale{}, recorder.job());
        ASSERT_TRUE(encoded) << encoded.error();
        const std::vector<std::uint8_t> bytes(encoded->bytes.samples().begin(), encoded->bytes.samples().end());
        const auto decoded = formats::decode_image(bytes);
        ASSERT_TRUE(decoded) << decoded.error();
        ASSERT_EQ(decoded->pixels.width, 8u);
        ASSERT_EQ(decoded->pixels.height, 4u);
        if (format != ExportFormat::Jpeg) {
            const auto got = decoded->pixels.rgba.bytes();
            for (std::uint32_t y = 0; y < 4; ++y) {
                for (std::uint32_t x = 0; x < 8; ++x) {
                    for (int c = 0; c < 4; ++c) {
                        ASSERT_EQ(got[(y * 8 + x) * 4 + c], source[((y / 2) * 4 + x / 2) * 4 + c]) << x << "," << y;
                    }
                }
            }
        }
        const std::vector<std::string> statuses{"Rendering export", "Loading Real-ESRGAN",
                                                "Upscaling · pass 1 / 1 · tiles", "Encoding export"};
        EXPECT_EQ(recorder.statuses, statuses);
    }
    EXPECT_EQ(requested, std::vector<UpscaleModel>(3, UpscaleModel::Native2));
}

TEST_F(ExportUpscale, RendersAtTheRenderScaleBeforeUpscaling) {
    const Document doc = raster_document(4, 2, opaque_pixels());
    Recorder recorder;
    auto encoded = export_::render_and_encode(doc, {ExportFormat::Png, 2, UpscaleRequest{1.5, 2}},
                                              export_::sizing::RenderScale{}, recorder.job());
    ASSERT_TRUE(encoded) << encoded.error();
    const std::vector<std::uint8_t> bytes(encoded->bytes.samples().begin(), encoded->bytes.samples().end());
    const auto decoded = formats::decode_image(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels.width, 12u);
    EXPECT_EQ(decoded->pixels.height, 6u);
}

TEST_F(ExportUpscale, CancellationAndModelFailures) {
    const Document doc = raster_document(4, 2, opaque_pixels());
    Recorder cancelled;
    cancelled.cancel_on_status = "Upscaling · pass 1 / 1 · tiles";
    auto stopped = export_::render_and_encode(doc, {ExportFormat::Png, 1, UpscaleRequest{2.0, 2}},
                                              export_::sizing::RenderScale{}, cancelled.job());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "Cancelled");

    Recorder recorder;
    auto unknown = export_::render_and_encode(doc, {ExportFormat::Png, 1, UpscaleRequest{2.0, 9}},
                                              export_::sizing::RenderScale{}, recorder.job());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Unknown upscaling model");

    upscale::replace_model_bytes_source({});
    test_support::TempDir dir("export-upscale");
    test_support::ScopedEnv env({{"XDG_DATA_HOME", dir.path.c_str()}});
    auto missing = export_::render_and_encode(doc, {ExportFormat::Tiff, 1, UpscaleRequest{2.0, 1}},
                                              export_::sizing::RenderScale{}, recorder.job());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Download this model first");
}

}  // namespace
}  // namespace tsr
