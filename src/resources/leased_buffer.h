#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"

namespace tsr {

namespace resources {
template <class T>
class LeasedBuffer;
template <class T>
class GrowableBuffer;
class PhotoEncoderOutput;
}  // namespace resources

// A shared handle to a leased byte buffer with copy-on-write access. Safe to pass between threads.
class SampleStorage {
public:
    explicit SampleStorage(resources::LeasedBuffer<std::uint8_t> buffer);

    std::span<const std::uint8_t> bytes() const;
    std::size_t size() const;
    const MemoryLease& lease() const;
    // Write access; copies the bytes into a new leased buffer on the same budget first when
    // another handle shares them.
    std::expected<std::span<std::uint8_t>, std::string> make_mut();

private:
    std::shared_ptr<const resources::LeasedBuffer<std::uint8_t>> buffer_;
};

namespace resources {

namespace detail {

inline constexpr const char* kSizeOverflow = "Buffer allocation size overflow";
inline constexpr const char* kAllocateFailed = "Not enough memory to allocate pixel samples";
inline constexpr const char* kCopyFailed = "Not enough memory to copy pixel samples";
inline constexpr const char* kAdoptRefused =
    "Buffer adoption needs one exclusive same-pool lease covering its allocation capacity";

template <class T>
bool reserve_exact(std::vector<T>& samples, std::size_t n) noexcept {
    try {
        samples.reserve(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Whether the lease may cover an adopted list: process-wide, held once, large enough.
bool can_adopt(const MemoryLease& lease, std::uint64_t capacity_bytes);

}  // namespace detail

// A fixed-length list of samples whose memory is covered by a lease. The lease is bound to the
// buffer, so the budget counts its filled bytes as in use.
template <class T>
class LeasedBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "leased samples are plain values");

public:
    using Result = std::expected<LeasedBuffer, std::string>;

    // n zero elements on the process-wide budget.
    static Result zeroed_samples(std::size_t n) { return make_zeroed(n, nullptr); }
    // The same, the hook run at both admissions.
    static Result zeroed_samples_with_hook(std::size_t n, const AdmitHook& hook) {
        return make_zeroed(n, &hook);
    }

    // n zero bytes under a fresh lease on the process-wide budget, waiting for room or not and
    // observing the job's cancel flag.
    static Result zeroed_bytes(std::size_t n, const JobControl& job, bool wait)
        requires std::same_as<T, std::uint8_t>
    {
        auto lease = wait ? MemoryLease::acquire_waiting(n, job) : MemoryLease::acquire_cancellable(n, job);
        if (!lease) return std::unexpected(std::move(lease.error()));
        std::vector<T> storage;
        if (!detail::reserve_exact(storage, n)) return std::unexpected(std::string(detail::kAllocateFailed));
        if (auto admitted = PixelBudget::admit_waiting(*lease, storage.capacity(), job, wait); !admitted) {
            return std::unexpected(std::move(admitted.error()));
        }
        storage.resize(n);
        return bind_new(std::move(storage), std::move(*lease));
    }

    static Result copy_from_slice(const std::shared_ptr<PixelBudget>& budget,
                                  std::span<const T> samples) {
        auto lease = MemoryLease::acquire(budget, samples.size_bytes());
        if (!lease) return std::unexpected(std::move(lease.error()));
        std::vector<T> storage;
        if (!detail::reserve_exact(storage, samples.size())) {
            return std::unexpected(std::string(detail::kCopyFailed));
        }
        if (auto admitted = PixelBudget::admit(*lease, storage.capacity() * sizeof(T)); !admitted) {
            return std::unexpected(std::move(admitted.error()));
        }
        storage.insert(storage.end(), samples.begin(), samples.end());
        return bind_new(std::move(storage), std::move(*lease));
    }

    // Adopts a list under a new lease of its capacity on the process-wide budget.
    static std::expected<SampleStorage, std::string> from_vec(std::vector<T> list)
        requires std::same_as<T, std::uint8_t>
    {
        auto lease = MemoryLease::acquire(PixelBudget::global(), list.capacity());
        if (!lease) return std::unexpected(std::move(lease.error()));
        return from_vec_with_lease(std::move(list), std::move(*lease));
    }

    // The lease must be the caller's only handle, on the process-wide budget, covering the
    // list's capacity.
    static std::expected<SampleStorage, std::string> from_vec_with_lease(std::vector<T> list,
                                                                         MemoryLease lease)
        requires std::same_as<T, std::uint8_t>
    {
        if (!detail::can_adopt(lease, list.capacity())) {
            return std::unexpected(std::string(detail::kAdoptRefused));
        }
        auto buffer = bind_new(std::move(list), std::move(lease));
        if (!buffer) return std::unexpected(std::move(buffer.error()));
        return SampleStorage(std::move(*buffer));
    }

    // 16-bit samples in their shared form; the same lease rules as from_vec_with_lease.
    static std::expected<std::shared_ptr<const LeasedBuffer>, std::string> from_u16_vec_with_lease(
        std::vector<T> list, MemoryLease lease)
        requires std::same_as<T, std::uint16_t>
    {
        if (!detail::can_adopt(lease, std::uint64_t{list.capacity()} * sizeof(T))) {
            return std::unexpected(std::string(detail::kAdoptRefused));
        }
        auto buffer = bind_new(std::move(list), std::move(lease));
        if (!buffer) return std::unexpected(std::move(buffer.error()));
        return std::make_shared<const LeasedBuffer>(std::move(*buffer));
    }

    // Takes the list out. The lease keeps covering its capacity but counts no bytes in use.
    std::pair<std::vector<T>, MemoryLease> into_shared() && {
        std::vector<T> list;
        {
            auto lock = lease_.budget()->lock();
            list = std::move(samples_);
            samples_ = std::vector<T>();
            MemoryLease::unbind(lock, lease_, token_, false);
            detached_ = true;
        }
        return {std::move(list), std::move(lease_)};
    }

    LeasedBuffer(LeasedBuffer&& other) noexcept
        : samples_(std::move(other.samples_)),
          token_(std::move(other.token_)),
          lease_(std::move(other.lease_)),
          detached_(std::exchange(other.detached_, true)) {}

    LeasedBuffer& operator=(LeasedBuffer&& other) noexcept {
        if (this != &other) {
            if (!detached_) release_storage();
            samples_ = std::move(other.samples_);
            token_ = std::move(other.token_);
            lease_ = std::move(other.lease_);
            detached_ = std::exchange(other.detached_, true);
        }
        return *this;
    }

    LeasedBuffer(const LeasedBuffer&) = delete;
    LeasedBuffer& operator=(const LeasedBuffer&) = delete;

    ~LeasedBuffer() {
        if (!detached_) release_storage();
    }

    std::span<const T> samples() const { return samples_; }
    std::span<T> samples_mut() { return samples_; }
    std::size_t size() const { return samples_.size(); }
    std::size_t capacity() const { return samples_.capacity(); }
    const MemoryLease& lease() const { return lease_; }

private:
    template <class U>
    friend class GrowableBuffer;
    friend class PhotoEncoderOutput;

    LeasedBuffer(std::vector<T> samples, std::shared_ptr<OwnerToken> token, MemoryLease lease)
        : samples_(std::move(samples)), token_(std::move(token)), lease_(std::move(lease)) {}

    static Result make_zeroed(std::size_t n, const AdmitHook* hook) {
        if (n > std::numeric_limits<std::uint64_t>::max() / sizeof(T)) {
            return std::unexpected(std::string(detail::kSizeOverflow));
        }
        const std::uint64_t bytes = std::uint64_t{n} * sizeof(T);
        auto lease = hook != nullptr ? MemoryLease::acquire_with_hook(bytes, *hook)
                                     : MemoryLease::acquire(PixelBudget::global(), bytes);
        if (!lease) return std::unexpected(std::move(lease.error()));
        std::vector<T> storage;
        if (!detail::reserve_exact(storage, n)) {
            return std::unexpected(std::string(detail::kAllocateFailed));
        }
        const std::uint64_t capacity_bytes = std::uint64_t{storage.capacity()} * sizeof(T);
        auto admitted = hook != nullptr ? PixelBudget::admit_with(*lease, capacity_bytes, *hook)
                                        : PixelBudget::admit(*lease, capacity_bytes);
        if (!admitted) return std::unexpected(std::move(admitted.error()));
        storage.resize(n);
        return bind_new(std::move(storage), std::move(*lease));
    }

    // Only a successfully bound buffer exists as an object, so every destructor may unbind.
    static Result bind_new(std::vector<T> samples, MemoryLease lease) {
        auto token = std::make_shared<OwnerToken>();
        if (auto bound = MemoryLease::bind_storage(*lease.budget(), samples.capacity(),
                                                   samples.size(), sizeof(T), lease, token);
            !bound) {
            return std::unexpected(std::move(bound.error()));
        }
        return LeasedBuffer(std::move(samples), std::move(token), std::move(lease));
    }

    std::expected<void, std::string> rebind() {
        return MemoryLease::bind_storage(*lease_.budget(), samples_.capacity(), samples_.size(),
                                         sizeof(T), lease_, token_);
    }

    // Moves the samples to storage of exactly k elements; false when it cannot be allocated.
    bool reallocate_exact(std::size_t k) noexcept { return detail::reserve_exact(samples_, k); }

    void release_storage() noexcept {
        auto lock = lease_.budget()->lock();
        std::vector<T>().swap(samples_);
        MemoryLease::unbind(lock, lease_, token_, true);
    }

    std::vector<T> samples_;
    std::shared_ptr<OwnerToken> token_;
    MemoryLease lease_;
    bool detached_ = false;
};

// n zero bytes on the process-wide budget.
inline std::expected<LeasedBuffer<std::uint8_t>, std::string> alloc_pixel_samples(std::size_t n) {
    return LeasedBuffer<std::uint8_t>::zeroed_samples(n);
}

// Adopts detached storage, as LeasedBuffer::from_vec_with_lease.
inline std::expected<SampleStorage, std::string> adopt_pixel_vec(
    std::pair<std::vector<std::uint8_t>, MemoryLease> detached) {
    return LeasedBuffer<std::uint8_t>::from_vec_with_lease(std::move(detached.first),
                                                           std::move(detached.second));
}

}  // namespace resources
}  // namespace tsr
