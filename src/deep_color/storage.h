#pragma once
// Native pixel storage: shared, budget-charged, copy-on-write sample arrays and the record of a
// raster's full-precision samples.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "resources/leased_buffer.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"

namespace tsr::deep_color {

// A shared array of bytes or 4-byte float samples whose capacity is charged to the pixel budget
// for as long as any handle lives. Read-only while shared; make_mut copies first.
template <class T>
class SampleStorage {
    static_assert(sizeof(T) == 1 || sizeof(T) == 4, "bytes or 4-byte samples");

public:
    using Result = std::expected<SampleStorage, std::string>;

    SampleStorage() : block_(empty_block()) {}

    // Length 0, no memory, a lease of 0 bytes.
    static SampleStorage empty() { return SampleStorage(); }
    // n zero elements.
    static Result zeroed(std::size_t n) {
        auto buffer = resources::LeasedBuffer<T>::zeroed_samples(n);
        if (!buffer) return std::unexpected(std::move(buffer.error()));
        return adopt(std::move(*buffer).into_shared());
    }
    // n zero elements, the hook consulted by the budget while admitting.
    static Result zeroed_with_hook(std::size_t n, const AdmitHook& hook) {
        auto buffer = resources::LeasedBuffer<T>::zeroed_samples_with_hook(n, hook);
        if (!buffer) return std::unexpected(std::move(buffer.error()));
        return adopt(std::move(*buffer).into_shared());
    }
    // Adopts the vector without copying; its whole capacity is charged.
    static Result from_vec(std::vector<T> values) {
        if (values.capacity() > (std::uint64_t{1} << 62) - 1) {
            return std::unexpected(std::string("Pixel capacity overflows"));
        }
        auto lease = MemoryLease::acquire(PixelBudget::global(),
                                          std::uint64_t{values.capacity()} * sizeof(T));
        if (!lease) return std::unexpected(std::move(lease.error()));
        return adopt({std::move(values), std::move(*lease)});
    }
    static Result copy_of(std::span<const T> values) {
        auto buffer = resources::LeasedBuffer<T>::copy_from_slice(PixelBudget::global(), values);
        if (!buffer) return std::unexpected(std::move(buffer.error()));
        return adopt(std::move(*buffer).into_shared());
    }

    std::span<const T> values() const { return block_->values; }
    std::size_t size() const { return block_->values.size(); }
    bool empty_storage() const { return block_->values.empty(); }
    // Bytes this array holds of the budget.
    std::uint64_t charged_bytes() const { return block_->lease ? block_->lease->admitted() : 0; }
    bool shares_with(const SampleStorage& o) const { return block_ == o.block_; }
    // The values as a shared read-only list that keeps this array, lease included, alive.
    std::shared_ptr<const std::vector<T>> shared_values() const {
        return std::shared_ptr<const std::vector<T>>(block_, &block_->values);
    }

    // Write access; a shared array is first copied into a new array of the same budget. On error
    // the handle is unchanged.
    std::expected<std::span<T>, std::string> make_mut() {
        // The caller owns this handle, so no other thread can clone it: a count of one is final.
        if (block_ == empty_block()) return std::span<T>();
        if (block_.use_count() != 1) {
            const auto& budget =
                block_->lease ? block_->lease->budget() : PixelBudget::global();
            auto copy = resources::LeasedBuffer<T>::copy_from_slice(
                budget, std::span<const T>(block_->values));
            if (!copy) return std::unexpected(std::move(copy.error()));
            *this = adopt(std::move(*copy).into_shared());
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        return std::span<T>(const_cast<Block&>(*block_).values);
    }

private:
    struct Block {
        std::vector<T> values;
        std::optional<MemoryLease> lease;
    };

    explicit SampleStorage(std::shared_ptr<const Block> block) : block_(std::move(block)) {}

    static SampleStorage adopt(std::pair<std::vector<T>, MemoryLease> parts) {
        return SampleStorage(std::make_shared<const Block>(
            Block{std::move(parts.first), std::move(parts.second)}));
    }
    static const std::shared_ptr<const Block>& empty_block() {
        static const std::shared_ptr<const Block> block = std::make_shared<const Block>();
        return block;
    }

    std::shared_ptr<const Block> block_;
};

using FloatStorage = SampleStorage<float>;
using ByteStorage = SampleStorage<std::uint8_t>;

enum class SampleDepth : std::uint8_t { U8 = 0, U16 = 1, F32 = 2 };

// A raster's full-precision part, fields in their stored order.
struct NativePixels {
    std::optional<FloatStorage> cmyk;  // C, M, Y, K, A per pixel; authoritative when present
    ByteStorage icc_profile;           // empty: untagged
    std::uint32_t intent = 1;
    SampleDepth depth = SampleDepth::U8;
    FloatStorage samples;  // R, G, B, A per pixel, straight alpha
};

// A raster: width × height pixels, its 8-bit straight-alpha sRGB display rendering and optional
// native samples.
struct Raster {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    ByteStorage data;
    std::optional<NativePixels> native;
    std::uint64_t generation = 1;
};

// width × height × per_pixel, refusing zero sizes and counts of 2^61 or more.
std::expected<std::uint64_t, std::string> checked_pixel_buffer_len(std::uint32_t width,
                                                                   std::uint32_t height,
                                                                   std::uint64_t per_pixel);

// Whether the bits of v, sign cleared, are below those of infinity.
inline bool is_finite_sample(float v) {
    std::uint32_t bits;
    __builtin_memcpy(&bits, &v, 4);
    return (bits & 0x7FFFFFFFu) < 0x7F800000u;
}

}  // namespace tsr::deep_color
