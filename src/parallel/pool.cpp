#include "parallel/pool.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <exception>

namespace tsr::parallel {

struct ThreadCap::Arena {
    explicit Arena(int threads) : arena(threads) {}
    tbb::task_arena arena;
};

namespace {

// The innermost cap of this thread; pool threads inherit their arena instead.
thread_local ThreadCap::Arena* current_cap = nullptr;

// Keeps the first exception thrown by a piece.
class FirstException {
public:
    void record(std::exception_ptr e) {
        bool expected = false;
        if (claimed_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
            error_ = std::move(e);
        }
    }
    std::exception_ptr take() { return std::move(error_); }

private:
    std::atomic<bool> claimed_{false};
    std::exception_ptr error_;
};

}  // namespace

ThreadCap::ThreadCap(std::size_t threads)
    : arena_(
          std::make_unique<Arena>(static_cast<int>(std::clamp<std::size_t>(threads, 1, 1 << 16)))),
      previous_(current_cap) {
    arena_->arena.initialize();
    current_cap = arena_.get();
}

ThreadCap::~ThreadCap() { current_cap = previous_; }

std::size_t thread_count() {
    if (current_cap != nullptr)
        return static_cast<std::size_t>(current_cap->arena.max_concurrency());
    return static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
}

bool FirstError::record(std::string text) {
    int expected = kEmpty;
    if (!state_.compare_exchange_strong(expected, kWriting, std::memory_order_acq_rel)) {
        return false;
    }
    text_ = std::move(text);
    state_.store(kSet, std::memory_order_release);
    return true;
}

std::optional<std::string> FirstError::take() {
    if (state_.load(std::memory_order_acquire) != kSet) return std::nullopt;
    return std::move(text_);
}

namespace detail {

void run_pieces(std::size_t n, StopFlag& stop, PieceRef body) {
    if (n == 0) return;
    FirstException thrown;
    auto piece = [&](const tbb::blocked_range<std::size_t>& range) {
        if (stop.is_set()) return;
        try {
            body(range.begin(), range.end());
        } catch (...) {
            thrown.record(std::current_exception());
            stop.set();
        }
    };
    auto run = [&] {
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1), piece,
                              tbb::auto_partitioner());
        });
    };
    if (current_cap != nullptr) {
        current_cap->arena.execute(run);
    } else {
        run();
    }
    if (auto e = thrown.take()) std::rethrow_exception(e);
}

}  // namespace detail
}  // namespace tsr::parallel
