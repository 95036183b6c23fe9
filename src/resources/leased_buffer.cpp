#include "resources/leased_buffer.h"

#include <atomic>

namespace tsr {

namespace resources::detail {

bool can_adopt(const MemoryLease& lease, std::uint64_t capacity_bytes) {
    return lease.budget() == PixelBudget::global() && lease.use_count() == 1 &&
           lease.admitted() >= capacity_bytes;
}

}  // namespace resources::detail

SampleStorage::SampleStorage(resources::LeasedBuffer<std::uint8_t> buffer)
    : buffer_(std::make_shared<resources::LeasedBuffer<std::uint8_t>>(std::move(buffer))) {}

std::span<const std::uint8_t> SampleStorage::bytes() const { return buffer_->samples(); }

std::size_t SampleStorage::size() const { return buffer_->size(); }

const MemoryLease& SampleStorage::lease() const { return buffer_->lease(); }

std::expected<std::span<std::uint8_t>, std::string> SampleStorage::make_mut() {
    if (buffer_.use_count() != 1) {
        auto copy = resources::LeasedBuffer<std::uint8_t>::copy_from_slice(
            buffer_->lease().budget(), buffer_->samples());
        if (!copy) return std::unexpected(std::move(copy.error()));
        buffer_ = std::make_shared<resources::LeasedBuffer<std::uint8_t>>(std::move(*copy));
    }
    // Pairs with the release of other handles, so their reads happen before our writes.
    std::atomic_thread_fence(std::memory_order_acquire);
    // Only this handle refers to the buffer, which was created non-const.
    return const_cast<resources::LeasedBuffer<std::uint8_t>&>(*buffer_).samples_mut();
}

}  // namespace tsr
