#include "compositor/effect_cache.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "filter/effects.h"
#include "raster/result_cache.h"
#include "resources/leased_buffer.h"

namespace tsr::compositor {

namespace {

struct Entry {
    resources::LeasedBuffer<std::uint8_t> input;
    std::vector<Fx> items;
    bool legacy_composite = false;
    bool enabled = true;
    std::shared_ptr<const raster::Pixmap> result;
    std::uint64_t cost = 0;
    std::uint64_t last_used = 0;
    std::optional<std::optional<ContentBounds>> bounds;
};

struct Cache {
    std::unordered_map<std::uint64_t, Entry> entries;
    std::uint64_t total_cost = 0;
    std::uint64_t clock = 0;
    FrequencyCounter frequency;
    bool borrowed = false;
};

thread_local Cache t_cache;

// One user at a time on a thread; a nested use is a programming error.
class Borrow {
public:
    Borrow() {
        if (t_cache.borrowed) throw std::logic_error("group effect cache borrowed twice");
        t_cache.borrowed = true;
    }
    ~Borrow() { t_cache.borrowed = false; }
    Cache& operator*() const { return t_cache; }
    Cache* operator->() const { return &t_cache; }
};

bool matches(const Entry& e, const raster::Pixmap& input, const FilterStack& stack) {
    return e.result->width() == input.width() && e.result->height() == input.height() &&
           e.legacy_composite == stack.legacy_composite && e.enabled == stack.enabled && e.items == stack.items &&
           std::ranges::equal(e.input.samples(), input.data());
}

}  // namespace

std::expected<std::shared_ptr<const raster::Pixmap>, std::string> cached_group_effects(std::uint64_t layer_id,
                                                                                       raster::Pixmap input,
                                                                                       const FilterStack& stack) {
    const std::uint64_t cost = 84 * std::uint64_t{stack.items.size()} + 2 * std::uint64_t{input.data().size()} + 104;
    std::optional<resources::LeasedBuffer<std::uint8_t>> copy;
    std::uint64_t tick = 0;
    {
        Borrow cache;
        tick = ++cache->clock;
        cache->frequency.touch(layer_id);
        if (auto it = cache->entries.find(layer_id); it != cache->entries.end() && matches(it->second, input, stack)) {
            it->second.last_used = tick;
            return it->second.result;
        }
        if (admit_entry(cache->entries, cache->total_cost, cache->frequency, layer_id, cost, kGroupEffectCacheBytes,
                        kGroupEffectCacheEntries)) {
            // The kept input is charged to the pixel budget like any other full-size buffer.
            auto kept = resources::LeasedBuffer<std::uint8_t>::copy_from_slice(PixelBudget::global(),
                                                                               input.data());
            if (kept) copy = std::move(*kept);
        }
    }
    if (auto done = filter::apply_filter_stack(input, stack); !done) return std::unexpected(std::move(done.error()));
    auto result = std::make_shared<const raster::Pixmap>(std::move(input));
    if (copy) {
        Borrow cache;
        if (auto it = cache->entries.find(layer_id); it != cache->entries.end()) {
            cache->total_cost -= std::min(cache->total_cost, it->second.cost);
            cache->entries.erase(it);
        }
        cache->entries.insert_or_assign(
            layer_id, Entry{std::move(*copy), stack.items, stack.legacy_composite, stack.enabled, result, cost, tick, {}});
        cache->total_cost += cost;
    }
    return result;
}

std::optional<ContentBounds> cached_content_bounds(std::uint64_t layer_id,
                                                   const std::shared_ptr<const raster::Pixmap>& result) {
    if (!result) return std::nullopt;
    Borrow cache;
    auto it = cache->entries.find(layer_id);
    if (it == cache->entries.end() || it->second.result != result) return content_bounds(*result);
    if (!it->second.bounds) it->second.bounds = content_bounds(*result);
    return *it->second.bounds;
}

GroupEffectCacheStats group_effect_cache_stats() {
    return {t_cache.entries.size(), t_cache.total_cost};
}

}  // namespace tsr::compositor
