#include "channels/coverage.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "deep_color/storage.h"

namespace tsr::selection_coverage {

namespace {

constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 61;

struct Held {
    std::vector<float> values;
    MemoryLease lease;
};

}  // namespace

SelectionCoverage share(std::pair<std::vector<float>, MemoryLease>&& parts) {
    auto held = std::make_shared<const Held>(Held{std::move(parts.first), std::move(parts.second)});
    return SelectionCoverage::adopt(std::shared_ptr<const std::vector<float>>(held, &held->values));
}

SelectionCoverage share(resources::LeasedBuffer<float>&& buffer) { return share(std::move(buffer).into_shared()); }

bool values_in_range(std::span<const float> values) {
    // Written so that NaN fails too.
    return std::all_of(values.begin(), values.end(), [](float v) { return v >= 0.0f && v <= 1.0f; });
}

float sample_bilinear(std::span<const float> values, std::uint32_t width, std::uint32_t height, float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    const float bx = std::floor(x - 0.5f), by = std::floor(y - 0.5f);
    const float fx = x - 0.5f - bx, fy = y - 0.5f - by;
    // Far outside the grid every tap reads 0; this also keeps the integer conversion in range.
    if (bx < -2.0f || by < -2.0f || bx > static_cast<float>(width) + 1.0f || by > static_cast<float>(height) + 1.0f)
        return 0;
    const auto i = static_cast<std::int64_t>(bx), j = static_cast<std::int64_t>(by);
    auto tap = [&](std::int64_t p, std::int64_t q) -> float {
        if (p < 0 || q < 0 || p >= std::int64_t{width} || q >= std::int64_t{height}) return 0;
        const auto k = static_cast<std::uint64_t>(q) * width + static_cast<std::uint64_t>(p);
        return k < values.size() ? values[k] : 0.0f;
    };
    if (fx == 0 && fy == 0) return tap(i, j);
    auto row = [&](std::int64_t q) {
        if (fx == 0) return tap(i, q);
        if (fx == 1) return tap(i + 1, q);
        const float a = tap(i, q);
        return a + (tap(i + 1, q) - a) * fx;
    };
    const float top = row(j);
    float result;
    if (fy == 0) {
        result = top;
    } else {
        const float bottom = row(j + 1);
        result = fy == 1 ? bottom : top + (bottom - top) * fy;
    }
    return std::clamp(result, 0.0f, 1.0f);
}

std::expected<SelectionCoverage, std::string> from_values(std::span<const float> values, const PixelGrid& source,
                                                          const PixelGrid& target) {
    if (source.width == 0 || source.height == 0) return std::unexpected(std::string(kPositive));
    const std::uint64_t count = std::uint64_t{source.width} * source.height;
    if (count >= kMaxPixels) return std::unexpected(std::string(kOverflow));
    if (values.size() != count || !channels::validate_placement_transform(source.transform) ||
        !channels::validate_placement_transform(target.transform))
        return std::unexpected(std::string("Invalid selection dimensions or placement"));
    if (!values_in_range(values)) return std::unexpected(std::string(kOutOfRange));
    if (target == source) {
        auto copy = resources::LeasedBuffer<float>::copy_from_slice(PixelBudget::global(), values);
        if (!copy) return std::unexpected(std::move(copy.error()));
        return share(std::move(*copy));
    }
    const auto inverse = channels::to_raster_transform(source.transform).invert();
    if (!inverse) return std::unexpected(std::string("Selection transform is singular"));
    // Target pixel to document, then document to source pixel.
    const raster::Transform map = *inverse * channels::to_raster_transform(target.transform);
    auto len = deep_color::checked_pixel_buffer_len(target.width, target.height, 1);
    if (!len) return std::unexpected(std::move(len.error()));
    auto out = resources::LeasedBuffer<float>::zeroed_samples(static_cast<std::size_t>(*len));
    if (!out) return std::unexpected(std::move(out.error()));
    auto px = out->samples_mut();
    for (std::uint32_t y = 0; y < target.height; ++y) {
        float* row = px.data() + std::size_t{y} * target.width;
        for (std::uint32_t x = 0; x < target.width; ++x) {
            const raster::Point p = map.map({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
            row[x] = sample_bilinear(values, source.width, source.height, p.x, p.y);
        }
    }
    return share(std::move(*out));
}

}  // namespace tsr::selection_coverage
