#pragma once
// Clip hit testing and small layer-list queries.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compositor/compositor.h"
#include "raster/geometry.h"

namespace tsr {
struct Document;
struct Layer;
}  // namespace tsr

namespace tsr::compositor {

inline constexpr const char* kMissingClippingBase = "Missing clipping base";
inline constexpr const char* kNeedsSiblingBelow = "A clipping mask needs a sibling layer below it";

// The clip base of each index that has one, in order.
std::vector<std::size_t> clip_base_index(const Document& document, std::span<const std::size_t> indices);

// False when some clip base of the layer or of its ancestor groups is hidden or nearly transparent
// (alpha below 9) at the document point; every failure counts as a miss.
bool clip_hit(const Document& document, std::size_t layer_index, bool animated, const DisplayStateMap& states,
              float x, float y, float time);

// One layer through the group compositor, its effects, pass-through and blend mode stripped.
std::expected<void, std::string> render_single_layer(raster::Pixmap& target, const Document& document,
                                                     std::size_t layer_index, const raster::Transform& transform,
                                                     bool animated, float time, const DisplayStateMap& states);

std::optional<std::uint64_t> first_locked_shape(std::span<const Layer> layers, std::size_t layer_index,
                                                std::span<const std::uint64_t> shape_ids);

bool any_outside_unit_range(std::span<const float> a, std::span<const float> b);

// True when an index is out of range or names a layer without a sibling at a lower index.
bool any_without_sibling_below(std::span<const Layer> layers, std::span<const std::size_t> indices);

}  // namespace tsr::compositor
