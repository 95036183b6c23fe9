#include "raster/geometry.h"

#include <cmath>

namespace tsr::raster {

std::optional<Rect> Rect::from_ltrb(float left, float top, float right, float bottom) {
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
        !std::isfinite(bottom) || left > right || top > bottom) {
        return std::nullopt;
    }
    return Rect(left, top, right, bottom);
}

std::optional<Rect> Rect::from_xywh(float x, float y, float width, float height) {
    return from_ltrb(x, y, x + width, y + height);
}

Transform Transform::rotate_about(float radians, float cx, float cy) {
    const double c = std::cos(double{radians});
    const double s = std::sin(double{radians});
    return {static_cast<float>(c),
            static_cast<float>(-s),
            static_cast<float>(s),
            static_cast<float>(c),
            static_cast<float>(cx - c * cx + s * cy),
            static_cast<float>(cy - s * cx - c * cy)};
}

Transform operator*(const Transform& a, const Transform& b) {
    // Double intermediates keep the product of two f32 transforms to its nearest f32.
    auto f = [](double v) { return static_cast<float>(v); };
    const double asx = a.sx, akx = a.kx, aky = a.ky, asy = a.sy;
    return {f(asx * b.sx + akx * b.ky),        f(asx * b.kx + akx * b.sy),
            f(aky * b.sx + asy * b.ky),        f(aky * b.kx + asy * b.sy),
            f(asx * b.tx + akx * b.ty + a.tx), f(aky * b.tx + asy * b.ty + a.ty)};
}

bool Transform::is_finite() const {
    return std::isfinite(sx) && std::isfinite(kx) && std::isfinite(ky) && std::isfinite(sy) &&
           std::isfinite(tx) && std::isfinite(ty);
}

std::optional<Transform> Transform::invert() const {
    if (!is_finite()) return std::nullopt;
    const double det = double{sx} * sy - double{kx} * ky;
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    const double inv = 1.0 / det;
    const double isx = sy * inv;
    const double ikx = -kx * inv;
    const double iky = -ky * inv;
    const double isy = sx * inv;
    const Transform out{static_cast<float>(isx),
                        static_cast<float>(ikx),
                        static_cast<float>(iky),
                        static_cast<float>(isy),
                        static_cast<float>(-(isx * tx + ikx * ty)),
                        static_cast<float>(-(iky * tx + isy * ty))};
    if (!out.is_finite()) return std::nullopt;
    return out;
}

}  // namespace tsr::raster
