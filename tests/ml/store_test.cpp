#include <gtest/gtest.h>

#include "ml/models/background.h"
#include "ml/models/store.h"
#include "ml/support.h"
#include "ml/verify.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tsr {
namespace {

namespace fs = std::filesystem;
using background_removal::BackgroundModel;
using test_support::ScopedEnv;
using test_support::TempDir;

struct DataHome {
    TempDir dir{"ml-store"};
    ScopedEnv env{{"XDG_DATA_HOME", dir.path.c_str()}};
    fs::path models() const { return dir / "tessarine/models"; }
};

TEST(BackgroundModels, PinnedTable) {
    EXPECT_EQ(background_removal::pinned(BackgroundModel::U2NetP).file_name, "u2netp.onnx");
    EXPECT_EQ(background_removal::pinned(BackgroundModel::U2NetP).size, 4574861u);
    EXPECT_TRUE(background_removal::pinned(BackgroundModel::U2NetP).built_in);
    EXPECT_EQ(background_removal::pinned(BackgroundModel::U2Net).file_name, "u2net.onnx");
    EXPECT_EQ(background_removal::pinned(BackgroundModel::U2Net).size, 175997641u);
    EXPECT_EQ(background_removal::pinned(BackgroundModel::IsNetGeneralUse).file_name, "isnet-general-use.onnx");
    EXPECT_EQ(background_removal::pinned(BackgroundModel::IsNetGeneralUse).size, 178648008u);
}

TEST(BackgroundModels, Availability) {
    DataHome home;
    EXPECT_EQ(background_removal::model_path(BackgroundModel::U2Net).value(), home.models() / "u2net.onnx");
    // The built-in choice needs no folder at all.
    EXPECT_TRUE(background_removal::model_available(BackgroundModel::U2NetP));
    EXPECT_FALSE(background_removal::model_available(BackgroundModel::U2Net));
    fs::create_directories(home.models() / "u2net.onnx");
    EXPECT_FALSE(background_removal::model_available(BackgroundModel::U2Net));
    test_support::write_file(home.models() / "isnet-general-use.onnx", std::string_view("x"));
    EXPECT_TRUE(background_removal::model_available(BackgroundModel::IsNetGeneralUse));
}

TEST(BackgroundModels, WithoutUserDataFolder) {
    ScopedEnv env({{"XDG_DATA_HOME", nullptr}, {"HOME", nullptr}});
    EXPECT_EQ(background_removal::model_path(BackgroundModel::U2Net).error(), "No user data directory is available");
    EXPECT_FALSE(background_removal::model_available(BackgroundModel::U2Net));
    EXPECT_TRUE(background_removal::model_available(BackgroundModel::U2NetP));
    ml_test::RecordingSink sink;
    EXPECT_EQ(background_removal::load_model_bytes(BackgroundModel::U2Net, sink).error(),
              "No user data directory is available");
}

TEST(BackgroundModels, LoadRefusals) {
    DataHome home;
    ml_test::RecordingSink sink;
    EXPECT_EQ(background_removal::load_model_bytes(BackgroundModel::U2Net, sink).error(),
              "Download this model first using the Download button");
    // One byte short: refused by its length alone.
    fs::create_directories(home.models());
    test_support::write_file(home.models() / "u2net.onnx", std::string_view(""));
    fs::resize_file(home.models() / "u2net.onnx", 175997640);
    EXPECT_EQ(background_removal::load_model_bytes(BackgroundModel::U2Net, sink).error(),
              "Model size mismatch. Download a verified copy again.");
    ml_test::RecordingSink cancelled;
    cancelled.cancel();
    EXPECT_EQ(background_removal::load_model_bytes(BackgroundModel::U2NetP, cancelled).error(), "Cancelled");
}

TEST(BackgroundModels, DownloadingTheBuiltInModelTouchesNothing) {
    DataHome home;
    ml_test::RecordingSink sink;
    EXPECT_TRUE(background_removal::download_model(BackgroundModel::U2NetP, sink));
    EXPECT_FALSE(fs::exists(home.dir / "tessarine"));
    EXPECT_TRUE(sink.reports().empty());
}

TEST(ModelStore, LoadVerifiedChecksEveryLoad) {
    TempDir dir("ml-store");
    const std::string body = "model bytes of a pinned file";
    const fs::path path = dir / "model.onnx";
    test_support::write_file(path, body);
    ml::Sha256 d;
    d.update({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
    const std::string digest = d.finish_hex();
    ml_test::RecordingSink sink;
    auto loaded = ml::models::load_verified(false, {}, path, body.size(), digest, "missing", sink);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(std::string(loaded->begin(), loaded->end()), body);

    // The same length with one byte changed.
    std::string changed = body;
    changed[3] = 'X';
    test_support::write_file(path, changed);
    EXPECT_EQ(ml::models::load_verified(false, {}, path, body.size(), digest, "missing", sink).error(),
              "Model verification failed (size or SHA-256). The model was rejected.");
    EXPECT_EQ(ml::models::load_verified(false, {}, dir / "absent.onnx", body.size(), digest, "missing", sink).error(),
              "missing");
    // Built-in bytes go through the same check.
    const std::span<const std::uint8_t> built_in(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    EXPECT_TRUE(ml::models::load_verified(true, built_in, std::unexpected("unused"), body.size(), digest, "", sink));
    EXPECT_FALSE(ml::models::load_verified(true, built_in.first(4), std::unexpected("unused"), body.size(), digest, "",
                                           sink));
}

}  // namespace
}  // namespace tsr
