#pragma once
// Small f32 helpers shared by the geometry sources (internal).
#include <cmath>

#include "geom/primitives.h"

namespace tsr::geom::detail {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kTau = 6.28318530717958647692f;

// Extremes that never let a NaN replace a number already held; a number replaces a held NaN.
inline float lesser(float held, float v) { return v < held || (std::isnan(held) && !std::isnan(v)) ? v : held; }
inline float greater(float held, float v) { return v > held || (std::isnan(held) && !std::isnan(v)) ? v : held; }

inline Pt add(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
inline Pt sub(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
inline float length_sq(Pt v) { return v.x * v.x + v.y * v.y; }
inline float length(Pt v) { return std::sqrt(length_sq(v)); }

// The unit vector, or (0, 0) for a vector shorter than 1e-9.
inline Pt unit(Pt v) {
    const float len = length(v);
    if (len < 0.000000001f) return {};
    return {v.x / len, v.y / len};
}

// The box of the points added so far; the zero box when there were none.
class BoundsAccumulator {
public:
    void add(Pt p) {
        if (!any_) {
            b_ = {p, p};
            any_ = true;
            return;
        }
        b_.min.x = lesser(b_.min.x, p.x);
        b_.min.y = lesser(b_.min.y, p.y);
        b_.max.x = greater(b_.max.x, p.x);
        b_.max.y = greater(b_.max.y, p.y);
    }
    bool empty() const { return !any_; }
    Bounds result() const { return any_ ? b_ : Bounds{}; }

private:
    Bounds b_;
    bool any_ = false;
};

}  // namespace tsr::geom::detail
