#pragma once
// SVG type laid out: a text object's SVG type source parsed with its fonts, and every glyph
// the parser placed mapped back to the characters, caret stops, styles, fonts and outlines
// of the text object. Results are shared and memoised process-wide.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "svg/render.h"
#include "text/svg_type/direction/bidi_order.h"
#include "text/svg_type/direction/direction.h"
#include "text/svg_type_records.h"
#include "text/type_run.h"

namespace tsr::svg {
struct TextNodeLayout;
}

namespace tsr::svg_type {

// A caret position: on the baseline at `point`, running along `advance`, one em `up`.
struct SvgTypeCaretStop {
    std::uint64_t offset = 0;
    Pt point;
    Pt advance;
    Pt up;
    friend bool operator==(const SvgTypeCaretStop&, const SvgTypeCaretStop&) = default;
};

using AxisTag = std::array<std::uint8_t, 4>;

// One laid-out glyph that has a character record.
struct SvgTypeGlyph {
    std::optional<std::string> font_key;
    AxisSettings instance;
    AxisSettings variations;
    std::optional<float> inline_factor;
    std::uint64_t index = 0;
    std::uint64_t node = 0;
    std::uint64_t chunk = 0;
    std::array<float, 6> transform{};      // a b c d e f: font units to the text node's space
    std::array<float, 4> cluster_terms{};  // the cluster placement's linear terms
    Pt position;
    Pt origin;  // as authored: on the line's baseline, before shaping offsets and baseline shift
    float px = 0;
    std::array<float, 4> metrics{};
    float letter_spacing = 0;
    float word_spacing = 0;
    float font_size = 0;
    float rotate = 0;
    std::uint16_t glyph_id = 0;
    std::uint8_t glyph_flag = 0;
    std::uint8_t upright = 0;
    bool optical_size = false;
    bool linear = true;
    bool source_linear = true;
    std::uint16_t units_per_em = 0;  // of the face; with `transform` it places em-space outlines
    friend bool operator==(const SvgTypeGlyph&, const SvgTypeGlyph&) = default;
};

// The full layout; the text model keeps it as its `SvgTypeLayout` (bounds and runs).
struct SvgTypeLayout : tsr::SvgTypeLayout {
    std::shared_ptr<const svg::RenderTree> tree;
    std::vector<std::vector<Pt>> outlines;  // document coordinates
    std::vector<SvgTypeCaretStop> caret_stops;
    std::vector<LayoutCluster> clusters;  // the drawn characters, drawing order
    std::vector<SvgTypeGlyph> glyphs;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ligatures;  // half-open content ranges
    std::vector<ExplicitOffset> explicit_offsets;  // author-typed bidi controls, not drawn
    std::uint64_t slot_count = 0;                  // length of the per-character dx/dy lists
    std::map<ChunkKey, std::uint64_t> chunk_starts;  // first slot of each chunk
    float max_stroke_width = 0;
};

// The laid-out text nodes of a tree in document order.
void collect_text_nodes(const svg::RenderTree& tree, std::vector<const svg::TextNodeLayout*>& out);

// ---- the pass and the service ----

// Maps the glyphs of a parsed tree back to the text. `inserted` lists the controls the
// direction rewrite put into each text element; when the characters cannot be put in drawing
// order the glyphs keep the SVG library's own layout and get no cluster records.
std::optional<SvgTypeLayout> layout_pass(const TypeRun& text, std::string_view content,
                                         std::shared_ptr<const svg::RenderTree> tree, bool embed_fonts,
                                         const std::vector<Scale>& scales, const std::vector<Position>& guides,
                                         const InsertedControls& inserted);

// The shared layout of the text's SVG type source; none when it does not parse or lay out.
std::shared_ptr<const SvgTypeLayout> layout_svg_type(const TypeRun& text, std::string_view source,
                                                     std::string_view content);
// Entries in the layout memo.
std::size_t layout_memo_size();

// The SVG options of a layout: the shared font database with the text's fonts added.
svg::ParseOptions layout_parse_options(const TypeRun& text);

}  // namespace tsr::svg_type
