#pragma once
// Points, boxes and affine matrices: the few value types that the text records need
// without the rest of the geometry.
#include <iosfwd>

namespace tsr {

struct Pt {
    float x = 0;
    float y = 0;
    friend bool operator==(const Pt&, const Pt&) = default;
};

struct Bounds {
    Pt min;
    Pt max;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

// (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
struct AffineTransform {
    float a = 1;
    float b = 0;
    float c = 0;
    float d = 1;
    float e = 0;
    float f = 0;
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// Diagnostic forms: "Pt { x: 1, y: 2 }", "Bounds { min: Pt { ... }, max: Pt { ... } }".
std::ostream& operator<<(std::ostream& os, const Pt& p);
std::ostream& operator<<(std::ostream& os, const Bounds& b);

}  // namespace tsr
