#include "filter/appearance_cache.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <variant>

#include "filter/appearance.h"
#include "filter/planes.h"
#include "raster/result_cache.h"
#include "resources/leased_buffer.h"

namespace tsr::appearance::cache {

namespace {

struct Entry {
    std::shared_ptr<const raster::Pixmap> shared;              // identity when the content is shared
    std::optional<resources::LeasedBuffer<std::uint8_t>> owned;  // otherwise a copy of its bytes
    std::uint32_t width = 0, height = 0;
    StylePlanes planes;
    std::uint64_t cost = 0;
    std::uint64_t last_used = 0;
};

struct PlaneCache {
    std::unordered_map<std::uint64_t, Entry> entries;
    std::uint64_t total_cost = 0;
    std::uint64_t tick = 0;
    FrequencyCounter frequency;
    bool borrowed = false;
};

thread_local PlaneCache t_cache;

class Borrow {
public:
    Borrow() {
        if (t_cache.borrowed) throw std::logic_error("plane cache borrowed twice");
        t_cache.borrowed = true;
    }
    ~Borrow() { t_cache.borrowed = false; }
    PlaneCache* operator->() const { return &t_cache; }
};

struct Hasher {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void byte(std::uint8_t b) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    void bytes(std::span<const std::uint8_t> s) {
        for (auto b : s) byte(b);
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void f32(float v) { u64(std::bit_cast<std::uint32_t>(v)); }
};

bool identity_matches(const Entry& e, const raster::Pixmap& content, const std::shared_ptr<const raster::Pixmap>& shared) {
    if (e.shared) return shared && shared == e.shared;
    if (shared || !e.owned) return false;
    return std::ranges::equal(e.owned->samples(), content.data());
}

bool planes_match(const Entry& e, const std::vector<Fx>& effects) {
    if (e.planes->size() != effects.size()) return false;
    for (std::size_t i = 0; i < effects.size(); ++i) {
        if (!((*e.planes)[i].effect == effects[i])) return false;
    }
    return true;
}

}  // namespace

StylePlanes render_style_planes(const raster::Pixmap& content, const std::vector<Fx>& effects) {
    auto out = std::make_shared<std::vector<StylePlane>>();
    for (const Fx& fx : effects) {
        if (auto plane = filter::render_style_plane(content, fx)) out->push_back({fx, std::move(*plane)});
    }
    return out;
}

std::uint64_t plane_key(const raster::Pixmap& content, const std::shared_ptr<const raster::Pixmap>& shared,
                        const std::vector<Fx>& effects) {
    Hasher k;
    k.u64(content.width());
    k.u64(content.height());
    k.byte(shared ? 1 : 0);
    if (shared) {
        k.u64(reinterpret_cast<std::uintptr_t>(shared.get()));
    } else {
        k.u64(content.data().size());
        k.bytes(content.data());
    }
    for (const Fx& fx : effects) {
        if (!filter::is_layer_style(fx)) throw std::logic_error("only appearance effects have cached planes");
        k.u64(fx.v.index());
        std::visit(
            [&](const auto& e) {
                if constexpr (requires { e.opacity; }) k.f32(e.opacity);
                if constexpr (requires { e.blend; }) k.u64(static_cast<std::uint64_t>(e.blend));
                if constexpr (requires { e.color.r; }) {
                    k.byte(e.color.r), k.byte(e.color.g), k.byte(e.color.b), k.byte(e.color.a);
                }
                if constexpr (requires { e.dx; e.dy; }) k.f32(e.dx), k.f32(e.dy);
                if constexpr (requires { e.blur; }) k.f32(e.blur);
            },
            fx.v);
    }
    return k.h;
}

StylePlanes style_planes(const raster::Pixmap& content, const std::shared_ptr<const raster::Pixmap>& shared,
                         const FilterStack& stack) {
    std::vector<Fx> effects;
    if (stack.enabled) {
        for (const Fx& fx : stack.items)
            if (filter::is_layer_style(fx)) effects.push_back(fx);
    }
    if (effects.empty()) return std::make_shared<const std::vector<StylePlane>>();
    const std::uint64_t n = effects.size();
    const std::uint64_t bytes = content.data().size();
    const std::uint64_t cost = bytes * (n + 1) + 120 * n + 80;
    if (cost > kPlaneCacheBytes) return render_style_planes(content, effects);
    const std::uint64_t key = plane_key(content, shared, effects);

    std::uint64_t tick = 0;
    {
        Borrow cache;
        tick = ++cache->tick;
        cache->frequency.touch(key);
        if (auto it = cache->entries.find(key); it != cache->entries.end()) {
            Entry& e = it->second;
            if (e.width == content.width() && e.height == content.height() && planes_match(e, effects) &&
                identity_matches(e, content, shared)) {
                e.last_used = tick;
                return e.planes;
            }
        }
    }
    Entry kept;
    bool keep = false;
    {
        Borrow cache;
        if (admit_entry(cache->entries, cache->total_cost, cache->frequency, key, cost, kPlaneCacheBytes,
                        kPlaneCacheEntries)) {
            if (shared) {
                kept.shared = shared;
                keep = true;
            } else if (auto copy = resources::LeasedBuffer<std::uint8_t>::copy_from_slice(
                           PixelBudget::global(), content.data())) {
                kept.owned = std::move(*copy);
                keep = true;
            }
        }
    }
    StylePlanes planes = render_style_planes(content, effects);
    if (keep) {
        Borrow cache;
        if (admit_entry(cache->entries, cache->total_cost, cache->frequency, key, cost, kPlaneCacheBytes,
                        kPlaneCacheEntries)) {
            kept.width = content.width();
            kept.height = content.height();
            kept.planes = planes;
            kept.cost = cost;
            kept.last_used = tick;
            cache->entries.insert_or_assign(key, std::move(kept));
            cache->total_cost += cost;
        }
    }
    return planes;
}

PlaneCacheStats plane_cache_stats() { return {t_cache.entries.size(), t_cache.total_cost}; }

}  // namespace tsr::appearance::cache
