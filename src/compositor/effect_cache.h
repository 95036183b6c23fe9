#pragma once
// Per-thread reuse of effect results: a layer's stack applied to the same bytes gives the same
// pixels, so the last result per layer is kept while its input, size and stack stay equal.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "compositor/bounded_blit.h"
#include "document/effects.h"
#include "raster/pixmap.h"

namespace tsr::compositor {

inline constexpr std::uint64_t kGroupEffectCacheBytes = 67'108'864;
inline constexpr std::size_t kGroupEffectCacheEntries = 256;

// The stack applied to the input, from this thread's cache when the same layer last had the same
// input and stack. An effect failure is returned and nothing is stored.
std::expected<std::shared_ptr<const raster::Pixmap>, std::string> cached_group_effects(std::uint64_t layer_id,
                                                                                       raster::Pixmap input,
                                                                                       const FilterStack& stack);

// Visible bounds of a result handed out by the cache, scanned once while its entry lives.
std::optional<ContentBounds> cached_content_bounds(std::uint64_t layer_id,
                                                   const std::shared_ptr<const raster::Pixmap>& result);

// This thread's entries and accounted cost, for tests and diagnostics.
struct GroupEffectCacheStats {
    std::size_t entries = 0;
    std::uint64_t total_cost = 0;
};
GroupEffectCacheStats group_effect_cache_stats();

}  // namespace tsr::compositor
