#pragma once
// Budgets of chosen sizes over a scripted memory report.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "resources/pixel_budget.h"

namespace tsr::testing {

inline constexpr std::uint64_t kMiB = 1'048'576;

// The error text of a result, or a marker when it unexpectedly succeeded.
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
    return result ? std::string("<succeeded>") : result.error();
}

// A memory report that tests can change, counting how often it is read.
class FakeMeminfo {
public:
    void set_text(std::optional<std::string> text) {
        std::lock_guard guard(state_->mutex);
        state_->text = std::move(text);
    }
    void set_available(std::uint64_t bytes) {
        set_text("MemTotal:       67108864 kB\nMemAvailable:   " + std::to_string(bytes / 1024) +
                 " kB\n");
    }
    int reads() const {
        std::lock_guard guard(state_->mutex);
        return state_->reads;
    }
    resources::MeminfoSource source() const {
        return [state = state_]() {
            std::lock_guard guard(state->mutex);
            ++state->reads;
            return state->text;
        };
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::optional<std::string> text;
        int reads = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline std::shared_ptr<PixelBudget> make_budget(
    std::uint64_t bytes, const FakeMeminfo* meminfo = nullptr,
    std::chrono::milliseconds wait_limit = std::chrono::milliseconds(30'000)) {
    PixelBudget::Options options;
    options.budget_bytes = bytes;
    options.check_available = meminfo != nullptr;
    if (meminfo != nullptr) options.meminfo = meminfo->source();
    options.wait_limit = wait_limit;
    return PixelBudget::create(std::move(options));
}

}  // namespace tsr::testing
