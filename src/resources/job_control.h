#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace tsr {

// Shared between a job and its worker; copies refer to the same four atomics.
class JobControl {
public:
    // A fresh control with nothing set.
    static JobControl create();

    std::atomic<bool>& cancel_flag() const { return shared_->cancel; }
    std::atomic<std::uint32_t>& state() const { return shared_->state; }
    std::atomic<std::uint64_t>& progress_done() const { return shared_->progress_done; }
    std::atomic<std::uint64_t>& progress_total() const { return shared_->progress_total; }
    // Last progress stage code of a running RAW decode.
    std::atomic<std::int32_t>& stage() const { return shared_->stage; }
    // Set while the native RAW decoder runs.
    std::atomic<bool>& native_decoding() const { return shared_->native_decoding; }
    // Bytes the running RAW decode last asked the pixel budget for.
    std::atomic<std::uint64_t>& memory_estimate() const { return shared_->memory_estimate; }

private:
    struct Shared {
        std::atomic<bool> cancel{false};
        std::atomic<std::uint32_t> state{0};
        std::atomic<std::uint64_t> progress_done{0};
        std::atomic<std::uint64_t> progress_total{0};
        std::atomic<std::int32_t> stage{0};
        std::atomic<bool> native_decoding{false};
        std::atomic<std::uint64_t> memory_estimate{0};
    };

    explicit JobControl(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::shared_ptr<Shared> shared_;
};

}  // namespace tsr
