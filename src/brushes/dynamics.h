#pragma once
// Brush dynamics: the deterministic jitter of one dab.
#include <cstdint>

#include "paint/dabs.h"

namespace tsr::brushes {

// One dab: its jittered centre, size, angle and flow; every other setting carried unchanged.
struct Dab {
    float x = 0, y = 0;
    float size = 0;
    float angle = 0;
    float flow = 0;
    paint::BrushSettings settings;
};

// Same settings and point, same dab.
Dab jitter_dab(const paint::BrushSettings& settings, float x, float y);

}  // namespace tsr::brushes
