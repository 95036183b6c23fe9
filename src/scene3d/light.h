#pragma once
// The lights a 3D scene carries of its own, apart from those its imported models bring.
#include <array>
#include <optional>
#include <variant>

#include "document/schema_decl.h"

namespace tsr {

namespace light_kind {
struct Directional {
    friend bool operator==(const Directional&, const Directional&) = default;
};
struct Point {
    friend bool operator==(const Point&, const Point&) = default;
};
// A cone: full strength within `inner` of the direction, nothing beyond `outer` (radians).
struct Spot {
    using struct_variant_tag = void;
    double inner = 0;
    double outer = 0;
    friend bool operator==(const Spot&, const Spot&) = default;
};
const schema::RecordDesc& describe(schema::tag<Spot>);
}  // namespace light_kind

struct LightKind {
    std::variant<light_kind::Directional, light_kind::Point, light_kind::Spot> v;
    friend bool operator==(const LightKind&, const LightKind&) = default;
};

struct Light {
    LightKind kind;
    std::array<double, 3> position{};
    std::array<double, 3> direction{};  // stored as given, not normalised
    std::array<double, 3> color{};
    double intensity = 0;
    std::optional<double> range;
    friend bool operator==(const Light&, const Light&) = default;
};

const schema::EnumDesc& describe_variant(schema::tag<LightKind>);
const schema::RecordDesc& describe(schema::tag<Light>);

}  // namespace tsr
