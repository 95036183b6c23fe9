#pragma once
// Geometry as SVG path data, rasteriser paths of path-like geometry, and contour splitting.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geom/geom.h"
#include "raster/path.h"

namespace tsr {
struct Shape;
}

namespace tsr::svg {

// Coordinates with three decimals: "M x y L x y ... Z".
std::string polyline_path_data(std::span<const Pt> points, bool closed);
std::string anchor_path_data(std::span<const Anchor> anchors, bool closed);
std::string shape_path_data(const Shape& shape);

// The contours of a Path or Paths geometry rotated by `angle` about `center`; none for other kinds.
std::optional<raster::Path> geom_render_path(const Geom& geom, Pt center, float angle);

// Nothing, one rotated list (closed) or two lists sharing anchor `index` (open).
std::vector<std::vector<Anchor>> split_contour_at(std::span<const Anchor> anchors, bool closed, std::size_t index);

// Shortest-form numbers, no separators between segments: "M0 0L10 0L10 10Z".
std::string path_data(const raster::Path& path);

}  // namespace tsr::svg
