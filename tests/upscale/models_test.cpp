#include "upscale/models.h"

#include <gtest/gtest.h>

#include "ml/loopback_server.h"
#include "ml/support.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tsr {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

TEST(UpscaleModels, ChoicesAndManifest) {
    struct Row {
        UpscaleModel model;
        const char* label;
        std::uint32_t scale, overlap;
        const char* file;
        std::uint64_t size;
    };
    const Row rows[] = {
        {UpscaleModel::General, "General · fast · bundled", 4, 40, "realesr-general-x4v3.onnx", 4866419},
        {UpscaleModel::Quality, "Photo · high quality ×4", 4, 64, "RealESRGAN_x4plus.onnx", 67051641},
        {UpscaleModel::Native2, "Photo · native ×2", 2, 64, "RealESRGAN_x2plus.onnx", 67075996},
        {UpscaleModel::Illustration, "Illustration · ×4", 4, 64, "RealESRGAN_x4plus_anime_6B.onnx", 17939966},
    };
    ASSERT_EQ(upscale::manifest().size(), 4u);
    for (const Row& r : rows) {
        const auto& info = upscale::model_info(r.model);
        EXPECT_EQ(info.label, r.label);
        EXPECT_EQ(info.scale, r.scale);
        EXPECT_EQ(info.overlap, r.overlap);
        const auto& entry = upscale::manifest()[static_cast<std::size_t>(r.model)];
        EXPECT_EQ(entry.filename, r.file);
        EXPECT_EQ(entry.size, r.size);
    }
    EXPECT_EQ(upscale::manifest_text().back(), '\n');
}

TEST(UpscaleModels, AvailabilityAndLoading) {
    TempDir dir("upscale-store");
    ScopedEnv env({{"XDG_DATA_HOME", dir.path.c_str()}});
    const fs::path models = dir / "tessarine/models";
    EXPECT_EQ(upscale::model_path(UpscaleModel::Native2).value(), models / "RealESRGAN_x2plus.onnx");
    EXPECT_TRUE(upscale::model_available(UpscaleModel::General));
    EXPECT_FALSE(upscale::model_available(UpscaleModel::Native2));
    ml_test::RecordingSink sink;
    EXPECT_EQ(upscale::load_model_bytes(UpscaleModel::Native2, sink).error(), "Download this model first");
    fs::create_directories(models);
    test_support::write_file(models / "RealESRGAN_x2plus.onnx", std::string_view(""));
    fs::resize_file(models / "RealESRGAN_x2plus.onnx", 67075996 - 1);
    EXPECT_TRUE(upscale::model_available(UpscaleModel::Native2));
    EXPECT_EQ(upscale::load_model_bytes(UpscaleModel::Native2, sink).error(),
              "Model size mismatch. Download a verified copy again.");
}

TEST(UpscaleModels, Downloads) {
    TempDir dir("upscale-store");
    ScopedEnv env({{"XDG_DATA_HOME", dir.path.c_str()}, {"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}});
    ml_test::RecordingSink sink;
    // The built-in model needs no network and touches nothing.
    EXPECT_TRUE(upscale::download_model_from("http://127.0.0.1:9", UpscaleModel::General, sink));
    EXPECT_TRUE(test_support::names_in(dir.path).empty());

    // A short response is refused and leaves neither the model nor a partial file.
    ml_test::LoopbackServer server({ml_test::LoopbackServer::ok("not the model")});
    auto refused = upscale::download_model_from(server.url(""), UpscaleModel::Illustration, sink);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Model verification failed (size or SHA-256). The download was rejected.");
    EXPECT_TRUE(test_support::names_in(dir / "tessarine/models").empty());

    ml_test::RecordingSink cancelled;
    cancelled.cancel();
    EXPECT_EQ(upscale::download_model_from("http://127.0.0.1:9", UpscaleModel::Quality, cancelled).error(),
              "Cancelled");
}

}  // namespace
}  // namespace tsr
