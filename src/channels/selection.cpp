#include "channels/selection.h"

#include <algorithm>

#include "channels/layer_grid.h"
#include "resources/leased_output.h"

namespace tsr::masking {

namespace {

constexpr std::uint64_t kMaxPixels = (std::uint64_t{1} << 61) - 1;
// Larger resampled lists are returned but never kept, to bound what the cache holds.
constexpr std::size_t kMaxCachedValues = 64 * 1024 * 1024;
constexpr const char* kPlacementChanged = "Selection dimensions or placement changed";

std::string selected_status(std::span<const float> values) {
    const auto n = std::count_if(values.begin(), values.end(), [](float v) { return v > 0.0f; });
    return std::to_string(n) + " pixels selected";
}

void install(PixelSelection& selection, std::string& status, SelectionCoverage coverage, const PixelGrid& grid) {
    status = selected_status(coverage.get());
    selection.coverage = std::move(coverage);
    selection.grid = grid;
    selection.generation += 1;
    selection.resample_cache.reset();
}

}  // namespace

bool set_pixel_selection_coverage(PixelSelection& selection, std::string& status, SelectionCoverage coverage,
                                  const PixelGrid& grid) {
    auto refuse = [&](const char* message) {
        status = message;
        return false;  // the given list is released with `coverage`
    };
    if (grid.width == 0 || grid.height == 0) return refuse(selection_coverage::kPositive);
    const std::uint64_t count = std::uint64_t{grid.width} * grid.height;
    if (count > kMaxPixels) return refuse(selection_coverage::kOverflow);
    if (coverage->size() != count) return refuse(kPlacementChanged);
    if (!channels::validate_placement_transform(grid.transform)) return refuse(kPlacementChanged);
    if (!selection_coverage::values_in_range(coverage.get())) return refuse(selection_coverage::kOutOfRange);
    install(selection, status, std::move(coverage), grid);
    return true;
}

void set_pixel_selection(PixelSelection& selection, std::string& status, const Document& document,
                         std::optional<std::size_t> active_layer, std::optional<std::span<const std::uint8_t>> mask) {
    if (!mask) {
        selection.coverage.reset();
        selection.grid.reset();
        selection.generation += 1;
        selection.resample_cache.reset();
        status = "Pixel selection cleared";
        return;
    }
    auto values = BudgetedBuffer::from_u8_samples(*mask);
    if (!values) {
        status = std::move(values.error());
        return;
    }
    // Callers build the mask for exactly this grid; readers never index past a list of
    // another length.
    const PixelGrid grid = new_selection_grid(document, active_layer);
    install(selection, status, selection_coverage::share(std::move(*values).into_shared()), grid);
}

bool select_all_pixels(PixelSelection& selection, std::string& status, const Document& document,
                       std::optional<std::size_t> active_layer) {
    const auto grid = selection_grid(document, active_layer);
    if (!grid) return false;
    const std::vector<std::uint8_t> bytes(std::size_t{grid->width} * grid->height, 255);
    auto values = BudgetedBuffer::from_u8_samples(bytes);
    if (!values) {
        status = std::move(values.error());
        return false;
    }
    return set_pixel_selection_coverage(selection, status, selection_coverage::share(std::move(*values).into_shared()),
                                        *grid);
}

std::optional<LayerCoverage> selection_coverage_for_layer(const Document& document, const PixelSelection& selection,
                                                          std::size_t layer) {
    const auto target = layer_pixel_grid(document, layer);
    if (!target || !selection.coverage) return std::nullopt;
    const SelectionCoverage& coverage = *selection.coverage;
    const std::vector<float>& values = coverage.get();
    const PixelGrid source = selection.grid.value_or(*target);
    if (source == *target && values.size() == std::uint64_t{target->width} * target->height)
        return LayerCoverage{std::span<const float>(values)};
    auto& cache = selection.resample_cache;
    if (cache && cache->generation == selection.generation && cache->source == source && cache->target == *target &&
        cache->storage == static_cast<const void*>(&values) && cache->length == values.size())
        return LayerCoverage{cache->value};
    cache.reset();
    auto resampled = selection_coverage::from_values(values, source, *target);
    if (!resampled) return std::nullopt;
    if (resampled->get().size() <= kMaxCachedValues)
        cache = CoverageCacheEntry{selection.generation, source, *target, &values, values.size(), *resampled};
    return LayerCoverage{std::move(*resampled)};
}

std::optional<std::variant<std::span<const float>, std::vector<float>>> selection_coverage_for_layer_owned(
    const Document& document, const PixelSelection& selection, std::size_t layer) {
    auto read = selection_coverage_for_layer(document, selection, layer);
    if (!read) return std::nullopt;
    if (read->borrowed()) return std::get<std::span<const float>>(read->v);
    const std::vector<float>& values = std::get<SelectionCoverage>(read->v).get();
    return std::vector<float>(values.begin(), values.end());
}

std::optional<SelectionCoverage> shared_selection_coverage_for_layer(const Document& document,
                                                                     const PixelSelection& selection,
                                                                     std::size_t layer) {
    auto read = selection_coverage_for_layer(document, selection, layer);
    if (!read) return std::nullopt;
    if (read->borrowed()) return *selection.coverage;
    return std::get<SelectionCoverage>(std::move(read->v));
}

std::optional<std::vector<float>> resample_coverage(std::span<const float> values, const PixelGrid& from,
                                                    const PixelGrid& to) {
    auto resampled = selection_coverage::from_values(values, from, to);
    if (!resampled) return std::nullopt;
    return std::vector<float>(resampled->get().begin(), resampled->get().end());
}

}  // namespace tsr::masking
