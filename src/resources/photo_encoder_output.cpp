#include "resources/photo_encoder_output.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "resources/saturating.h"

namespace tsr::resources {
namespace {

constexpr const char* kCancelled = "Photo opening cancelled.";
constexpr const char* kPastLimit = "Photo encoder exceeded its admitted output size";
constexpr const char* kGrowthOverflow = "Output growth overflows";
constexpr const char* kGrowFailed = "Not enough memory to grow output storage";

constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

}  // namespace

std::expected<PhotoEncoderOutput, std::string> PhotoEncoderOutput::create(
    JobControl job, std::uint64_t limit, std::size_t initial_capacity,
    const std::shared_ptr<PixelBudget>& budget) {
    auto output = LeasedOutput::with_capacity(initial_capacity, budget);
    if (!output) return std::unexpected(std::move(output.error()));
    return PhotoEncoderOutput(std::move(*output), std::move(job), limit);
}

std::expected<void, std::string> PhotoEncoderOutput::grow_to_fit(std::uint64_t end) {
    auto& buffer = output_.buffer_;
    const std::uint64_t capacity = buffer.capacity();
    const std::uint64_t target = std::max(detail::saturating_add(capacity, capacity), end);
    if (capacity > kMaxBytes - target) return std::unexpected(std::string(kGrowthOverflow));

    const MemoryLease& lease = buffer.lease();
    // Old and new storage both exist while the contents move.
    if (auto admitted = PixelBudget::admit_waiting(lease, capacity + target, job_, true);
        !admitted) {
        return admitted;
    }
    if (job_.cancel_flag().load()) {
        if (auto back = PixelBudget::admit(lease, capacity); !back) return back;
        return std::unexpected(std::string(kCancelled));
    }
    if (!buffer.reallocate_exact(target)) {
        if (auto back = PixelBudget::admit(lease, capacity); !back) return back;
        return std::unexpected(std::string(kGrowFailed));
    }
    if (auto bound = buffer.rebind(); !bound) return bound;
    if (auto admitted = PixelBudget::admit(lease, target); !admitted) return admitted;
    return {};
}

std::expected<std::size_t, std::string> PhotoEncoderOutput::write(
    std::span<const std::uint8_t> bytes) {
    if (job_.cancel_flag().load()) return std::unexpected(std::string(kCancelled));
    const std::uint64_t n = bytes.size();
    if (position_ > kMaxBytes - n || position_ + n > limit_) {
        return std::unexpected(std::string(kPastLimit));
    }
    const std::uint64_t end = position_ + n;
    auto& buffer = output_.buffer_;
    if (end > buffer.capacity()) {
        if (auto grown = grow_to_fit(end); !grown) return std::unexpected(std::move(grown.error()));
    }
    if (job_.cancel_flag().load()) return std::unexpected(std::string(kCancelled));

    auto& storage = buffer.samples_;
    if (end > storage.size()) storage.resize(end);
    if (n != 0) std::memcpy(storage.data() + position_, bytes.data(), n);
    if (auto bound = buffer.rebind(); !bound) return std::unexpected(std::move(bound.error()));
    position_ = end;
    return bytes.size();
}

std::expected<void, std::string> PhotoEncoderOutput::write_all(
    std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto written = write(bytes);
        if (!written) return std::unexpected(std::move(written.error()));
        bytes = bytes.subspan(*written);
    }
    return {};
}

}  // namespace tsr::resources
