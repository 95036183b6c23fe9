#pragma once
// Bounds of a text geometry.
#include <optional>
#include <vector>

#include "geom/primitives.h"
#include "text/type_run.h"

namespace tsr::text_geometry {

// The box of the text frame (the origin with an ascent of 0.85 times the size above the
// baseline, through the object matrix when one is set); none for text without a frame.
std::optional<Bounds> text_frame_bounds(const TypeRun& run);

}  // namespace tsr::text_geometry

namespace tsr::geom {

// The text measurements that the text modules above the geometry provide: the bounds of
// laid-out SVG type, the composed size and the glyph outlines in document coordinates. Until
// they are installed, text bounds fall back to the cached outlines or the estimate.
struct TextMeasures {
    std::optional<Bounds> (*svg_type_bounds)(const TypeRun&) = nullptr;
    std::optional<Pt> (*composed_size)(const TypeRun&) = nullptr;
    std::vector<std::vector<Pt>> (*outlines)(const TypeRun&) = nullptr;
};
// Process-wide; set once at start-up, before any thread measures text.
void install_text_measures(const TextMeasures& measures);
// The text's glyph outlines through the installed measures; none while none are installed.
std::optional<std::vector<std::vector<Pt>>> measured_text_outlines(const TypeRun& run);

}  // namespace tsr::geom

namespace tsr::geom::detail {

Bounds text_bounds(const TypeRun& run);

}  // namespace tsr::geom::detail
