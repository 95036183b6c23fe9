#pragma once
// Effect distances at the render's pixel scale, and how far a stack reaches past its content.
#include <span>

#include "document/effects.h"
#include "filter/bleed.h"

namespace tsr::compositor {

float scale_effects(std::span<Fx> effects, float s);

}  // namespace tsr::compositor
