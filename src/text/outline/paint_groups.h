#pragma once
// The glyphs of a text object grouped by paint: runs of consecutive glyphs with equal fills,
// as polylines or as one path per run.
#include <vector>

#include "document/style.h"
#include "raster/path.h"
#include "text/type_run.h"

namespace tsr::text {

struct PaintGroup {
    Fill fill;
    std::vector<std::vector<Pt>> polylines;  // document coordinates
};

struct PaintPath {
    Fill fill;
    raster::Path path;  // document coordinates
};

// Groups in glyph order; glyphs without a fill of their own take `default_paint`.
std::vector<PaintGroup> paint_groups(const TypeRun& text, const Fill& default_paint);

// Curve paths while the outline cache is current, else closed polygons of the groups.
std::vector<PaintPath> paint_paths(const TypeRun& text, const Fill& default_paint);

// Each group as closed polygons (polylines of two or more points); groups that give no path
// are left out.
std::vector<PaintPath> groups_to_paths(const std::vector<PaintGroup>& groups);

}  // namespace tsr::text
