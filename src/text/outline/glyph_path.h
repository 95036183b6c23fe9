#pragma once
// Glyph outlines of composed text as vector paths for rendering.
#include <optional>

#include "raster/path.h"
#include "text/composer/composed.h"

namespace tsr::text {

// Draws one composed glyph into the builder in document coordinates: scaled, centred and
// turned in vertical columns, moved to its position and the origin, through `transform`.
// Nothing for a glyph standing for an inline object or without outline.
void append_glyph_outline(raster::PathBuilder& builder, const TypeRun& text, const ComposedGlyph& glyph);

// The whole text as one path; none unless the text's outline cache is current, or when
// nothing was drawn.
std::optional<raster::Path> text_glyph_path(const TypeRun& text);

}  // namespace tsr::text
