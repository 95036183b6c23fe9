#pragma once
// The vector shape fields the deep-colour vector renderer reads.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "deep_color/composite/paint.h"
#include "deep_color/storage.h"
#include "raster/geometry.h"
#include "raster/path.h"

namespace tsr::composite {

enum class BlendMode : std::uint8_t {
    Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn,
    HardLight, SoftLight, Difference, Exclusion, Hue, Saturation, Color, Luminosity,
};

enum class GeomKind : std::uint8_t { Rect, Ellipse, Polygon, Star, Line, Path, Paths, Poly, Text };

enum class StrokeAlignment : std::uint8_t { Center, Inside, Outside };

struct StrokeStyle {
    float width = 0;
    raster::LineCap cap = raster::LineCap::Butt;
    raster::LineJoin join = raster::LineJoin::Miter;
    StrokeAlignment alignment = StrokeAlignment::Center;
    std::optional<std::array<float, 2>> dash;  // dash, gap
    float dash_offset = 0;
    paint::Rgba8 color;
    std::optional<paint::Gradient> gradient;
};

// Glyphs of a text object that share one paint, in the geometry's own space.
struct TextPaintRun {
    paint::Fill fill;
    std::shared_ptr<const raster::Path> outline;
};

struct FloatShape {
    std::uint64_t id = 0;
    GeomKind geom = GeomKind::Path;
    bool closed = true;    // Path: its closed flag; Paths: any contour closed
    bool winding = false;  // Paths and Poly: non-zero fill
    paint::Box bounds;     // geometry bounds
    std::shared_ptr<const raster::Path> render_path;
    std::optional<paint::Fill> fill;  // absent: no fill
    std::optional<StrokeStyle> stroke;
    // The shape-distance field of Shape gradients, built by the geometry service at the render
    // scale; absent, a Shape gradient cannot be painted.
    std::shared_ptr<const paint::ShapeField> shape_field;         // of the fill's gradient
    std::shared_ptr<const paint::ShapeField> stroke_shape_field;  // of the stroke's gradient
    float rotation = 0;
    float opacity = 1;
    float fill_opacity = 1;
    BlendMode blend = BlendMode::Normal;
    bool visible = true;
    bool guide = false;
    bool has_filters = false;
    std::optional<deep_color::Raster> mask;
    bool has_artwork_masks = false;
    // Layout.
    bool frame = false;
    std::optional<std::uint64_t> parent;
    bool clip = false;
    bool has_image = false;
    // Text.
    bool text_layout_tree = false;     // SVG type form, text frame or path placement
    bool text_non_solid_span = false;  // a span or node paint that is not a solid colour
    bool text_character_paint = false;
    std::vector<TextPaintRun> text_runs;  // with character paint: the glyphs grouped by paint
};

}  // namespace tsr::composite
