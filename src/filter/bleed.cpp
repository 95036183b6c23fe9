#include "filter/bleed.h"

#include <cmath>
#include <type_traits>

namespace tsr::compositor {

namespace {
// max(x, 0) that ignores NaN.
float pos(float x) { return std::fmax(x, 0.0f); }
}  // namespace

float effects_bleed_margin(const FilterStack& stack) {
    if (!stack.enabled || stack.items.empty()) return 0;
    float m = 8;
    for (const Fx& fx : stack.items) {
        m += std::visit(
            [](const auto& e) -> float {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, Fx::Blur>) {
                    return 4 * pos(e.std);
                } else if constexpr (std::is_same_v<T, Fx::Shadow>) {
                    return pos(e.spread) + std::fabs(e.dx) + std::fabs(e.dy) + 4 * pos(e.blur);
                } else if constexpr (std::is_same_v<T, Fx::InnerShadow>) {
                    return pos(e.choke) + std::fabs(e.dx) + std::fabs(e.dy) + 4 * pos(e.blur);
                } else if constexpr (std::is_same_v<T, Fx::OuterGlow>) {
                    return 4 * pos(e.blur) + pos(e.spread);
                } else if constexpr (std::is_same_v<T, Fx::Offset>) {
                    return std::fabs(e.dx) + std::fabs(e.dy);
                } else if constexpr (std::is_same_v<T, Fx::Morphology>) {
                    return pos(e.radius);
                } else if constexpr (std::is_same_v<T, Fx::Displacement>) {
                    return std::fabs(e.scale);
                } else if constexpr (std::is_same_v<T, DarivUzodu>) {
                    return pos(e.blur) * std::fabs(e.split) + 4 * pos(e.blur);
                } else {
                    return 0;
                }
            },
            fx.v);
    }
    return m;
}

}  // namespace tsr::compositor
