#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "document/schema_decl.h"
#include "geom/primitives.h"

namespace tsr {

// The artwork that masks: a whole layer, or one shape of it.
struct MaskSource {
    std::uint64_t layer = 0;
    std::optional<std::uint64_t> shape;
    friend bool operator==(const MaskSource&, const MaskSource&) = default;
};

enum class ArtworkMaskMode : std::uint8_t { Alpha, Luminance };

// Affine matrices are (a, b, c, d, e, f): (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
struct ArtworkMask {
    MaskSource source;
    ArtworkMaskMode mode = ArtworkMaskMode::Alpha;
    std::array<float, 6> transform{1, 0, 0, 1, 0, 0};
    std::optional<Bounds> region;
    std::array<float, 6> region_transform{1, 0, 0, 1, 0, 0};
    friend bool operator==(const ArtworkMask&, const ArtworkMask&) = default;
};

const schema::RecordDesc& describe(schema::tag<MaskSource>);
const schema::EnumDesc& describe(schema::tag<ArtworkMaskMode>);
const schema::RecordDesc& describe(schema::tag<ArtworkMask>);

}  // namespace tsr
