#pragma once
// What the model tests share: a progress sink that records its reports and can be cancelled,
// the ONNX Runtime library the tests open, and the tiny models made at build time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "ml/runtime.h"
#include "resources/progress_sink.h"
#include "support/temp_dir.h"

namespace tsr::ml_test {

struct Report {
    std::string text;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    friend bool operator==(const Report&, const Report&) = default;
};

class RecordingSink final : public ProgressSink {
public:
    void report_status(const std::string& text, std::uint64_t done, std::uint64_t total) override {
        std::lock_guard lock(mutex_);
        reports_.push_back({text, done, total});
        if (cancel_after_ > 0 && reports_.size() >= cancel_after_) cancel();
    }
    bool is_cancelled() const override { return cancelled_.load(); }
    void cancel() { cancelled_.store(true); }
    // Cancels itself once it has received `count` reports.
    void cancel_after_reports(std::size_t count) { cancel_after_ = count; }
    std::vector<Report> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
    std::atomic<bool> cancelled_{false};
    std::size_t cancel_after_ = 0;
};

// Points the process at the test library before its one runtime lookup, then loads it.
inline void ensure_test_runtime() {
    ::setenv("TESSARINE_ORT_LIBRARY", TSR_TEST_ORT_LIBRARY, 1);
    auto ok = ml::runtime::ensure_runtime();
    ASSERT_TRUE(ok) << ok.error();
}

inline std::vector<std::uint8_t> model_bytes(const std::string& name) {
    return test_support::read_bytes(std::string(TSR_TEST_MODEL_DIR) + "/" + name + ".onnx");
}

// A session over one of the test models, configured the way the upscaler configures its own.
inline ml::runtime::Session session_for(const std::string& name) {
    ensure_test_runtime();
    auto builder = ml::runtime::SessionBuilder::create();
    EXPECT_TRUE(builder) << builder.error();
    EXPECT_TRUE(builder->set_intra_threads(ml::runtime::intra_threads()));
    EXPECT_TRUE(builder->disable_memory_pattern());
    ml::runtime::with_cpu_provider(*builder);
    const auto bytes = model_bytes(name);
    auto session = builder->commit_from_memory(bytes);
    if (!session) {
        ADD_FAILURE() << session.error();
        std::abort();
    }
    return std::move(*session);
}

}  // namespace tsr::ml_test
