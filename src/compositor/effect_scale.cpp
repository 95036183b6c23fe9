#include "compositor/effect_scale.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tsr::compositor {

float scale_effects(std::span<Fx> effects, float s) {
    for (Fx& fx : effects) {
        std::visit(
            [s](auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, Fx::Blur>) {
                    e.std *= s;
                } else if constexpr (std::is_same_v<T, Fx::Shadow>) {
                    e.spread *= s, e.dx *= s, e.dy *= s, e.blur *= s;
                } else if constexpr (std::is_same_v<T, Fx::InnerShadow>) {
                    e.choke *= s, e.dx *= s, e.dy *= s, e.blur *= s;
                } else if constexpr (std::is_same_v<T, Fx::OuterGlow>) {
                    e.blur *= s, e.spread *= s;
                } else if constexpr (std::is_same_v<T, Fx::InnerGlow>) {
                    e.blur *= s, e.choke *= s;
                } else if constexpr (std::is_same_v<T, Fx::Offset>) {
                    e.dx *= s, e.dy *= s;
                } else if constexpr (std::is_same_v<T, Fx::Morphology>) {
                    e.radius *= s;
                } else if constexpr (std::is_same_v<T, Fx::Turbulence>) {
                    e.base /= s;
                } else if constexpr (std::is_same_v<T, Fx::Displacement>) {
                    e.scale *= s;
                } else if constexpr (std::is_same_v<T, DarivUzodu>) {
                    e.edge_width *= s, e.blur *= s, e.falloff *= s;
                }
            },
            fx.v);
    }
    return s;
}

}  // namespace tsr::compositor
