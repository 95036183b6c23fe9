#pragma once
// Float paints of the deep-colour vector path: solid colours and gradients evaluated per pixel
// centre, composited row by row into a straight-alpha float region.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "deep_color/cms.h"
#include "raster/geometry.h"

namespace tsr::composite {
using Progress = std::function<std::expected<void, std::string>()>;
}

namespace tsr::composite::paint {

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

struct GradientStop {
    float offset = 0;
    Rgba8 color;
};

enum class GradientKind : std::uint8_t { Linear = 0, Radial = 1, Shape = 2, Conic = 3 };
enum class Spread : std::uint8_t { Pad = 0, Repeat = 1, Reflect = 2 };

using Vec2 = std::array<float, 2>;

struct Box {
    Vec2 min{0, 0};
    Vec2 max{0, 0};
};

// A document gradient as authored.
struct Gradient {
    std::vector<GradientStop> stops;
    GradientKind kind = GradientKind::Linear;
    Spread spread = Spread::Pad;
    Vec2 from{0, 0};
    Vec2 to{1, 0};
    Vec2 focal{0, 0};
    std::optional<Vec2> radial_axis;
    float inner_radius = 0;
    std::optional<Box> silhouette;  // bounds of a conic gradient's silhouette geometry
};

// The shape-distance parameter of a Shape gradient at a point of field space.
using ShapeField = std::function<float(float x, float y)>;

struct Solid {
    float r = 0, g = 0, b = 0, a = 0;
};

struct PreparedGradient {
    Gradient gradient;  // stops normalised: at least two, sorted by offset
    Box box;
    raster::Transform field_transform;
    std::shared_ptr<const ShapeField> field;
};

using FloatPaint = std::variant<Solid, PreparedGradient>;

struct NoFill {};
struct LinearFill {
    Vec2 from, to;
    Rgba8 c0, c1;
};
struct RadialFill {
    Rgba8 c0, c1;
};
struct PatternFill {};
using Fill = std::variant<NoFill, Rgba8, LinearFill, RadialFill, PatternFill, Gradient>;

std::expected<FloatPaint, std::string> prepare_fill_paint(const Fill& fill, const Box& bounds,
                                                          const deep_color::ColorSettings& color,
                                                          const Progress& cancel,
                                                          float rotation);
std::expected<FloatPaint, std::string> prepare_gradient(const Gradient& gradient,
                                                        const Box& bounds,
                                                        std::size_t icc_profile_len,
                                                        float rotation, const Progress& cancel);
// A stroke's gradient when it has one, else its solid colour.
std::expected<FloatPaint, std::string> prepare_stroke_gradient(
    const std::optional<Gradient>& gradient, Rgba8 color, const Box& bounds,
    const deep_color::ColorSettings& settings, const Progress& cancel, float rotation);
// Attaches the shape-distance field to a Shape gradient; other paints pass unchanged.
FloatPaint attach_shape_field(FloatPaint paint, std::shared_ptr<const ShapeField> field);

// The gradient parameter at a point of field space.
float field_parameter(const Gradient& gradient, const Box& box, Vec2 p);

struct PaintRowTarget {
    Progress cancel;
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    float scale = 1;
    raster::Transform to_shape;  // document units into the shape's space
    const FloatPaint* paint = nullptr;
    std::span<float> region;  // straight RGBA, row-major
    std::uint32_t stride = 0;  // pixels per row
};

std::expected<void, std::string> paint_row(const PaintRowTarget& target, std::uint32_t row,
                                           std::span<const double> coverage, std::uint32_t width);

}  // namespace tsr::composite::paint
