#include "ui/jobs/jobs.h"

#include <limits>

namespace tsr::jobs {
namespace {
std::uint32_t saturate(std::uint64_t v) {
    return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(v);
}
}  // namespace

void JobProgress::report(std::string_view text, std::uint64_t done, std::uint64_t total) {
    {
        std::lock_guard lock(status_mutex_);
        status_.assign(text);
    }
    total_.store(saturate(total), std::memory_order_relaxed);
    done_.store(saturate(done), std::memory_order_relaxed);
}

std::expected<void, std::string> JobProgress::check_cancelled() const {
    if (is_cancelled()) return std::unexpected(std::string(kCancelled));
    return {};
}

std::string JobProgress::status() const {
    std::lock_guard lock(status_mutex_);
    return status_;
}

JobRegistry running_jobs(const ui::Context& ctx) {
    return ctx.get<JobRegistry>(kBackgroundJobs).value_or(JobRegistry{});
}

void register_job(ui::Memory& memory, std::string_view id) {
    JobRegistry set;
    if (const JobRegistry* stored = memory.find<JobRegistry>(kBackgroundJobs)) set = *stored;
    set.emplace(id);
    memory.put(kBackgroundJobs, std::move(set));
}

void unregister(ui::Memory& memory, std::string_view id) {
    JobRegistry set;
    if (const JobRegistry* stored = memory.find<JobRegistry>(kBackgroundJobs)) set = *stored;
    if (auto it = set.find(id); it != set.end()) set.erase(it);
    memory.put(kBackgroundJobs, std::move(set));
}

}  // namespace tsr::jobs
