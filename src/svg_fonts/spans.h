#pragma once
// Composed lines written as SVG tspan runs pinned to the positions the composer computed,
// so that a renderer that shapes again cannot move them.
#include <cstdint>
#include <expected>
#include <string>

#include "geom/primitives.h"
#include "svg/paint.h"
#include "svg_fonts/embed.h"
#include "text/composer/composed.h"

namespace tsr::svg_fonts {

inline constexpr std::string_view kSpanFontUnavailable = "The font needed for SVG export is unavailable";
inline constexpr std::string_view kClusterNotShaped = "Cannot shape an SVG text cluster";
inline constexpr std::string_view kContextGlyphs = "Context-dependent text was outlined to preserve its original glyphs";
inline constexpr std::string_view kContextPositions =
    "Context-dependent text positioning was outlined to preserve its original glyphs";

// Paint definitions of spans with their own fill go into the text object's paint context.
using svg::PaintContext;

struct LineOutput {
    enum class Kind { Markup, Outline, Error };
    Kind kind = Kind::Markup;
    std::string text;  // the markup, the note or the message
};

// One composed line as tspan runs; `offset_x` and `offset_y` place it in the object.
LineOutput line_tspans(SvgFontExport& state, const TypeRun& text, const ComposedLine& line, float offset_x,
                       float offset_y, PaintContext& paint);

// " font-family=... font-size=... font-weight=... font-style=... style=..." of the span at
// `position`, then its fill when it has its own. Embeds the span's face.
std::expected<std::string, std::string> span_font_attributes(SvgFontExport& state, const TypeRun& text,
                                                             std::uint64_t position, bool apply_vscale,
                                                             PaintContext& paint);

}  // namespace tsr::svg_fonts
