// The runtime is looked up once per process, so each case runs in a process of its own: ctest
// names the case in TSR_RUNTIME_CASE and the other cases skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ml/runtime.h"
#include "support/temp_dir.h"

namespace tsr {
namespace {

bool chosen(const char* name) {
    const char* selected = std::getenv("TSR_RUNTIME_CASE");
    return selected != nullptr && std::string(selected) == name;
}

#define RUNTIME_CASE(name) \
    if (!chosen(name)) GTEST_SKIP() << "runs in its own process"

TEST(RuntimeOnce, MissingFileNamedByTheVariable) {
    RUNTIME_CASE("missing");
    ::setenv("TESSARINE_ORT_LIBRARY", "/nonexistent/libonnxruntime.so.1", 1);
    auto ok = ml::runtime::ensure_runtime();
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error(),
              "Cannot load ONNX Runtime: /nonexistent/libonnxruntime.so.1: cannot open shared object file: No such "
              "file or directory");
}

TEST(RuntimeOnce, LibraryWithoutTheEntryPoint) {
    RUNTIME_CASE("no-entry");
    ::setenv("TESSARINE_ORT_LIBRARY", TSR_FAKE_ORT_NO_ENTRY, 1);
    auto ok = ml::runtime::ensure_runtime();
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error(), std::string("Cannot load ONNX Runtime: ") + TSR_FAKE_ORT_NO_ENTRY +
                              ": undefined symbol: OrtGetApiBase");
}

TEST(RuntimeOnce, LibraryOfAnOlderVersion) {
    RUNTIME_CASE("old-version");
    ::setenv("TESSARINE_ORT_LIBRARY", TSR_FAKE_ORT_OLD, 1);
    auto ok = ml::runtime::ensure_runtime();
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error(), std::string("Cannot load ONNX Runtime: ") + TSR_FAKE_ORT_OLD +
                              ": ONNX Runtime 1.2.3 does not offer API version 21");
}

TEST(RuntimeOnce, FailureIsKeptUntilRestart) {
    RUNTIME_CASE("kept");
    test_support::TempDir dir("ml-once");
    ::setenv("TESSARINE_ORT_LIBRARY", (dir / "libonnxruntime.so.1").c_str(), 1);
    auto first = ml::runtime::ensure_runtime();
    ASSERT_FALSE(first);
    // Installing the library afterwards does not help this process.
    ::setenv("TESSARINE_ORT_LIBRARY", TSR_TEST_ORT_LIBRARY, 1);
    auto second = ml::runtime::ensure_runtime();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), first.error());
    EXPECT_FALSE(ml::runtime::SessionBuilder::create());
}

TEST(RuntimeOnce, LoadsTheLibraryOnce) {
    RUNTIME_CASE("loads");
    ::setenv("TESSARINE_ORT_LIBRARY", TSR_TEST_ORT_LIBRARY, 1);
    EXPECT_TRUE(ml::runtime::ensure_runtime());
    ::setenv("TESSARINE_ORT_LIBRARY", "/nonexistent/libonnxruntime.so.1", 1);
    EXPECT_TRUE(ml::runtime::ensure_runtime());
    EXPECT_TRUE(ml::runtime::SessionBuilder::create());
}

}  // namespace
}  // namespace tsr
