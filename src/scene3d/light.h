#pragma once
// The lights a 3D scene carries of its own, apart from those its imported models bring.
#include <array>
#include <optional>
#include <variant>

#include "document/library_files.h"  // LightKind, shared with the scene camera

namespace tsr {

struct Light {
    LightKind kind;
    std::array<double, 3> position{};
    std::array<double, 3> direction{};  // stored as given, not normalised
    std::array<double, 3> color{};
    double intensity = 0;
    std::optional<double> range;
    friend bool operator==(const Light&, const Light&) = default;
};

const schema::RecordDesc& describe(schema::tag<Light>);

}  // namespace tsr
