#pragma once
#include <cstdint>
#include <vector>

#include "document/schema_decl.h"

namespace tsr {

enum class ColorModel : std::uint8_t { Rgb, Cmyk };
enum class SampleDepth : std::uint8_t { U8, U16, F32 };

// The document's colour settings.
struct DocumentColor {
    ColorModel model = ColorModel::Rgb;
    SampleDepth depth = SampleDepth::U8;
    std::vector<std::uint8_t> icc_profile;  // empty: no embedded profile
    std::uint32_t intent = 0;
    friend bool operator==(const DocumentColor&, const DocumentColor&) = default;
};

const schema::EnumDesc& describe(schema::tag<ColorModel>);
const schema::EnumDesc& describe(schema::tag<SampleDepth>);
const schema::RecordDesc& describe(schema::tag<DocumentColor>);

}  // namespace tsr
