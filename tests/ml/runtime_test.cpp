#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ml/runtime.h"
#include "ml/support.h"
#include "ml/user_data.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tsr {
namespace {

namespace fs = std::filesystem;
using ml::runtime::LookupPlaces;
using test_support::ScopedEnv;
using test_support::TempDir;

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    test_support::write_file(path, std::string_view("lib"));
}

TEST(RuntimeLookup, CandidatesInOrder) {
    LookupPlaces places{std::nullopt, fs::path("/opt/app/bin"), fs::path("/home/u/.local/share/tessarine"), "/src"};
    const std::vector<fs::path> expected{
        "/opt/app/bin/lib/libonnxruntime.so.1",
        "/opt/app/bin/../share/tessarine/lib/libonnxruntime.so.1",
        "/home/u/.local/share/tessarine/lib/libonnxruntime.so.1",
        "/src/target/ml-downloads/onnxruntime-linux-x64-1.30.0/lib/libonnxruntime.so.1",
    };
    EXPECT_EQ(ml::runtime::candidates(places), expected);
    // Places that cannot be determined are left out.
    EXPECT_EQ(ml::runtime::candidates(LookupPlaces{std::nullopt, std::nullopt, std::nullopt, "/src"}),
              std::vector<fs::path>{expected[3]});
}

TEST(RuntimeLookup, FirstRegularFileWins) {
    TempDir dir("ml-lookup");
    LookupPlaces places{std::nullopt, dir / "bin", dir / "data", dir / "src"};
    auto found = ml::runtime::find_library(places);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), ml::runtime::kMissing);

    touch(dir / "data/lib/libonnxruntime.so.1");
    EXPECT_EQ(ml::runtime::find_library(places).value(), dir / "data/lib/libonnxruntime.so.1");
    // Beside the executable comes first.
    touch(dir / "bin/lib/libonnxruntime.so.1");
    EXPECT_EQ(ml::runtime::find_library(places).value(), dir / "bin/lib/libonnxruntime.so.1");
}

TEST(RuntimeLookup, FolderWithTheLibraryNameIsSkipped) {
    TempDir dir("ml-lookup");
    LookupPlaces places{std::nullopt, dir / "bin", dir / "data", dir / "src"};
    fs::create_directories(dir / "bin/lib/libonnxruntime.so.1");
    touch(dir / "data/lib/libonnxruntime.so.1");
    EXPECT_EQ(ml::runtime::find_library(places).value(), dir / "data/lib/libonnxruntime.so.1");
}

TEST(RuntimeLookup, VariableIsUsedUnchangedWithoutExistenceTest) {
    TempDir dir("ml-lookup");
    touch(dir / "bin/lib/libonnxruntime.so.1");
    LookupPlaces places{(dir / "missing.so").string(), dir / "bin", std::nullopt, ""};
    EXPECT_EQ(ml::runtime::find_library(places).value(), dir / "missing.so");
}

TEST(RuntimeLookup, VariableAndUserDataFromEnvironment) {
    ScopedEnv env({{"TESSARINE_ORT_LIBRARY", "relative/lib.so"}, {"XDG_DATA_HOME", "/xdg"}});
    const auto places = ml::runtime::current_lookup_places();
    EXPECT_EQ(places.variable, std::optional<std::string>("relative/lib.so"));
    EXPECT_EQ(places.user_data_dir, std::optional<fs::path>("/xdg/tessarine"));
    EXPECT_TRUE(places.executable_dir.has_value());
}

TEST(RuntimeThreads, ProcessorCountCappedAtFour) {
    const std::pair<unsigned, unsigned> cases[] = {{0, 2}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {16, 4}, {64, 4}};
    for (auto [reported, threads] : cases) EXPECT_EQ(ml::runtime::intra_threads_for(reported), threads) << reported;
}

