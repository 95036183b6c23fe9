#pragma once
// Placements of pixel grids in the document: six f32 (sx, kx, ky, sy, tx, ty) mapping a grid
// point (x, y) to (sx·x + kx·y + tx, ky·x + sy·y + ty).
#include <array>
#include <optional>

#include "geom/primitives.h"
#include "raster/geometry.h"

namespace tsr::channels {

using Placement = std::array<float, 6>;

// All six values finite and the map invertible.
bool validate_placement_transform(const Placement& transform);

inline raster::Transform to_raster_transform(const Placement& t) { return {t[0], t[1], t[2], t[3], t[4], t[5]}; }
inline Placement from_raster_transform(const raster::Transform& t) { return {t.sx, t.kx, t.ky, t.sy, t.tx, t.ty}; }
inline Placement from_affine(const AffineTransform& t) { return {t.a, t.c, t.b, t.d, t.e, t.f}; }

}  // namespace tsr::channels
