#pragma once
// The plane of one layer-style effect: the effect colour over a shape derived from the content's
// alpha, of exactly the content's size.
#include <optional>

#include "document/effects.h"
#include "raster/paint.h"
#include "raster/pixmap.h"

namespace tsr::filter {

// A plane for the five layer-style kinds (an empty one for empty content); none for the others
// or when the plane's pixmap cannot be made.
std::optional<raster::Pixmap> render_style_plane(const raster::Pixmap& content, const Fx& effect);

// The document blend modes share the rasteriser's order; Normal is source-over.
raster::BlendMode raster_blend(BlendMode mode);

}  // namespace tsr::filter
