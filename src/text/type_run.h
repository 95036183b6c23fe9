#pragma once
// The text object: its text, type settings and sub-records, and the caches of its layout.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geom/primitives.h"
#include "text/placed_glyphs.h"
#include "text/text_records.h"

namespace tsr {

struct SvgTypeLayout {
    Bounds bounds;
    // The resolved style of each laid-out character: (character offset, style), one entry per
    // character of each glyph cluster, in glyph order.
    std::vector<std::pair<std::uint64_t, CharSpan>> runs;
    friend bool operator==(const SvgTypeLayout&, const SvgTypeLayout&) = default;
};

struct TypeRun {
    Pt origin;
    std::optional<AffineTransform> transform;
    std::optional<SvgText> svg_text;
    std::string content;
    float px = 0;
    float tracking = 0;  // document units
    float leading = 0;   // 0: automatic
    std::optional<float> wrap_width;
    TextAlign align;
    bool vertical = false;
    std::vector<InlineSymbol> inlines;
    std::vector<ParagraphStyle> paragraphs;
    std::vector<CharSpan> spans;
    FeatureSettings features;
    std::map<std::uint64_t, float> manual_kern;  // character position -> em/1000
    std::string font;
    AxisSettings font_variations;
    bool kern = true;
    bool liga = true;
    bool tnum = false;
    bool smcp = false;
    std::optional<TextOnPath> on_path;
    std::optional<TextFrame> frame;
    std::optional<TextThread> thread;

    // Caches kept by the text model; never stored.
    std::vector<std::vector<Pt>> outline_cache;       // glyph outlines, document coordinates
    std::shared_ptr<const SvgTypeLayout> svg_layout;  // laid-out SVG type, shared read-only
    std::vector<InlineBox> inline_sizes;               // measured inline symbols
    std::optional<PlacedGlyphLayout> placed_glyphs;     // glyphs of area text or text on a path

    // One four-point polyline standing in for text that has no usable font.
    std::vector<std::vector<Pt>> placeholder_outline() const;

    // Multiplies `t` after the object's own matrix, maps the cached outlines through it and
    // drops the laid-out type and the placed glyphs.
    void apply_transform(const AffineTransform& t);

    // Makes `list` the span list: empty spans and spans of the empty style are dropped, and a
    // span that starts where the last kept one ends with the same style extends it. The list
    // is taken in the order given (callers keep it sorted).
    void set_spans(std::vector<CharSpan> list);

    // Appends the stored form as compact JSON, exactly as the project file writes it: equal
    // records give equal bytes. Defined with the document records.
    static void serialize_to_vec(const TypeRun& text, std::vector<std::uint8_t>& out);

    // Whether `outline_cache` equals, point for point, a fresh outline of plain composed text
    // (never for empty, area, path or SVG type text). Defined with the text outlines.
    static bool outline_cache_is_current(const TypeRun& text);

    // The caret at a character offset, in document coordinates: its anchor on the baseline,
    // its height, and the segment that draws it (top end first). Defined with the caret code.
    static Pt caret_point_at(const TypeRun& text, std::uint64_t offset);
    static float caret_height_at(const TypeRun& text, std::uint64_t offset);
    static std::pair<Pt, Pt> caret_segment_at(const TypeRun& text, std::uint64_t offset);
    // The character offset under a point in document coordinates.
    static std::uint64_t char_index_at_point(const TypeRun& text, Pt point);

    // Replaces the characters [start, end) (clamped to the content; a reversed range inserts
    // at `start`) by `text` in `style` (else the style of the character before), keeping spans,
    // paragraph records, manual kerning, inline objects and SVG type counts in step. The
    // cached layouts are left to the caller.
    void replace_range(std::uint64_t start, std::uint64_t end, std::string_view text,
                       std::optional<CharSpan> style = std::nullopt);

    // A deep copy, caches included (the shared SVG type layout is read-only).
    TypeRun clone() const { return *this; }
    static bool eq(const TypeRun& a, const TypeRun& b) { return a == b; }
    // Field by field with IEEE float equality; a cached layout compares by value.
    friend bool operator==(const TypeRun& a, const TypeRun& b);
};

namespace text {
// The box (origin.x, origin.y − px) sized 0.55·px·(longest line in characters, at least 1)
// by px·(line count), corners top-left, top-right, bottom-right, bottom-left.
std::vector<Pt> placeholder_outline_rect(std::string_view content, float px, Pt origin);
// The same box as the only polyline of a list.
std::vector<std::vector<Pt>> placeholder_outline(std::string_view content, float px, Pt origin);
}  // namespace text

}  // namespace tsr
