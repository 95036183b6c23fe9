#pragma once
// One colour that stands for a whole fill, where only a plain colour can be kept.
#include "document/style.h"

namespace tsr::document {

// A plain colour as it is; a two-colour linear or radial fill its first colour; a gradient its
// colour at position 0; `fallback` for a fill without a colour of its own (none, pattern, a
// gradient without stops).
Rgba fill_to_solid_color(const Fill& fill, Rgba fallback);

// A gradient's colour at position t: the stops in offset order, padded beyond the ends and
// interpolated between them with rounding. None without stops.
std::optional<Rgba> gradient_color_at(const Gradient& gradient, float t);

}  // namespace tsr::document
