#pragma once
// SVG text laid out by the parser: every `text` element shaped with the fonts of the parse
// options, its glyphs placed by the positioning attributes, anchors and spacing, and
// flattened into outlines. The renderer draws these glyphs; the type engine reads them back.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/name_tables.h"
#include "raster/geometry.h"
#include "text/svg_type/font_database.h"
#include "text/text_records.h"

namespace tsr::svg {

class RenderTree;

// One laid-out glyph, in the user space of its text element.
struct TextGlyph {
    svg_type::FaceId face = 0;
    std::uint16_t glyph_id = 0;
    std::string cluster;             // the characters of the glyph's cluster, UTF-8
    std::uint64_t char_position = 0;  // the cluster's first character among the element's characters
    std::uint64_t chunk = 0;
    raster::Transform transform;      // font units (y up) to user space, the font size included
    float font_size = 0;
    raster::Point position;           // on the baseline
    raster::Point pen;                // the pen on the line's baseline: no shaping offset, no baseline shift
    float advance = 0;                // along the baseline, spacing left out
    raster::Point direction{1, 0};    // the baseline direction
    std::uint16_t units_per_em = 0;
    // Ascender, descender (font units), x and y advance (font units).
    std::array<float, 4> metrics{};
    float rotate = 0;                 // degrees
    std::uint8_t flag = 0;            // 1: the glyph has an outline
};

// One styled stretch of a text element's characters and its glyphs.
struct TextSpan {
    std::uint32_t element = 0;  // node id of the `text` or `tspan` whose style it shows
    std::uint64_t start = 0;    // characters [start, end)
    std::uint64_t end = 0;
    std::string fill = "black";
    std::optional<std::array<float, 4>> fill_color;  // RGBA 0..1 when the fill is a plain colour
    float fill_opacity = 1;
    float font_size = 0;
    std::optional<float> stroke_width;  // set when the span is stroked
    float letter_spacing = 0;
    float word_spacing = 0;
    float baseline_shift = 0;
    FeatureSettings features;
    bool kerning = true;
    bool optical_size_auto = true;
    AxisSettings variations;
    std::vector<TextGlyph> glyphs;
};

struct TextChunk {
    std::uint64_t start = 0;  // characters [start, end)
    std::uint64_t end = 0;
    bool on_path = false;
    bool absolute_x = false;
    bool absolute_y = false;
};

// One `text` element.
struct TextNodeLayout {
    std::uint32_t element = 0;
    raster::Transform transform;  // the element's user space to the root's user space
    std::u32string characters;   // after white-space handling
    std::vector<TextChunk> chunks;
    std::vector<TextSpan> spans;
    std::vector<float> rotate;   // per character, degrees
    std::vector<float> dx;       // per character
    std::vector<float> dy;
    bool vertical = false;       // a vertical writing mode was asked for
    bool in_defs = false;        // drawn only where referenced
    std::optional<raster::Rect> bbox;                      // root user space
    std::vector<std::vector<raster::Point>> outlines;      // flattened, root user space
};

// The laid-out `text` elements of a tree in document order; empty when it has none.
const std::vector<TextNodeLayout>& text_nodes(const RenderTree& tree);
// The font database the tree's text was laid out with; none when it holds no text.
const svg_type::FontDatabase* text_font_database(const RenderTree& tree);

}  // namespace tsr::svg
