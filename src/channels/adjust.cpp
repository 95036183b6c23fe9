#include "channels/adjust.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "resources/memory_lease.h"

namespace tsr::pixel_selection {

namespace {

constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 61;
constexpr std::uint32_t kMaxRadius = 1024;

// out[i] = op(in[i - r .. i + r]), positions outside 0..n-1 reading 0. Every step is O(1)
// amortised, so the cost does not grow with r.
void filter_line(std::span<const float> in, std::span<float> out, SelectionAdjustKind kind, std::uint32_t r) {
    const auto n = static_cast<std::int64_t>(in.size());
    const std::int64_t radius = r;
    auto at = [&](std::int64_t j) { return j >= 0 && j < n ? in[static_cast<std::size_t>(j)] : 0.0f; };
    if (kind == SelectionAdjustKind::Feather) {
        const double window = 2.0 * radius + 1.0;
        double sum = 0;
        for (std::int64_t j = -radius; j < n + radius; ++j) {
            sum += at(j);
            if (j - 2 * radius - 1 >= -radius) sum -= at(j - 2 * radius - 1);
            const std::int64_t i = j - radius;
            if (i >= 0) out[static_cast<std::size_t>(i)] = static_cast<float>(std::max(sum / window, 0.0));
        }
        return;
    }
    const bool grow = kind == SelectionAdjustKind::Grow;
    std::deque<std::pair<std::int64_t, float>> queue;
    for (std::int64_t j = -radius; j < n + radius; ++j) {
        const float v = at(j);
        while (!queue.empty() && (grow ? queue.back().second <= v : queue.back().second >= v)) queue.pop_back();
        queue.emplace_back(j, v);
        const std::int64_t i = j - radius;
        while (queue.front().first < i - radius) queue.pop_front();
        if (i >= 0) out[static_cast<std::size_t>(i)] = queue.front().second;
    }
}

}  // namespace

std::expected<std::optional<std::pair<SelectionCoverage, PixelGrid>>, std::string> adjust_coverage(
    std::span<const float> coverage, const PixelGrid& grid, SelectionAdjustKind kind, std::uint32_t radius) {
    const std::uint32_t w = grid.width, h = grid.height;
    if (w == 0 || h == 0) return std::unexpected(std::string(selection_coverage::kPositive));
    const std::uint64_t count = std::uint64_t{w} * h;
    if (count >= kMaxPixels) return std::unexpected(std::string(selection_coverage::kOverflow));
    if (coverage.size() != count) return std::unexpected(std::string("Selection dimensions changed"));
    if (!selection_coverage::values_in_range(coverage))
        return std::unexpected(std::string(selection_coverage::kOutOfRange));
    // An empty selection stays empty; nothing is allocated.
    if (std::all_of(coverage.begin(), coverage.end(), [](float v) { return v == 0.0f; })) return std::nullopt;
    const std::uint32_t r = std::min(radius, kMaxRadius);
    if (r == 0) {
        auto copy = resources::LeasedBuffer<float>::copy_from_slice(PixelBudget::global(), coverage);
        if (!copy) return std::unexpected(std::move(copy.error()));
        return std::make_pair(selection_coverage::share(std::move(*copy)), grid);
    }
    auto rows = resources::LeasedBuffer<float>::zeroed_samples(static_cast<std::size_t>(count));
    if (!rows) return std::unexpected(std::move(rows.error()));
    auto result = resources::LeasedBuffer<float>::zeroed_samples(static_cast<std::size_t>(count));
    if (!result) return std::unexpected(std::move(result.error()));
    auto scratch = MemoryLease::acquire(PixelBudget::global(), std::uint64_t{std::max(w, h)} * 8 + 65536);
    if (!scratch) return std::unexpected(std::move(scratch.error()));

    std::vector<float> line_in(std::max(w, h)), line_out(std::max(w, h));
    auto row_values = rows->samples_mut();
    for (std::uint32_t y = 0; y < h; ++y) {
        const auto row = coverage.subspan(std::size_t{y} * w, w);
        filter_line(row, row_values.subspan(std::size_t{y} * w, w), kind, r);
    }
    auto final_values = result->samples_mut();
    for (std::uint32_t x = 0; x < w; ++x) {
        for (std::uint32_t y = 0; y < h; ++y) line_in[y] = row_values[std::size_t{y} * w + x];
        filter_line(std::span<const float>(line_in).first(h), std::span<float>(line_out).first(h), kind, r);
        for (std::uint32_t y = 0; y < h; ++y) final_values[std::size_t{y} * w + x] = line_out[y];
    }
    return std::make_pair(selection_coverage::share(std::move(*result)), grid);
}

}  // namespace tsr::pixel_selection