TEST(UserDataDir, FromEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"/data", "/home/u", fs::path("/data/tessarine")},
        {"relative/data", "/home/u", fs::path("/home/u/.local/share/tessarine")},
        {"", "/home/u", fs::path("/home/u/.local/share/tessarine")},
        {nullptr, "/home/u", fs::path("/home/u/.local/share/tessarine")},
        {"/data", nullptr, fs::path("/data/tessarine")},
        {"relative", nullptr, std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        ScopedEnv env({{"XDG_DATA_HOME", c.xdg}, {"HOME", c.home}});
        auto dir = ml::user_data_dir();
        if (c.expected) {
            ASSERT_TRUE(dir) << dir.error();
            EXPECT_EQ(*dir, *c.expected);
        } else {
            ASSERT_FALSE(dir);
            EXPECT_EQ(dir.error(), "No user data directory is available");
        }
    }
}

// Planar values 0.1, 0.2, ... for a [1, 3, h, w] tensor.
std::vector<float> ramp(std::size_t count) {
    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i) v[i] = static_cast<float>(i % 10) / 10.0f;
    return v;
}

TEST(RunModel, ReturnsTheModelOutput) {
    auto session = ml_test::session_for("nearest_x2");
    ml_test::RecordingSink sink;
    const std::vector<float> input = ramp(3 * 2 * 3);
    auto out = ml::run_model(session, input, {1, 3, 2, 3}, {1, 3, 4, 6}, sink);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->size(), 3u * 4 * 6);
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x) {
                EXPECT_EQ((*out)[(p * 4 + y) * 6 + x], input[(p * 2 + y / 2) * 3 + x / 2]);
            }
        }
    }
}

TEST(RunModel, RefusesOtherShapesAndNonFiniteValues) {
    ml_test::RecordingSink sink;
    auto identity = ml_test::session_for("identity");
    auto wrong = ml::run_model(identity, ramp(3 * 4 * 4), {1, 3, 4, 4}, {1, 3, 8, 8}, sink);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "Model returned invalid image data");
    // One dimension off by one.
    auto off = ml::run_model(identity, ramp(3 * 4 * 5), {1, 3, 4, 5}, {1, 3, 4, 4}, sink);
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error(), "Model returned invalid image data");

    auto sqrt = ml_test::session_for("sqrt_x2");
    std::vector<float> input(3 * 2 * 2, 1.0f);
    ASSERT_TRUE(ml::run_model(sqrt, input, {1, 3, 2, 2}, {1, 3, 4, 4}, sink));
    input[5] = 0.0f;  // one NaN after the square root
    auto nan = ml::run_model(sqrt, input, {1, 3, 2, 2}, {1, 3, 4, 4}, sink);
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error(), "Model returned invalid image data");
}

TEST(RunModel, RuntimeErrorsPassThrough) {
    ml_test::RecordingSink sink;
    auto session = ml_test::session_for("nearest_x2");
    // Fewer values than the shape needs: the runtime refuses the tensor with its own text.
    auto refused = ml::run_model(session, std::vector<float>(5), {1, 3, 2, 2}, {1, 3, 4, 4}, sink);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
    EXPECT_NE(refused.error(), "Cancelled");

    auto builder = ml::runtime::SessionBuilder::create();
    ASSERT_TRUE(builder);
    const std::vector<std::uint8_t> garbage{1, 2, 3, 4};
    auto bad = builder->commit_from_memory(garbage);
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().empty());
}

TEST(RunModel, CancelledBeforeTheRun) {
    auto session = ml_test::session_for("nearest_x2");
    ml_test::RecordingSink sink;
    sink.cancel();
    auto out = ml::run_model(session, ramp(12), {1, 3, 2, 2}, {1, 3, 4, 4}, sink);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Cancelled");
}

TEST(RunModel, CancelledWhileTheRuntimeIsBusy) {
    auto session = ml_test::session_for("slow_x2");
    ml_test::RecordingSink sink;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sink.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    auto out = ml::run_model(session, ramp(3 * 8 * 8), {1, 3, 8, 8}, {1, 3, 16, 16}, sink);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    canceller.join();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Cancelled");
    // The runtime was asked to stop rather than left to finish its long chain.
    EXPECT_LT(elapsed, std::chrono::seconds(20));
}

}  // namespace
}  // namespace tsr
