#pragma once
// How far an effect stack draws past its content. Kept with the effects so that the SVG writer,
// which sits below the compositor, shares the compositor's own figure.
#include "document/effects.h"

namespace tsr::compositor {

// 0 for a disabled or empty stack, else at least 8 document units.
float effects_bleed_margin(const FilterStack& stack);

}  // namespace tsr::compositor
