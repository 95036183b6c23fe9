#pragma once
// Nested compositions: other documents placed on this one's timeline, each rendered into a
// surface of its visible part and drawn over the layer stack.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compositor/compositor.h"

namespace tsr {
struct AnimatedPose;
}

namespace tsr::compositor {

// Shared by the whole recursion of one render; never refilled.
struct CompositionBudget {
    std::uint64_t compositions_left = 128;
    std::uint64_t pixels_left = 32'000'000;
};

// Asked before each composition; false stops the render.
using CompositionProgress = std::function<bool()>;

struct PolygonPoint {
    double x = 0, y = 0;
    friend bool operator==(const PolygonPoint&, const PolygonPoint&) = default;
};

// The page quadrilateral under the transform, clipped to the target; empty when it has no area.
std::expected<std::vector<PolygonPoint>, std::string> visible_composition_quad(const raster::Point (&corners)[4],
                                                                               const raster::Transform& transform,
                                                                               std::uint32_t width,
                                                                               std::uint32_t height);

// The motion samplers' pose as the compositor's display state.
LayerDisplayState display_state_from_pose(const AnimatedPose& pose);
// The object's animated state at t, expressions applied; none when nothing animates it.
std::optional<LayerDisplayState> sample_object_state(const Document& document, std::uint64_t id, float t);
// The state of every animated object of the document at t; the text of the first expression
// error fails the frame.
std::expected<DisplayStateMap, std::string> sample_all_states(const Document& document,
                                                              const CompositionProgress& progress, float t);

std::expected<void, std::string> render_compositions(raster::Pixmap& target, const Document& document,
                                                     const raster::Transform& transform, std::uint64_t depth,
                                                     const DisplayStateMap& states, float time,
                                                     const CompositionProgress& progress, CompositionBudget& budget);

}  // namespace tsr::compositor
