#pragma once
// Variations and glyph outlines on FreeType faces (include only from .cpp files).
#include <optional>
#include <vector>

#include "typography/ft_face.h"
#include "typography/run_face.h"

namespace tsr::typography {

// Sets each named axis in list order; unknown tags and non-finite values change nothing.
void apply_variations(FT_Face face, const AxisSettings& settings);
// The glyph's outline in font units, y up, one segment per curve piece; none when the glyph
// cannot be loaded or has no outline.
std::optional<std::vector<PathSegment>> outline_segments(FT_Face face, std::uint16_t glyph);

}  // namespace tsr::typography
