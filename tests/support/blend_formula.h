#pragma once
// The separable and non-separable blend formulas in double precision, for checking the
// blend modes. Modes are numbered in document order: Normal 0 ... Luminosity 15.
#include <algorithm>
#include <array>
#include <cmath>

namespace tsr::test_support {

using Rgb = std::array<double, 3>;

inline double lum(const Rgb& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

inline Rgb clip_color(Rgb c) {
    const double l = lum(c);
    const double n = std::min({c[0], c[1], c[2]});
    const double x = std::max({c[0], c[1], c[2]});
    for (double& v : c) {
        if (n < 0) v = l + (v - l) * l / (l - n);
        if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}

inline Rgb set_lum(Rgb c, double l) {
    const double d = l - lum(c);
    for (double& v : c) v += d;
    return clip_color(c);
}

inline double sat(const Rgb& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

inline Rgb set_sat(Rgb c, double s) {
    const double n = std::min({c[0], c[1], c[2]});
    const double x = std::max({c[0], c[1], c[2]});
    for (double& v : c) v = x > n ? (v - n) * s / (x - n) : 0;
    return c;
}

inline double separable(int mode, double cb, double cs) {
    auto hard_light = [](double b, double s) { return s <= 0.5 ? b * 2 * s : b + (2 * s - 1) - b * (2 * s - 1); };
    switch (mode) {
        case 0: return cs;
        case 1: return cb * cs;
        case 2: return cb + cs - cb * cs;
        case 3: return hard_light(cs, cb);
        case 4: return std::min(cb, cs);
        case 5: return std::max(cb, cs);
        case 6:
            if (cb == 0) return 0;
            if (cs == 1) return 1;
            return std::min(1.0, cb / (1 - cs));
        case 7:
            if (cb == 1) return 1;
            if (cs == 0) return 0;
            return 1 - std::min(1.0, (1 - cb) / cs);
        case 8: return hard_light(cb, cs);
        case 9: {
            if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
            const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
            return cb + (2 * cs - 1) * (d - cb);
        }
        case 10: return std::abs(cb - cs);
        case 11: return cb + cs - 2 * cb * cs;
        default: return 0;
    }
}

inline Rgb blend_formula(int mode, const Rgb& cb, const Rgb& cs) {
    switch (mode) {
        case 12: return set_lum(set_sat(cs, sat(cb)), lum(cb));
        case 13: return set_lum(set_sat(cb, sat(cs)), lum(cb));
        case 14: return set_lum(cs, lum(cb));
        case 15: return set_lum(cb, lum(cs));
        default: return {separable(mode, cb[0], cs[0]), separable(mode, cb[1], cs[1]), separable(mode, cb[2], cs[2])};
    }
}

}  // namespace tsr::test_support
