#pragma once
// Glyph outlines of every kind of text object as polylines in document coordinates, and the
// outline cache that text objects keep of them.
#include <expected>
#include <string>
#include <vector>

#include "text/type_run.h"

namespace tsr {
struct Geom;
}

namespace tsr::text {

using Polylines = std::vector<std::vector<Pt>>;

// The text's glyph outlines in document coordinates, by kind: SVG type (empty when its layout
// fails), text on a path, area text, then plain composed text (a placeholder box, in own
// coordinates, without a usable font). Never fails; the list may be empty.
Polylines text_outline_polylines(const TypeRun& text);

// The same, with the reason when a kind of text cannot be outlined in this build.
std::expected<Polylines, std::string> text_outline_polylines_checked(const TypeRun& text);

// Replaces the outline cache of a `Text` geometry's object with fresh outlines; other
// geometries are left alone.
void refresh_outline_cache(Geom& geometry);

// Every point mapped through the text's `transform` (unchanged without one).
void map_through_transform(const TypeRun& text, Polylines& lines);

inline constexpr std::string_view kPlacedLayoutUnavailable =
    "Text on a path and area text cannot be outlined: their glyph layout is not available";

}  // namespace tsr::text
