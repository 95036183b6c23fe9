#pragma once
// Area text: the text of a story set line by line into one rectangular frame, stacked from
// the top (inside the frame's contour when it has one), aligned vertically, stopped by the
// frame's bottom, line limit or overflow mode.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "text_geometry/text_layout.h"

namespace tsr::text_geometry {

// Shifts added to the first baseline and between lines when the vertical alignment is
// searched instead of applied to finished lines.
struct VerticalFit {
    bool enabled = false;
    float first_offset = 0;
    float line_gap = 0;
};

struct FrameMetrics {
    std::uint64_t line_count = 0;  // rows that hold a line
    float first_top = 0;           // top of the first line's ink below the inner top
    float content_height = 0;      // bottom of the last line below the inner top
};

// Whether this layout can set the object's frame: horizontal text, and a contour only with
// top alignment. Vertical columns and the alignment search inside contours are not built.
bool area_layout_supported(const TypeRun& frame_object, const TypeRun& story);

// Lays out the story from `start_char` in the frame of `frame_object` (which gives frame,
// origin and transform). `continues`: another frame of the thread follows this one.
// Nothing but the frame's contour pushes text away. A vertical story is not set: the result
// holds only a caret at the origin and reports the text as left over.
TextLayout layout_area_text(const TypeRun& frame_object, const TypeRun& story, std::uint64_t start_char,
                            bool continues, std::uint64_t hyphen_lines_before);

// The pass itself, in the object's own coordinates (no transform), with the vertical fit
// given and the metrics filled.
TextLayout layout_area_pass(const TypeRun& frame_object, const TypeRun& story, std::uint64_t start_char,
                            bool continues, std::uint64_t hyphen_lines_before, const VerticalFit& fit,
                            FrameMetrics& metrics);

// The object laid out as its own story from character 0; only the outlines.
std::vector<std::vector<Pt>> area_text_outline_polylines(const TypeRun& text);

// The frame box itself is `text_frame_bounds` (geom/text_bounds.h).

// A free-standing copy of the story from character `start` on: no thread, frame, path or SVG
// type form, no caches; spans, paragraphs, kerning and inline symbols moved to match.
TypeRun text_from_char(const TypeRun& story, std::uint64_t start);

// (ascent, descent) of a composed line of `text`: at least 0.85 × px and 0.2 × px, widened
// to the ink of its glyphs.
std::pair<float, float> line_ink_extents(const TypeRun& text, const ComposedLine& line);

}  // namespace tsr::text_geometry

namespace tsr::text {

// One laid-out line of a frame, indexed by the characters of the whole text object: its
// glyph x and baseline are relative to (`x`, `y`), the place of the line in the frame.
struct AreaLine {
    ComposedLine line;
    float x = 0;
    float y = 0;
};

// The laid-out lines of the object's frame, the object being its own story (empty without a
// frame). Coordinates are the object's own, before `transform`.
std::vector<AreaLine> area_lines(const TypeRun& text);

}  // namespace tsr::text
