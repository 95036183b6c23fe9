#pragma once
// Vector layers in deep colour: refusal checks, frame traversal with clips, per-shape regions
// painted through the exact coverage rasteriser, and the layer blend.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "deep_color/composite.h"
#include "deep_color/composite/coverage.h"

namespace tsr::compositor {

// The rotation a shape inherits from the frames that contain it, innermost first.
raster::Transform shape_frame_transform(std::span<const composite::FloatLayer> layers,
                                        std::size_t layer_index, std::uint64_t shape_id);

}  // namespace tsr::compositor

namespace tsr::composite::vector {

std::expected<void, std::string> render_vector_layer(const FloatDocument& doc,
                                                     const FloatLayer& layer,
                                                     const WorkBuffer& target,
                                                     const Progress& cancel);

// Mask pixels onto the shape's bounds, turned by its rotation, then by the device transform.
std::expected<coverage::ShapeMaskPlacement, std::string> shape_mask_placement(
    const raster::Transform& device, const FloatShape& shape, const deep_color::Raster& mask);

// Every geometry but a line, an open path, or contours none of which is closed.
bool is_closed(const FloatShape& shape);

}  // namespace tsr::composite::vector
