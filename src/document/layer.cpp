#include "document/layer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "document/object_id.h"

namespace tsr {

namespace {

// Placed size: the layer's own size unless a component is not above 0.5 in magnitude.
Pt placed_size(const LayerKind::Raster& r) {
    if (std::fabs(r.size.x) > 0.5f && std::fabs(r.size.y) > 0.5f) return r.size;
    return Pt{static_cast<float>(r.pixels.width), static_cast<float>(r.pixels.height)};
}

std::int32_t saturate_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

constexpr float kRotationEpsilon = 0.00001f;
constexpr float kShearEpsilon = 0.0001f;

// (a · b) maps p to a(b(p)): b applies first.
AffineTransform multiply(const AffineTransform& a, const AffineTransform& b) {
    return {a.a * b.a + a.c * b.b,       a.b * b.a + a.d * b.b,       a.a * b.c + a.c * b.d,
            a.b * b.c + a.d * b.d,       a.a * b.e + a.c * b.f + a.e, a.b * b.e + a.d * b.f + a.f};
}

float at_least_one(std::uint32_t n) { return static_cast<float>(std::max<std::uint32_t>(n, 1)); }

}  // namespace

Shape::Shape() = default;
Shape::Shape(const Shape&) = default;
Shape::Shape(Shape&&) noexcept = default;
Shape& Shape::operator=(const Shape&) = default;
Shape& Shape::operator=(Shape&&) noexcept = default;
Shape::~Shape() = default;
bool operator==(const Shape& a, const Shape& b) = default;

Layer::Layer() = default;
Layer::Layer(const Layer&) = default;
Layer::Layer(Layer&&) noexcept = default;
Layer& Layer::operator=(const Layer&) = default;
Layer& Layer::operator=(Layer&&) noexcept = default;
Layer::~Layer() = default;
bool operator==(const Layer& a, const Layer& b) = default;

std::optional<Bounds> LayerKind::raster_bounds() const {
    const Raster* r = raster();
    if (r == nullptr) return std::nullopt;
    const Pt s = placed_size(*r);
    const Pt o = r->origin;
    if (std::fabs(r->rotation) <= kRotationEpsilon) return Bounds{o, Pt{o.x + s.x, o.y + s.y}};
    const float cx = o.x + s.x / 2;
    const float cy = o.y + s.y / 2;
    const float cos_r = std::cos(r->rotation);
    const float sin_r = std::sin(r->rotation);
    const Pt corners[4] = {o, {o.x + s.x, o.y}, {o.x + s.x, o.y + s.y}, {o.x, o.y + s.y}};
    Bounds b{{INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
    for (const Pt& c : corners) {
        const float dx = c.x - cx;
        const float dy = c.y - cy;
        const Pt p{cx + dx * cos_r - dy * sin_r, cy + dx * sin_r + dy * cos_r};
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y)};
    }
    return b;
}

bool LayerKind::raster_hit(Pt point) const {
    const Raster* r = raster();
    if (r == nullptr) return false;
    const Pt s = placed_size(*r);
    if (s.x < 1 || s.y < 1) return false;
    if (std::fabs(r->rotation) > kRotationEpsilon) {
        const float cx = r->origin.x + s.x / 2;
        const float cy = r->origin.y + s.y / 2;
        const float cos_r = std::cos(-r->rotation);
        const float sin_r = std::sin(-r->rotation);
        const float dx = point.x - cx;
        const float dy = point.y - cy;
        point = {cx + dx * cos_r - dy * sin_r, cy + dx * sin_r + dy * cos_r};
    }
    const float lx = point.x - r->origin.x;
    const float ly = point.y - r->origin.y;
    if (!(lx >= 0 && lx <= s.x && ly >= 0 && ly <= s.y)) return false;
    const std::uint32_t w = r->pixels.width;
    const std::uint32_t h = r->pixels.height;
    const std::int32_t col = saturate_i32(std::floor(static_cast<double>(w) * lx / s.x));
    const std::int32_t row = saturate_i32(std::floor(static_cast<double>(h) * ly / s.y));
    if (col < 0 || row < 0 || static_cast<std::uint32_t>(col) >= w || static_cast<std::uint32_t>(row) >= h)
        return false;
    const std::uint64_t alpha_at = (std::uint64_t{static_cast<std::uint32_t>(row)} * w + col) * 4 + 3;
    const auto bytes = r->pixels.rgba.bytes();
    return alpha_at < bytes.size() && bytes[alpha_at] > 8;
}

AffineTransform Layer::content_transform() const {
    const LayerKind::Raster* r = kind.raster();
    if (r == nullptr) {
        if (!mask || !(mask_size.x > 0 && mask_size.y > 0)) return {};
        return {mask_size.x / at_least_one(mask->width), 0, 0, mask_size.y / at_least_one(mask->height),
                mask_origin.x, mask_origin.y};
    }
    const Pt size = placed_size(*r);
    AffineTransform t{size.x / at_least_one(r->pixels.width), 0, 0, size.y / at_least_one(r->pixels.height),
                      r->origin.x, r->origin.y};
    if (std::fabs(r->rotation) > kRotationEpsilon) {
        const float cx = r->origin.x + size.x / 2;
        const float cy = r->origin.y + size.y / 2;
        const float cos_r = std::cos(r->rotation);
        const float sin_r = std::sin(r->rotation);
        // translate(c) · rotate · translate(−c)
        const AffineTransform about{cos_r, sin_r, -sin_r, cos_r, cx - (cos_r * cx - sin_r * cy),
                                    cy - (sin_r * cx + cos_r * cy)};
        t = multiply(about, t);
    }
    if (std::fabs(r->shear) > kShearEpsilon) {
        // Leans from the top edge: x += k · (y − origin.y).
        const float k = r->shear / std::max(size.y, 1.0f);
        t = multiply(AffineTransform{1, 0, k, 1, -k * r->origin.y, 0}, t);
    }
    return t;
}

Layer Layer::with_name(std::string name) {
    Layer layer;
    layer.id = document::next_object_id();
    layer.name = std::move(name);
    return layer;
}

std::expected<Layer, std::string> Layer::new_blank_raster(std::string name, std::uint32_t width,
                                                          std::uint32_t height) {
    auto pixels = Pixels::create(width, height);
    if (!pixels) return std::unexpected(std::move(pixels.error()));
    Layer layer = with_name(std::move(name));
    layer.kind.v = LayerKind::Raster{.pixels = std::move(*pixels)};
    return layer;
}

Shape* Layer::find_shape(std::uint64_t shape_id) {
    auto* vec = kind.vector();
    if (vec == nullptr) return nullptr;
    auto it = std::find_if(vec->shapes.begin(), vec->shapes.end(), [&](const Shape& s) { return s.id == shape_id; });
    return it == vec->shapes.end() ? nullptr : &*it;
}

const Shape* Layer::find_shape(std::uint64_t shape_id) const { return const_cast<Layer*>(this)->find_shape(shape_id); }

Shape Shape::create(Geom geom, Style style) {
    struct Namer {
        const char* operator()(const geom::Rect&) const { return "Rectangle"; }
        const char* operator()(const geom::Ellipse&) const { return "Ellipse"; }
        const char* operator()(const geom::Polygon&) const { return "Polygon"; }
        const char* operator()(const geom::Star&) const { return "Star"; }
        const char* operator()(const geom::Line&) const { return "Line"; }
        const char* operator()(const geom::Path& p) const { return p.closed ? "Path" : "Curve"; }
        const char* operator()(const geom::Text&) const { return "Text"; }
        const char* operator()(const geom::Paths&) const { return "Compound path"; }
        const char* operator()(const geom::Poly&) const { return "Shape"; }
    };
    Shape shape;
    shape.name = std::visit(Namer{}, geom.kind);
    shape.id = document::next_object_id();
    shape.geom = std::move(geom);
    shape.style = std::move(style);
    return shape;
}

}  // namespace tsr
