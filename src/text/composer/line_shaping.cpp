#include <algorithm>
#include <cmath>

#include "text/composer/shaping.h"
#include "text/composer/utf8_scan.h"
#include "text/span_style.h"
#include "typography/font_registry.h"

namespace tsr {

namespace {

// Offset just after the last line feed among the first `offset` characters (0 without one).
std::uint64_t paragraph_start_of(const std::string& content, std::uint64_t offset) {
    std::uint64_t start = 0, i = 0;
    for (std::size_t at = 0, len = 0; at < content.size() && i < offset; at += len, ++i)
        if (composer::detail::decode_utf8(content, at, len) == U'\n') start = i + 1;
    return start;
}

}  // namespace

ParagraphStyle text::paragraph_style_at(const TypeRun& text, std::uint64_t offset) {
    const std::uint64_t start = paragraph_start_of(text.content, offset);
    for (const ParagraphStyle& p : text.paragraphs)
        if (p.start == start) return p;
    ParagraphStyle p;
    p.start = start;
    p.align = text.align;
    return p;
}

namespace composer {

namespace {

float text_size_at(const TypeRun& text, std::uint64_t offset) {
    const CharSpan style = text::resolved_span_style(text, offset);
    return style.px ? *style.px : text.px;
}

const std::string& font_source_of(const TypeRun& text, const CharSpan& style) {
    return style.font ? *style.font : text.font;
}

// The run's own copy of the text: its font, size and variations, neutral spacing. The
// outline and placed-glyph caches are not needed for shaping and are left behind.
TypeRun run_text_object(const TypeRun& text, const CharSpan& style, const AxisSettings& variations,
                        std::uint64_t paragraph_start) {
    TypeRun run;
    run.origin = text.origin;
    run.transform = text.transform;
    run.svg_text = text.svg_text;
    run.content = text.content;
    run.px = style.px ? *style.px : text.px;
    run.tracking = text.tracking;
    run.leading = text.leading;
    run.wrap_width = text.wrap_width;
    run.align = TextAlign{text_align::Start{}};
    run.vertical = text.vertical;
    run.inlines = text.inlines;
    ParagraphStyle neutral;
    neutral.start = paragraph_start;
    neutral.align = TextAlign{text_align::Start{}};
    neutral.word_spacing = {100, 100, 100};
    neutral.letter_spacing = {0, 0, 0};
    run.paragraphs = {neutral};
    run.spans = text.spans;
    run.features = text.features;
    run.manual_kern = text.manual_kern;
    run.font = font_source_of(text, style);
    run.font_variations = variations;
    run.kern = text.kern;
    run.liga = text.liga;
    run.tnum = text.tnum;
    run.smcp = text.smcp;
    run.on_path = text.on_path;
    run.frame = text.frame;
    run.thread = text.thread;
    run.svg_layout = text.svg_layout;
    run.inline_sizes = text.inline_sizes;
    return run;
}

std::optional<text::FontFace> run_face(const TypeRun& run) {
    auto path = text::resolve_font_source_path(run.font);
    if (!path) return std::nullopt;
    text::FontBytes bytes = text::cached_font_file(*path);
    if (!bytes) return std::nullopt;
    return text::face_with_variations(std::move(bytes), run.font_variations);
}

float right_edge(const std::vector<ComposedGlyph>& glyphs, std::size_t from) {
    return glyphs.size() > from ? glyphs.back().x + glyphs.back().advance : 0.0f;
}

float inline_box_width(const TypeRun& text, std::uint64_t offset) {
    for (const InlineBox& box : text.inline_sizes)
        if (box.anchor == offset) {
            if (std::isfinite(box.width) && box.width >= 0) return box.width;
            break;
        }
    float scale = 1;
    for (const InlineSymbol& s : text.inlines)
        if (s.at == offset) {
            if (std::isfinite(s.scale) && s.scale > 0 && s.scale <= 100) scale = s.scale;
            break;
        }
    return std::fmax(text_size_at(text, offset), 1.0f) * scale;
}

}  // namespace

bool is_font_run_boundary(const TypeRun& text, std::uint64_t first, std::uint64_t n, std::uint64_t b) {
    if (b == 0 || b == n) return true;
    const CharSpan before = text::resolved_span_style(text, first + b - 1);
    const CharSpan at = text::resolved_span_style(text, first + b);
    return font_source_of(text, before) != font_source_of(text, at) ||
           (before.px ? *before.px : text.px) != (at.px ? *at.px : text.px) ||
           text::span_font_variations(text, first + b - 1) != text::span_font_variations(text, first + b);
}

float shape_piece_at(const TypeRun& text, const text::FontFace* face, std::string_view piece, std::uint64_t first,
                     bool hyphen, float pen, std::vector<ComposedGlyph>& out) {
    std::vector<ComposedGlyph> glyphs = shape_run(text, face, piece, first, hyphen);
    if (glyphs.empty()) return pen;
    const float width = glyphs.back().x + glyphs.back().advance;
    for (ComposedGlyph& g : glyphs) {
        g.x += pen;
        out.push_back(g);
    }
    return pen + width;
}

std::vector<ComposedGlyph> shape_run_with_inlines(const TypeRun& text, const text::FontFace* face,
                                                  std::string_view run_text, std::uint64_t first, bool hyphen) {
    std::vector<ComposedGlyph> glyphs;
    if (run_text.find("\xEF\xBF\xBC") == std::string_view::npos) {
        glyphs = shape_run(text, face, run_text, first, hyphen);
    } else {
        float pen = 0;
        std::size_t piece_byte = 0;
        std::uint64_t piece_first = first, offset = first;
        for (std::size_t at = 0, len = 0; at < run_text.size(); at += len, ++offset) {
            if (detail::decode_utf8(run_text, at, len) != U'\uFFFC') continue;
            pen = shape_piece_at(text, face, run_text.substr(piece_byte, at - piece_byte), piece_first, false, pen,
                                 glyphs);
            ComposedGlyph box;
            box.char_index = offset;
            box.x = pen;
            box.advance = inline_box_width(text, offset);
            glyphs.push_back(box);
            pen += box.advance;
            piece_byte = at + len;
            piece_first = offset + 1;
        }
        shape_piece_at(text, face, run_text.substr(piece_byte), piece_first, hyphen, pen, glyphs);
    }
    apply_spacing(text, first, glyphs);
    return glyphs;
}

void apply_spacing(const TypeRun& text, std::uint64_t offset, std::vector<ComposedGlyph>& glyphs) {
    const ParagraphStyle p = text::paragraph_style_at(text, offset);
    if (std::holds_alternative<text_align::Justify>(p.align.v) && text.wrap_width && !glyphs.empty() &&
        p.break_mode != BreakMode::KeepAll) {
        const float tracking = spacing_style_at(text, glyphs.back().char_index).tracking;
        glyphs.back().advance -= tracking * text.px / 1000.0f;
    }
    const float word = p.word_spacing[1];
    const float letter = p.letter_spacing[1];
    if (word == 100.0f && letter == 0.0f) return;  // adds nothing
    float c = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        ComposedGlyph& g = glyphs[i];
        g.x += c;
        float extra = 0;
        if (g.is_space) extra += g.advance * (word / 100.0f - 1.0f);
        if (i + 1 < glyphs.size()) extra += text_size_at(text, g.char_index) * letter / 100.0f;
        g.advance += extra;
        c += extra;
    }
}

std::vector<ComposedGlyph> shape_line(const TypeRun& text, const text::FontFace* face, std::string_view line,
                                      std::uint64_t first, bool hyphen) {
    const std::uint64_t n = detail::count_chars(line);
    std::vector<std::uint64_t> bounds{0, n};
    auto local = [&](std::uint64_t at) { return std::min(at > first ? at - first : 0, n); };
    for (const CharSpan& s : text.spans)
        if (s.font || s.px || s.font_variations) {
            bounds.push_back(local(s.start));
            bounds.push_back(local(s.end));
        }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    std::erase_if(bounds, [&](std::uint64_t b) { return !is_font_run_boundary(text, first, n, b); });

    if (bounds.size() <= 2) {
        const CharSpan style = text::resolved_span_style(text, first);
        const auto covering = std::find_if(text.spans.begin(), text.spans.end(),
                                           [&](const CharSpan& s) { return s.start <= first && first < s.end; });
        if (!style.font && !style.px && (covering == text.spans.end() || !covering->font_variations))
            return shape_run_with_inlines(text, face, line, first, hyphen);
    }

    const std::uint64_t paragraph_start = paragraph_start_of(text.content, first);
    std::vector<ComposedGlyph> glyphs;
    float pen = 0;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::uint64_t b = bounds[i], b2 = bounds[i + 1];
        const std::uint64_t w = first + b;
        const CharSpan style = text::resolved_span_style(text, w);
        const TypeRun run = run_text_object(text, style, text::span_font_variations(text, w), paragraph_start);
        const std::optional<text::FontFace> face_of_run = run_face(run);
        const std::size_t from = detail::byte_of_char(line, b);
        const std::size_t to = detail::byte_of_char(line, b2);
        std::vector<ComposedGlyph> part = shape_run_with_inlines(
            run, face_of_run ? &*face_of_run : nullptr, line.substr(from, to - from), w, hyphen && b2 == n);
        const float width = right_edge(part, 0);
        for (ComposedGlyph& g : part) g.x += pen;
        if (b != 0)
            if (auto k = text.manual_kern.find(w); k != text.manual_kern.end()) {
                const float kern = k->second * run.px / 1000.0f;
                for (ComposedGlyph& g : part) g.x += kern;
                pen += kern;
            }
        glyphs.insert(glyphs.end(), part.begin(), part.end());
        pen += width;
    }
    apply_spacing(text, first, glyphs);
    return glyphs;
}

}  // namespace composer
}  // namespace tsr
