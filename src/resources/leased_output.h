#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "resources/leased_buffer.h"

namespace tsr {
namespace resources {

// A leased list that grows: each growth is admitted before memory is requested, and appends grow
// the capacity by a quarter, to at least 1024 elements.
template <class T>
class GrowableBuffer {
public:
    using Result = std::expected<GrowableBuffer, std::string>;

    // Empty, with room for n elements.
    static Result with_capacity(std::size_t n,
                                const std::shared_ptr<PixelBudget>& budget = PixelBudget::global());
    // 8-bit samples as v / 255.
    static Result from_u8_samples(std::span<const std::uint8_t> samples)
        requires std::same_as<T, float>;

    // Moves to storage of exactly new_capacity elements, unless it is already that large.
    std::expected<void, std::string> grow(std::size_t new_capacity);
    std::expected<void, std::string> extend_from_slice(std::span<const T> items);
    // Sets the length to n elements within the present capacity (new elements are zero) and
    // returns them for writing in place.
    std::expected<std::span<T>, std::string> resize_within_capacity(std::size_t n);

    std::span<const T> samples() const { return buffer_.samples(); }
    std::span<T> samples_mut() { return buffer_.samples_mut(); }
    std::size_t size() const { return buffer_.size(); }
    std::size_t capacity() const { return buffer_.capacity(); }
    const MemoryLease& lease() const { return buffer_.lease(); }

    std::pair<std::vector<T>, MemoryLease> into_shared() && {
        return std::move(buffer_).into_shared();
    }

private:
    friend class PhotoEncoderOutput;

    explicit GrowableBuffer(LeasedBuffer<T> buffer) : buffer_(std::move(buffer)) {}

    LeasedBuffer<T> buffer_;
};

extern template class GrowableBuffer<std::uint8_t>;
extern template class GrowableBuffer<float>;

// Growable byte output of encoders and writers.
using LeasedOutput = GrowableBuffer<std::uint8_t>;

}  // namespace resources

// Growable 4-byte samples.
using BudgetedBuffer = resources::GrowableBuffer<float>;

}  // namespace tsr
