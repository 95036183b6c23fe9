#include "resources/leased_output.h"

#include <algorithm>
#include <limits>

#include "resources/saturating.h"

namespace tsr::resources {
namespace {

constexpr const char* kGrowthOverflow = "Output growth overflows";
constexpr const char* kGrowFailed = "Not enough memory to grow output storage";
constexpr const char* kLengthOverflow = "Pixel length overflows";
constexpr std::size_t kSmallestGrowth = 1024;

constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

}  // namespace

template <class T>
auto GrowableBuffer<T>::with_capacity(std::size_t n, const std::shared_ptr<PixelBudget>& budget)
    -> Result {
    auto empty = LeasedBuffer<T>::copy_from_slice(budget, {});
    if (!empty) return std::unexpected(std::move(empty.error()));
    GrowableBuffer output(std::move(*empty));
    if (auto grown = output.grow(n); !grown) return std::unexpected(std::move(grown.error()));
    return output;
}

template <class T>
auto GrowableBuffer<T>::from_u8_samples(std::span<const std::uint8_t> samples) -> Result
    requires std::same_as<T, float>
{
    auto output = with_capacity(samples.size());
    if (!output) return output;
    auto& storage = output->buffer_.samples_;
    for (const std::uint8_t v : samples) storage.push_back(static_cast<float>(v) / 255.0f);
    if (auto bound = output->buffer_.rebind(); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    return output;
}

template <class T>
std::expected<void, std::string> GrowableBuffer<T>::grow(std::size_t new_capacity) {
    const std::size_t capacity = buffer_.capacity();
    if (new_capacity <= capacity) return {};
    if (new_capacity > kMaxBytes / sizeof(T)) {
        return std::unexpected(std::string(detail::kSizeOverflow));
    }
    const std::uint64_t old_bytes = std::uint64_t{capacity} * sizeof(T);
    const std::uint64_t new_bytes = std::uint64_t{new_capacity} * sizeof(T);
    if (old_bytes > kMaxBytes - new_bytes) return std::unexpected(std::string(kGrowthOverflow));

    const MemoryLease& lease = buffer_.lease();
    // Old and new storage both exist while the contents move.
    if (auto admitted = PixelBudget::admit(lease, old_bytes + new_bytes); !admitted) {
        return admitted;
    }
    if (!buffer_.reallocate_exact(new_capacity)) {
        if (auto back = PixelBudget::admit(lease, old_bytes); !back) return back;
        return std::unexpected(std::string(kGrowFailed));
    }
    if (auto bound = buffer_.rebind(); !bound) return bound;
    return PixelBudget::admit(lease, new_bytes);
}

template <class T>
std::expected<std::span<T>, std::string> GrowableBuffer<T>::resize_within_capacity(std::size_t n) {
    if (n > buffer_.capacity()) return std::unexpected(std::string(kGrowthOverflow));
    buffer_.samples_.resize(n);
    if (auto bound = buffer_.rebind(); !bound) return std::unexpected(std::move(bound.error()));
    return buffer_.samples_mut();
}

template <class T>
std::expected<void, std::string> GrowableBuffer<T>::extend_from_slice(std::span<const T> items) {
    const std::size_t length = buffer_.size();
    if (items.size() > kMaxBytes - length || length + items.size() > kMaxBytes / sizeof(T)) {
        return std::unexpected(std::string(kLengthOverflow));
    }
    const std::size_t need = length + items.size();
    const std::size_t capacity = buffer_.capacity();
    if (need > capacity) {
        const std::size_t target =
            std::max({detail::saturating_add(capacity, capacity / 4), need, kSmallestGrowth});
        if (auto grown = grow(target); !grown) return grown;
    }
    auto& storage = buffer_.samples_;
    storage.insert(storage.end(), items.begin(), items.end());
    return buffer_.rebind();
}

template class GrowableBuffer<std::uint8_t>;
template class GrowableBuffer<float>;

}  // namespace tsr::resources
