#pragma once
// What long model and photo work reports to: a status text with done and total counts, and the
// job's cancellation. Background jobs implement it; the work may ask from any thread.
#include <cstdint>
#include <expected>
#include <string>

namespace tsr {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Counts above the 32-bit range are shown clamped.
    virtual void report_status(const std::string& text, std::uint64_t done, std::uint64_t total) = 0;
    virtual bool is_cancelled() const = 0;
    // "Cancelled" once the job was cancelled.
    std::expected<void, std::string> check_cancelled() const {
        if (is_cancelled()) return std::unexpected(std::string("Cancelled"));
        return {};
    }
};

}  // namespace tsr
