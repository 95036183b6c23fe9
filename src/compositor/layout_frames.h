#pragma once
// Shapes nested in layout frames: frames draw their children in their own coordinates, clipped
// when asked, and composite with them as one group.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compositor/compositor.h"
#include "raster/mask.h"

namespace tsr {
struct Shape;
}

namespace tsr::compositor {

inline constexpr std::uint64_t kRootContainer = 0;  // object ids are never 0
inline constexpr std::uint64_t kMaxFrameDepth = 64;

struct FrameContext {
    bool animated = false;
    float time = 0;
    const DisplayStateMap* states = nullptr;
    const Document* document = nullptr;
    std::unordered_map<std::uint64_t, std::vector<const Shape*>> children;
    std::unordered_set<std::uint64_t> isolation;
    std::unordered_set<std::uint64_t> skip;

    // The tables of one vector layer's shapes.
    static FrameContext build(std::span<const Shape> shapes, bool animated, float time, const Document& document,
                              const DisplayStateMap& states, std::unordered_set<std::uint64_t> skip);
};

// True when the list uses layout frames.
bool uses_layout(std::span<const Shape> shapes);

std::expected<void, std::string> render_frame_children(const FrameContext& context, raster::Pixmap& target,
                                                       std::uint64_t container, const raster::Transform& transform,
                                                       raster::BlendMode op, float opacity,
                                                       const raster::Mask* incoming, std::uint64_t depth);

std::expected<void, std::string> render_frame(const FrameContext& context, raster::Pixmap& target, const Shape& frame,
                                              const raster::Transform& transform, raster::BlendMode op,
                                              const LayerDisplayState& state, float opacity,
                                              const raster::Mask* mask, std::uint64_t depth);

// Bounds of a frame and, unless it clips, of its drawn subtree; none past the depth limit or when
// some part has none.
std::optional<FloatBounds> frame_subtree_bounds(const FrameContext& context, const Shape& frame,
                                                const raster::Transform& transform, const LayerDisplayState& state,
                                                std::uint64_t depth);

}  // namespace tsr::compositor
