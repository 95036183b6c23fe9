#pragma once
// Points, rectangles and affine transforms of the 2D rasteriser.

#include <cstdint>
#include <optional>

namespace tsr::raster {

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// left <= right and top <= bottom, all finite.
class Rect {
public:
    // None when a side is not finite or the sides are out of order.
    static std::optional<Rect> from_ltrb(float left, float top, float right, float bottom);
    static std::optional<Rect> from_xywh(float x, float y, float width, float height);

    float left() const { return left_; }
    float top() const { return top_; }
    float right() const { return right_; }
    float bottom() const { return bottom_; }
    float width() const { return right_ - left_; }
    float height() const { return bottom_ - top_; }
    bool is_empty() const { return !(right_ > left_ && bottom_ > top_); }
    friend bool operator==(const Rect&, const Rect&) = default;

private:
    Rect(float l, float t, float r, float b) : left_(l), top_(t), right_(r), bottom_(b) {}
    float left_, top_, right_, bottom_;
};

// An integer pixel rectangle [x, x + width) x [y, y + height).
struct IntRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const IntRect&, const IntRect&) = default;
};

// Maps (x, y) to (sx x + kx y + tx, ky x + sy y + ty).
struct Transform {
    float sx = 1, kx = 0, ky = 0, sy = 1, tx = 0, ty = 0;

    static Transform identity() { return {}; }
    static Transform translate(float tx, float ty) { return {1, 0, 0, 1, tx, ty}; }
    static Transform scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Counter-clockwise in a y-up frame, so clockwise on screen; radians.
    static Transform rotate(float radians) { return rotate_about(radians, 0, 0); }
    static Transform rotate_about(float radians, float cx, float cy);

    // (a * b).map(p) == a.map(b.map(p)): b applies first.
    friend Transform operator*(const Transform& a, const Transform& b);

    // None when singular or not finite.
    std::optional<Transform> invert() const;
    Point map(Point p) const { return {sx * p.x + kx * p.y + tx, ky * p.x + sy * p.y + ty}; }

    bool is_identity() const { return *this == Transform{}; }
    bool is_finite() const;
    // Only scale and translation.
    bool is_scale_translate() const { return kx == 0 && ky == 0; }

    friend bool operator==(const Transform&, const Transform&) = default;
};

}  // namespace tsr::raster
