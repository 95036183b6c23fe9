#pragma once
// Shaping of composed text: one font run into positioned glyphs (features, tracking, scales,
// baseline shift, manual and optical kerning; boxes without a font), one line of mixed fonts
// with inline boxes and paragraph spacing, and the outline of a composed glyph.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "text/composer/composed.h"
#include "typography/run_face.h"

namespace tsr::composer {

// The spacing-relevant part of a character's style, with the text's defaults.
struct SpacingStyle {
    float tracking = 0;  // thousandths of an em
    KerningMode kerning = KerningMode::Metrics;
    float baseline_shift = 0;
    float hscale = 100;  // percent
    float vscale = 100;
    FeatureSettings features;
    friend bool operator==(const SpacingStyle&, const SpacingStyle&) = default;
};

SpacingStyle spacing_style_at(const TypeRun& text, std::uint64_t offset);

// The glyphs of one font run (`run_text` starting at content offset `first`), in shaping
// order; boxes of 0.55 em without a face. `hyphen` appends a hyphen. Never fails.
std::vector<ComposedGlyph> shape_run(const TypeRun& text, const text::FontFace* face, std::string_view run_text,
                                     std::uint64_t first, bool hyphen);

// The kern in px between two glyphs of the text's font in an optical-kerning span; memoised.
float optical_kern(const TypeRun& text, std::uint16_t left, float left_plain_advance, float left_hscale,
                   std::uint16_t right, float right_hscale);
std::size_t optical_kern_memo_size();
inline constexpr std::size_t kOpticalKernMemoLimit = 8192;

// The glyphs of one line of a paragraph (`line` starting at content offset `first`), font
// runs shaped each in its own font, with inline boxes and the paragraph's spacing.
std::vector<ComposedGlyph> shape_line(const TypeRun& text, const text::FontFace* face, std::string_view line,
                                      std::uint64_t first, bool hyphen);

// Whether the font source, size or variations change at offset `b` of a line of `n`
// characters starting at `first` (always at 0 and n).
bool is_font_run_boundary(const TypeRun& text, std::uint64_t first, std::uint64_t n, std::uint64_t b);

// A run shaped with U+FFFC turned into inline boxes, followed by the spacing pass.
std::vector<ComposedGlyph> shape_run_with_inlines(const TypeRun& text, const text::FontFace* face,
                                                  std::string_view run_text, std::uint64_t first, bool hyphen);

// Shapes a piece, appends its glyphs moved right by `pen`, and returns the pen after it.
float shape_piece_at(const TypeRun& text, const text::FontFace* face, std::string_view piece, std::uint64_t first,
                     bool hyphen, float pen, std::vector<ComposedGlyph>& out);

// The paragraph's desired word and letter spacing, and the trailing tracking of justified
// wrapped lines, applied in place.
void apply_spacing(const TypeRun& text, std::uint64_t offset, std::vector<ComposedGlyph>& glyphs);

// The outline of a composed glyph in the font, variations and size of the style at its
// character; none when the font or the glyph's outline is missing.
std::optional<text::GlyphOutlineAt> glyph_outline_at(const TypeRun& text, std::uint64_t offset, std::uint16_t glyph);

}  // namespace tsr::composer

namespace tsr::composer {

// ---------------------------------------------------------------------------------------
// Line breaking

// A place after which a line may end (a byte position in the rest of the paragraph), and
// whether the line then ends with a hyphen.
struct BreakOpportunity {
    std::size_t position = 0;
    bool hyphenated = false;
    friend bool operator==(const BreakOpportunity&, const BreakOpportunity&) = default;
};

// One line of a paragraph as byte positions in the paragraph's text.
struct LineBreak {
    std::size_t start = 0;
    std::size_t end = 0;
    bool hyphenated = false;
    friend bool operator==(const LineBreak&, const LineBreak&) = default;
};

// What the opportunity filter looks at: the rest of the paragraph from the line start, its
// words (byte ranges), the content offset of its first character and the text's spans.
struct BreakContext {
    BreakMode mode = BreakMode::Normal;
    std::string_view rest;
    const std::vector<std::pair<std::size_t, std::size_t>>* words = nullptr;
    std::uint64_t line_start = 0;
    const std::vector<CharSpan>* spans = nullptr;
    // Optional: the characters before each byte position of `rest`, to spare recounting.
    const std::vector<std::uint64_t>* chars_before = nullptr;
};

bool break_allowed(const BreakContext& context, const BreakOpportunity& opportunity);

// The byte positions where the extended grapheme clusters of `s` end (UAX #29), in order.
std::vector<std::size_t> grapheme_cluster_ends(std::string_view s);

// The lines of one wrapping paragraph (`paragraph` starting at content offset `first`) for
// the wrap width `width`, greedily, with hyphenation, emergency breaks and runt control; at
// least one line for a non-empty paragraph. Never fails.
std::vector<LineBreak> break_lines(const TypeRun& text, std::string_view paragraph, std::uint64_t first,
                                   const ParagraphStyle& style, const text::FontFace* face, float width);

}  // namespace tsr::composer
