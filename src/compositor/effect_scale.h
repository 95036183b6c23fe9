#pragma once
// Effect distances at the render's pixel scale, and how far a stack reaches past its content.
#include <span>

#include "document/effects.h"

namespace tsr::compositor {

float scale_effects(std::span<Fx> effects, float s);
float effects_bleed_margin(const FilterStack& stack);

}  // namespace tsr::compositor
