#pragma once
// Per-thread reuse of rendered layer-style planes, keyed by the content and the effects.
#include <cstdint>
#include <memory>
#include <vector>

#include "document/effects.h"
#include "raster/pixmap.h"

namespace tsr::appearance::cache {

inline constexpr std::uint64_t kPlaneCacheBytes = 268'435'456;
inline constexpr std::size_t kPlaneCacheEntries = 128;

struct StylePlane {
    Fx effect;
    raster::Pixmap plane;
};
using StylePlanes = std::shared_ptr<const std::vector<StylePlane>>;

// The planes of the stack's layer-style effects, in stack order; empty for a disabled stack or one
// without such effects. `shared` is the content's shared handle when it has one.
StylePlanes style_planes(const raster::Pixmap& content, const std::shared_ptr<const raster::Pixmap>& shared,
                         const FilterStack& stack);

// Rendered afresh, no caching; effects that give no plane are left out.
StylePlanes render_style_planes(const raster::Pixmap& content, const std::vector<Fx>& effects);

// A hint only: every hit is confirmed by exact comparison.
std::uint64_t plane_key(const raster::Pixmap& content, const std::shared_ptr<const raster::Pixmap>& shared,
                        const std::vector<Fx>& effects);

struct PlaneCacheStats {
    std::size_t entries = 0;
    std::uint64_t total_cost = 0;
};
PlaneCacheStats plane_cache_stats();

}  // namespace tsr::appearance::cache
