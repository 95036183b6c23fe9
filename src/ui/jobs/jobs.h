#pragma once
// Background jobs: one thread per job, one result sent back over a channel, the ids of the
// running jobs kept in the interface memory under "background-jobs".
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "ui/context.h"
#include "ui/jobs/channel.h"

namespace tsr::jobs {

inline constexpr std::string_view kBackgroundJobs = "background-jobs";
inline constexpr std::string_view kRequestStopped = "The request stopped. Please try again.";
inline constexpr std::string_view kCancelled = "Cancelled";

// The ids of the running jobs.
using JobRegistry = std::set<std::string, std::less<>>;

// The progress and cancel record a job thread shares with the interface.
class JobProgress {
public:
    JobProgress() = default;
    JobProgress(std::uint32_t done, std::uint32_t total) : done_(done), total_(total) {}

    // Counts above the 32-bit range are stored as its maximum.
    void report(std::string_view text, std::uint64_t done, std::uint64_t total);
    bool is_cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // Fails with "Cancelled" once the job was asked to stop.
    std::expected<void, std::string> check_cancelled() const;
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }

    std::uint32_t done() const { return done_.load(std::memory_order_relaxed); }
    std::uint32_t total() const { return total_.load(std::memory_order_relaxed); }
    std::string status() const;

private:
    mutable std::mutex status_mutex_;
    std::string status_;
    std::atomic<std::uint32_t> done_{0};
    std::atomic<std::uint32_t> total_{0};
    std::atomic<bool> cancelled_{false};
};

// A copy of the running job ids; a missing set reads as empty.
JobRegistry running_jobs(const ui::Context& ctx);
// Registry changes inside one exclusive hold of the memory (copy, change, store back).
void register_job(ui::Memory& memory, std::string_view id);
void unregister(ui::Memory& memory, std::string_view id);

// What a job sends: its output or an error text.
template <class T>
using JobResult = std::expected<T, std::string>;

// The body of every job thread: runs the work, sends its one result and asks for a repaint.
// A work that throws sends nothing, which its poller reads as a stopped request.
template <class T, class Work>
void run_job(Work work, Sender<JobResult<T>> tx, std::shared_ptr<JobProgress> progress,
             std::shared_ptr<ui::RepaintSignal> repaint) {
    {
        Sender<JobResult<T>> sender = std::move(tx);
        try {
            JobResult<T> result = work(*progress);
            progress.reset();
            sender.send(std::move(result));
        } catch (...) {
            // Only this job ends; the sender goes away unsent.
        }
    }
    progress.reset();
    repaint->request();
}

// Starts `run_job` on a new, detached thread. When no thread can be started the work and
// its sender are dropped, so the poller reads a stopped request.
template <class T, class Work>
void spawn_job(Work work, Sender<JobResult<T>> tx, std::shared_ptr<JobProgress> progress,
               std::shared_ptr<ui::RepaintSignal> repaint) {
    try {
        std::thread(
            [work = std::move(work), tx = std::move(tx), progress = std::move(progress),
             repaint = std::move(repaint)]() mutable {
                run_job<T>(std::move(work), std::move(tx), std::move(progress), std::move(repaint));
            })
            .detach();
    } catch (const std::system_error&) {
    }
}

}  // namespace tsr::jobs
