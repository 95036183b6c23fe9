#include "formats/cli/job_progress.h"

namespace tsr {

std::expected<void, std::string> JobProgress::check_cancelled() const {
    if (cancelled_.load(std::memory_order_relaxed)) return std::unexpected(std::string("Cancelled"));
    return {};
}

void JobProgress::set_status(std::string text, std::uint64_t done, std::uint64_t total) {
    JobStatus copy;
    {
        std::lock_guard lock(mutex_);
        status_ = JobStatus{std::move(text), done, total};
        copy = status_;
    }
    if (on_status_) on_status_(copy);
}

JobStatus JobProgress::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

}  // namespace tsr
