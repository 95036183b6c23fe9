#pragma once
// Stroke outlines for the deep-colour vector path.
#include <expected>
#include <optional>
#include <string>

#include "raster/path.h"

namespace tsr::composite::vector {

// The outline of the (dashed) stroke of a path at a resolution scale; none when it covers nothing.
std::expected<std::optional<raster::Path>, std::string> stroke_outline(const raster::Path& path,
                                                        const raster::Stroke& stroke,
                                                        float resolution_scale);

}  // namespace tsr::composite::vector
