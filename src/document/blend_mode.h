#pragma once
#include <cstdint>

#include "document/schema_decl.h"

namespace tsr {

// The sixteen blend modes, held as one byte; the order is the stored index.
enum class BlendMode : std::uint8_t {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    HardLight,
    SoftLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
};
const schema::EnumDesc& describe(schema::tag<BlendMode>);

}  // namespace tsr
