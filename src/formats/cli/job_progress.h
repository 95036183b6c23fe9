#pragma once
// The progress and cancel handle a background job shares with the interface thread.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>

namespace tsr {

struct JobStatus {
    std::string text;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    friend bool operator==(const JobStatus&, const JobStatus&) = default;
};

class JobProgress {
public:
    // `on_status` runs on the job's thread after each status change (a repaint request).
    explicit JobProgress(std::function<void(const JobStatus&)> on_status = {}) : on_status_(std::move(on_status)) {}

    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    // "Cancelled" once the job has been cancelled.
    std::expected<void, std::string> check_cancelled() const;

    void set_status(std::string text, std::uint64_t done, std::uint64_t total);
    JobStatus status() const;

private:
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    JobStatus status_;
    std::function<void(const JobStatus&)> on_status_;
};

}  // namespace tsr
