#include "compositor/shape_cache.h"

#include <stdexcept>
#include <unordered_map>

#include "document/shape.h"
#include "raster/path.h"
#include "raster/result_cache.h"

namespace tsr::compositor {

namespace {

struct Entry {
    std::shared_ptr<const raster::Pixmap> raster;
    // The key is this path's address: holding it keeps the address from being reused.
    std::shared_ptr<const raster::Path> path;
    Style style;
    std::optional<ImageFill> image;
    std::vector<Fx> items;
    bool legacy_composite = false;
    bool enabled = true;
    ShapeRenderParams params;
    std::uint64_t last_used = 0;
    std::uint64_t cost = 0;
};

struct Cache {
    std::unordered_map<std::uint64_t, Entry> entries;
    FrequencyCounter frequency;
    std::uint64_t total_cost = 0;
    std::uint64_t tick = 0;
    std::uint64_t renders = 0;
    bool borrowed = false;
};

thread_local Cache t_cache;

class Borrow {
public:
    Borrow() {
        if (t_cache.borrowed) throw std::logic_error("shape raster cache borrowed twice");
        t_cache.borrowed = true;
    }
    ~Borrow() { t_cache.borrowed = false; }
    Cache* operator->() const { return &t_cache; }
};

std::uint64_t stops_of(const std::optional<Gradient>& g) { return g ? g->stops.size() : 0; }

std::uint64_t paint_cost(const Style& style) {
    std::uint64_t cost = 0;
    if (const auto* g = std::get_if<Gradient>(&style.fill.v)) cost += 8 * g->stops.size();
    if (const auto* p = std::get_if<SvgPattern>(&style.fill.v)) cost += p->definitions->size() + p->id.size();
    if (style.stroke) cost += 8 * stops_of(style.stroke->gradient);
    return cost;
}

bool matches(const Entry& e, const std::shared_ptr<const raster::Path>& path, const Shape& shape,
             const ShapeRenderParams& params) {
    return e.path == path && e.style == shape.style &&
           e.image == shape.layout.image && e.legacy_composite == shape.filters.legacy_composite &&
           e.enabled == shape.filters.enabled && e.items == shape.filters.items && e.params == params;
}

}  // namespace

std::shared_ptr<const raster::Pixmap> cached_shape_raster(const Shape& shape, const ShapeRenderParams& params,
                                                          const ShapeRasterRenderer& render) {
    const auto path = shape.render_path();
    if (!path) {
        auto fresh = render();
        if (!fresh) return nullptr;
        return std::make_shared<const raster::Pixmap>(std::move(*fresh));
    }
    // Content rasters sit beside the full or offscreen raster of the same path: paths are
    // aligned, so the lowest bit of the address is free.
    const std::uint64_t key =
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(path.get())) |
        (params.kind == ShapeRasterKind::Content ? 1u : 0u);
    std::uint64_t tick = 0;
    {
        Borrow cache;
        tick = ++cache->tick;
        cache->frequency.touch(key);
        if (auto it = cache->entries.find(key); it != cache->entries.end() && matches(it->second, path, shape, params)) {
            it->second.last_used = tick;
            return it->second.raster;
        }
    }
    auto fresh = render();
    if (!fresh) return nullptr;
    auto raster = std::make_shared<const raster::Pixmap>(std::move(*fresh));
    const std::uint64_t cost = 392 + std::uint64_t{raster->data().size()} + paint_cost(shape.style) +
                               18 * std::uint64_t{path->points().size()} + 84 * shape.filters.items.size() +
                               (shape.layout.image ? shape.layout.image->data->size() : 0);
    Borrow cache;
    ++cache->renders;
    if (admit_entry(cache->entries, cache->total_cost, cache->frequency, key, cost, kShapeCacheBytes,
                    kShapeCacheEntries)) {
        cache->entries.insert_or_assign(key, Entry{raster, path, shape.style,
                                                   shape.layout.image, shape.filters.items,
                                                   shape.filters.legacy_composite, shape.filters.enabled, params,
                                                   tick, cost});
        cache->total_cost += cost;
    }
    return raster;
}

ShapeCacheStats shape_cache_stats() { return {t_cache.entries.size(), t_cache.total_cost, t_cache.renders}; }

}  // namespace tsr::compositor
