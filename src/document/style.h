#pragma once
// The paint of a vector object: a fill for its interior and an optional stroke.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/schema_decl.h"
#include "document/shared.h"
#include "geom/geom.h"

namespace tsr {

// Straight (not premultiplied) 8-bit colour.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class GradientKind : std::uint8_t { Linear, Radial, Shape, Conic };
enum class GradientSpread : std::uint8_t { Pad, Repeat, Reflect };
using Spread = GradientSpread;

struct GradientStop {
    float offset = 0;
    Rgba color;
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// The outline a shape-following gradient measures its distance from.
struct DistanceSilhouette {
    std::vector<PathContour> paths;
    bool winding = false;
    friend bool operator==(const DistanceSilhouette&, const DistanceSilhouette&) = default;
};

struct Gradient {
    GradientKind kind = GradientKind::Linear;
    std::array<float, 2> from{};
    std::array<float, 2> to{};
    std::vector<GradientStop> stops;
    std::optional<std::array<float, 2>> radial_axis;
    Spread spread = Spread::Pad;
    std::array<float, 2> focal{};
    float inner_radius = 0;
    std::optional<DistanceSilhouette> silhouette;

    Gradient clone() const { return *this; }
    friend bool operator==(const Gradient&, const Gradient&) = default;
};

// A tiled SVG pattern; the definitions text is shared by every copy.
struct SvgPattern {
    Shared<std::string> definitions;
    std::string id;
    std::array<float, 6> transform{1, 0, 0, 1, 0, 0};
    float opacity = 1;
    friend bool operator==(const SvgPattern&, const SvgPattern&) = default;
};

// The fill kinds with their own fields, named through Fill (outside it for the same reason as fx).
namespace fill {

struct None {
    friend bool operator==(const None&, const None&) = default;
};
// Two colours between points in units of the object's bounding box.
struct Linear {
    using struct_variant_tag = void;
    std::array<float, 2> from{};
    std::array<float, 2> to{};
    Rgba c0;
    Rgba c1;
    friend bool operator==(const Linear&, const Linear&) = default;
};
// Two colours from the centre of the bounding box to half its larger side.
struct Radial {
    using struct_variant_tag = void;
    Rgba c0;
    Rgba c1;
    friend bool operator==(const Radial&, const Radial&) = default;
};

}  // namespace fill

struct Fill {
    using None = fill::None;
    using Linear = fill::Linear;
    using Radial = fill::Radial;
    // Declaration order is the stored variant index: Pattern, Gradient, None, Solid, Linear, Radial.
    using Variant = std::variant<SvgPattern, Gradient, None, Rgba, Linear, Radial>;

    Variant v = None{};

    Fill clone() const { return *this; }
    static bool eq(const Fill& a, const Fill& b) { return a == b; }
    friend bool operator==(const Fill&, const Fill&) = default;
};

enum class StrokeAlignment : std::uint8_t { Center, Inside, Outside };
enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };
using StrokeCap = LineCap;
using StrokeJoin = LineJoin;

struct Stroke {
    StrokeAlignment alignment = StrokeAlignment::Center;
    std::optional<Gradient> gradient;
    Rgba color;
    float width = 0;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    std::optional<std::array<float, 2>> dash;  // dash and gap lengths
    float dash_offset = 0;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct Style {
    Fill fill;
    std::optional<Stroke> stroke;

    Style clone() const { return *this; }
    friend bool operator==(const Style&, const Style&) = default;
};

const schema::RecordDesc& describe(schema::tag<Rgba>);
const schema::EnumDesc& describe(schema::tag<GradientKind>);
const schema::EnumDesc& describe(schema::tag<Spread>);
const schema::RecordDesc& describe(schema::tag<GradientStop>);
const schema::RecordDesc& describe(schema::tag<DistanceSilhouette>);
const schema::RecordDesc& describe(schema::tag<Gradient>);
const schema::RecordDesc& describe(schema::tag<SvgPattern>);
namespace fill {
const schema::RecordDesc& describe(schema::tag<Fill::Linear>);
const schema::RecordDesc& describe(schema::tag<Fill::Radial>);
}  // namespace fill
const schema::EnumDesc& describe(schema::tag<StrokeAlignment>);
const schema::EnumDesc& describe(schema::tag<LineCap>);
const schema::EnumDesc& describe(schema::tag<LineJoin>);
const schema::RecordDesc& describe(schema::tag<Stroke>);
const schema::RecordDesc& describe(schema::tag<Style>);

}  // namespace tsr
