#pragma once
#include <cstdint>
#include <expected>
#include <string>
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

    // The profile fits the colour model, then the intent is one of the four.
    std::expected<void, std::string> validate() const;
    friend bool operator==(const DocumentColor&, const DocumentColor&) = default;
};

using ColorDepth = SampleDepth;

const schema::EnumDesc& describe(schema::tag<ColorModel>);
const schema::EnumDesc& describe(schema::tag<SampleDepth>);
const schema::RecordDesc& describe(schema::tag<DocumentColor>);

}  // namespace tsr
