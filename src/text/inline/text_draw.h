#pragma once
// Text shapes drawn straight into pixmaps: glyph outlines filled with the shape's fill or run by
// run with the runs' own fills, the stroke as a separate pass, the fill and stroke reveals, and
// the inline symbols at the glyphs that carry them.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/style.h"
#include "geom/geom.h"
#include "raster/mask.h"
#include "raster/paint.h"
#include "raster/path.h"
#include "raster/pixmap.h"

namespace tsr {
struct Shape;
struct TypeRun;
}  // namespace tsr

namespace tsr::inline_ {

// The rasteriser paint of a fill laid out over the bounds of `box` (document units, before the
// shape's own rotation). The caller applies its opacity here.
using FillPaintFn = std::function<raster::Paint(const Fill& fill, const Geom& box)>;

struct TextDrawOptions {
    // Document to target pixels, the display state included; the shape's own rotation is not.
    raster::Transform transform;
    raster::BlendMode blend_mode = raster::BlendMode::SourceOver;
    const raster::Mask* clip = nullptr;  // the target's size
    float fill_reveal = 1;               // clamped to 0..1
    float stroke_reveal = 1;
    FillPaintFn paint;
};

// The glyph outlines of a text object in document coordinates (through its `transform`, before
// the shape's rotation): composed text from the composer; text on a path and area text from
// the placed glyphs it keeps. An error for the kinds that cannot be drawn in this build.
std::expected<std::vector<std::vector<Pt>>, std::string> text_draw_outlines(const TypeRun& text);

// The drawn box of a text shape in document units, its rotation included; none when the text
// has no outline to draw.
std::optional<Bounds> text_shape_bounds(const Shape& shape);

// Draws a shape whose geometry is text. Nothing is drawn for other geometries.
std::expected<void, std::string> draw_text(raster::Pixmap& target, const Shape& shape, const TextDrawOptions& options);

// The first `fraction` (0..1) of the polylines' total length, closing edges included, as open
// polylines in order; empty for a fraction of 0.
std::vector<std::vector<Pt>> partial_outline(const std::vector<std::vector<Pt>>& closed_polylines, float fraction);

inline constexpr std::string_view kSvgTypeNotRendered =
    "Unsupported: SVG type text is not rendered yet: the SVG type layout service is not available";
inline constexpr std::string_view kPlacedTextNotRendered =
    "Unsupported: text on a path and area text cannot be rendered: their glyph layout is not available";

}  // namespace tsr::inline_
