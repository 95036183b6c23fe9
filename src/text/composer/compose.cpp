#include "text/composer/compose.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "text/composer/shaping.h"
#include "text/composer/utf8_scan.h"
#include "text/span_style.h"
#include "text/vertical/layout_columns.h"
#include "typography/font_registry.h"
#include "typography/run_face.h"

namespace tsr::composer {

namespace {

// ---------------------------------------------------------------------------------------
// Memo

struct MemoKey {
    std::string bytes;
    std::uint64_t generation = 0;
    friend bool operator==(const MemoKey&, const MemoKey&) = default;
};

struct MemoKeyHash {
    std::size_t operator()(const MemoKey& k) const {
        return std::hash<std::string>{}(k.bytes) ^ (k.generation * 0x9E3779B97F4A7C15ull);
    }
};

struct Memo {
    std::mutex mutex;
    std::unordered_map<MemoKey, ComposedLayout, MemoKeyHash> map;
};

// Lives until the process ends, so compositions during static destruction stay safe.
Memo& memo() {
    static Memo* m = new Memo;
    return *m;
}

// The stored form of the text, then the measured inline widths that the stored form lacks.
MemoKey memo_key(const TypeRun& text, std::uint64_t generation) {
    std::vector<std::uint8_t> bytes;
    TypeRun::serialize_to_vec(text, bytes);
    MemoKey key{std::string(bytes.begin(), bytes.end()), generation};
    if (!text.inlines.empty())
        for (const InlineBox& box : text.inline_sizes) {
            char width[64];
            std::snprintf(width, sizeof width, "%.4f", static_cast<double>(box.width));
            key.bytes += '\n';
            key.bytes += std::to_string(box.anchor);
            key.bytes += ':';
            key.bytes += width;
        }
    return key;
}

ComposedLayout memo_find(const MemoKey& key) {
    Memo& m = memo();
    std::lock_guard lock(m.mutex);
    const auto it = m.map.find(key);
    return it == m.map.end() ? nullptr : it->second;
}

void memo_store(MemoKey key, const ComposedLayout& layout) {
    Memo& m = memo();
    std::lock_guard lock(m.mutex);
    if (m.map.size() >= kComposeMemoLimit) m.map.clear();
    m.map.insert_or_assign(std::move(key), layout);
}

// ---------------------------------------------------------------------------------------
// Lines

std::string_view char_slice(std::string_view s, std::uint64_t from, std::uint64_t to) {
    const std::size_t a = detail::byte_of_char(s, from);
    const std::size_t b = detail::byte_of_char(s, to);
    return s.substr(a, b > a ? b - a : 0);
}

// Index of the last glyph that is not a space; none when every glyph is one.
std::optional<std::size_t> last_non_space(const std::vector<ComposedGlyph>& glyphs) {
    for (std::size_t i = glyphs.size(); i-- > 0;)
        if (!glyphs[i].is_space) return i;
    return std::nullopt;
}

float right_edge_of_ink(const std::vector<ComposedGlyph>& glyphs) {
    const auto last = last_non_space(glyphs);
    return last ? glyphs[*last].x + glyphs[*last].advance : 0.0f;
}

// The clamp of a spacing extra into [lo, hi]; an invalid range (NaN, or a minimum above the
// maximum) adds nothing, so a bad paragraph record cannot disturb the line.
std::optional<float> clamp_into(float v, float lo, float hi) {
    if (!(lo <= hi) || std::isnan(v)) return std::nullopt;
    return std::clamp(v, lo, hi);
}

// Stretches the line towards `wrap` with the paragraph's word and then letter spacing ranges.
void justify(std::vector<ComposedGlyph>& glyphs, const ParagraphStyle& style, float wrap, float natural,
             float text_size) {
    const auto last = last_non_space(glyphs);
    std::vector<float> base(glyphs.size());
    float sum = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        base[i] = glyphs[i].x - sum;
        sum += glyphs[i].advance;
    }
    if (!last) return;
    float free = wrap - natural;

    const auto [wmin, wdesired, wmax] = style.word_spacing;
    const float divisor = std::fmax(wdesired / 100.0f, 0.01f);
    float s = 0;
    for (std::size_t i = 0; i < *last; ++i)
        if (glyphs[i].is_space) s += glyphs[i].advance / divisor;
    if (s > 0)
        if (const auto e = clamp_into(free, s * (wmin - wdesired) / 100.0f, s * (wmax - wdesired) / 100.0f)) {
            for (std::size_t i = 0; i < *last; ++i)
                if (glyphs[i].is_space) glyphs[i].advance += *e * (glyphs[i].advance / divisor) / s;
            free -= *e;
        }

    const auto [lmin, ldesired, lmax] = style.letter_spacing;
    const std::size_t gaps = *last;  // glyphs up to and including the last ink glyph, minus one
    if (gaps >= 1)
        if (const auto extra = clamp_into(free / static_cast<float>(gaps), (lmin - ldesired) * text_size / 100.0f,
                                          (lmax - ldesired) * text_size / 100.0f))
            for (std::size_t i = 0; i < *last; ++i) glyphs[i].advance += *extra;

    sum = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        glyphs[i].x = base[i] + sum;
        sum += glyphs[i].advance;
    }
}

float line_height_of(const TypeRun& text, std::uint64_t start, std::uint64_t end) {
    float h = 1;
    for (std::uint64_t c = start; c < end; ++c) {
        const CharSpan s = text::span_style_with_defaults(text, text::resolved_span_style(text, c));
        const Leading leading = s.leading.value_or(Leading{std::variant<float, float>(std::in_place_index<0>, 120.0f)});
        h = std::fmax(h, leading.distance(s.px.value_or(text.px)));
    }
    return h;
}

float caret_x(const ComposedLine& line, std::uint64_t stop) {
    const auto& gs = line.glyphs;
    for (const ComposedGlyph& g : gs)
        if (g.char_index == stop) return g.x;
    const ComposedGlyph* p = nullptr;
    for (const ComposedGlyph& g : gs)
        if (g.char_index < stop) p = &g;
    const ComposedGlyph* n = nullptr;
    for (const ComposedGlyph& g : gs)
        if (g.char_index > stop) {
            n = &g;
            break;
        }
    if (!p) return line.offset;
    const float into = static_cast<float>(stop - p->char_index);
    if (n) return p->x + into * (n->x - p->x) / static_cast<float>(n->char_index - p->char_index);
    const std::uint64_t span = line.end - p->char_index;
    return p->x + into * p->advance / static_cast<float>(span == 0 ? 1 : span);
}

std::vector<CaretStop> caret_stops_of(const ComposedLine& line) {
    std::vector<CaretStop> stops;
    std::uint64_t chars = 0;
    std::size_t prev = 0;
    auto add = [&](std::uint64_t index) { stops.push_back({index, caret_x(line, index)}); };
    if (!line.text.empty()) add(line.start);
    for (const std::size_t end : grapheme_cluster_ends(line.text)) {
        chars += detail::count_chars(std::string_view(line.text).substr(prev, end - prev));
        prev = end;
        if (end < line.text.size()) add(line.start + chars);
    }
    float end_x = line.offset;
    if (!line.glyphs.empty()) {
        const ComposedGlyph& g = line.glyphs.back();
        end_x = std::fmax(line.offset + line.width, g.x + g.advance);
    }
    stops.push_back({line.end, end_x});
    return stops;
}

std::optional<text::FontFace> text_face(const TypeRun& text) {
    const auto path = text::resolve_font_source_path(text.font);
    if (!path) return std::nullopt;
    text::FontBytes bytes = text::cached_font_file(*path);
    if (!bytes) return std::nullopt;
    return text::face_with_variations(std::move(bytes), text.font_variations);
}

enum class Placement { Start, Center, End, Justified };

Placement placement_of(const TextAlign& align, bool wraps, bool last_line) {
    return std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, text_align::Start>) return Placement::Start;
            else if constexpr (std::is_same_v<A, text_align::Center>) return Placement::Center;
            else if constexpr (std::is_same_v<A, text_align::End>) return Placement::End;
            else {
                if (!wraps) return Placement::Start;
                if (!last_line) return Placement::Justified;
                switch (a.last) {
                    case LastLineAlign::Start: return Placement::Start;
                    case LastLineAlign::Center: return Placement::Center;
                    case LastLineAlign::End: return Placement::End;
                    case LastLineAlign::Justify: return Placement::Justified;
                }
                return Placement::Start;
            }
        },
        align.v);
}

std::optional<float> wrap_width_of(const TypeRun& text) {
    if (text.wrap_width && *text.wrap_width > 0 && std::isfinite(*text.wrap_width)) return *text.wrap_width;
    return std::nullopt;
}

std::vector<ComposedLine> compose_horizontal(const TypeRun& text) {
    const std::optional<text::FontFace> face = text_face(text);
    const text::FontFace* f = face ? &*face : nullptr;
    const float size = std::fmax(text.px, 1.0f);
    const float default_height = text.leading > 0.5f ? text.leading : 1.2f * size;
    const std::optional<float> wrap = wrap_width_of(text);
    const std::string_view content = text.content;

    std::vector<ComposedLine> lines;
    std::size_t paragraph_byte = 0;
    std::uint64_t paragraph_start = 0;
    while (true) {
        const std::size_t lf = content.find('\n', paragraph_byte);
        const std::string_view paragraph =
            content.substr(paragraph_byte, lf == std::string_view::npos ? std::string_view::npos : lf - paragraph_byte);
        const ParagraphStyle style = text::paragraph_style_at(text, paragraph_start);
        const bool wraps = wrap && style.break_mode != BreakMode::KeepAll;
        const std::vector<LineBreak> breaks =
            wraps && !paragraph.empty() ? break_lines(text, paragraph, paragraph_start, style, f, *wrap)
                                        : std::vector<LineBreak>{{0, paragraph.size(), false}};

        std::uint64_t first = paragraph_start;
        std::size_t consumed = 0;
        for (std::size_t i = 0; i < breaks.size(); ++i) {
            const LineBreak& b = breaks[i];
            first += detail::count_chars(paragraph.substr(consumed, b.start - consumed));
            const std::string_view piece = paragraph.substr(b.start, b.end - b.start);
            const std::uint64_t count = detail::count_chars(piece);
            consumed = b.end;

            ComposedLine line;
            line.text = std::string(piece);
            line.start = first;
            line.end = first + count;
            line.paragraph_start = paragraph_start;
            line.hyphenated = b.hyphenated;
            line.paragraph_end = i + 1 == breaks.size();
            if (!piece.empty()) line.glyphs = shape_line(text, f, piece, first, b.hyphenated);
            line.natural_width = right_edge_of_ink(line.glyphs);
            line.width = line.natural_width;

            const Placement place = placement_of(style.align, wraps, line.paragraph_end);
            const float free = wraps ? std::fmax(*wrap - line.natural_width, 0.0f) : -line.natural_width;
            switch (place) {
                case Placement::Start: line.offset = 0; break;
                case Placement::Center: line.offset = free / 2; break;
                case Placement::End: line.offset = free; break;
                case Placement::Justified:
                    justify(line.glyphs, style, *wrap, line.natural_width, size);
                    line.width = right_edge_of_ink(line.glyphs);
                    break;
            }

            line.height = count > 0 ? line_height_of(text, line.start, line.end) : default_height;
            line.baseline = lines.empty() ? 0.0f : lines.back().baseline + line.height;
            for (ComposedGlyph& g : line.glyphs) {
                g.x += line.offset;
                g.y += line.baseline;
            }
            line.caret_stops = caret_stops_of(line);
            lines.push_back(std::move(line));
            first += count;
        }

        if (lf == std::string_view::npos) break;
        paragraph_start += detail::count_chars(paragraph) + 1;
        paragraph_byte = lf + 1;
    }
    return lines;
}

std::vector<ComposedLine> compose_vertical(const TypeRun& text) {
    TypeRun flat = text;
    flat.vertical = false;
    flat.wrap_width.reset();
    const ComposedLayout horizontal = compose_text(flat);

    const std::optional<float> wrap = wrap_width_of(text);
    const float pitch = std::fmax(text.px, 1.0f);
    vertical::ColumnLimits limits;
    limits.start = 0;
    limits.wrap = wrap.has_value();
    limits.origin_x = text.origin.x;
    limits.origin_y = text.origin.y;
    limits.pitch = pitch;
    limits.top_y = text.origin.y;
    limits.bottom_y = text.origin.y + wrap.value_or(0.0f);
    limits.right_edge = text.origin.x + pitch / 2;
    limits.left_limit = -std::numeric_limits<float>::infinity();
    limits.stop_at_left_limit = false;
    vertical::ColumnLayout columns = vertical::layout_columns(text, *horizontal, limits);

    std::vector<ComposedLine> lines;
    for (VerticalColumn& c : columns.columns) {
        ComposedLine line;
        line.text = std::string(char_slice(text.content, c.start, c.end));
        line.glyphs = std::move(c.glyphs);
        line.caret_stops = std::move(c.caret_stops);
        line.start = c.start;
        line.end = c.end;
        line.paragraph_start = c.paragraph_start;
        line.baseline = 0;
        line.height = c.length;
        line.offset = c.x;
        line.width = line.natural_width = pitch;
        lines.push_back(std::move(line));
    }
    if (lines.empty()) {
        ComposedLine empty;
        empty.caret_stops = {{0, 0.0f}};
        empty.width = empty.natural_width = pitch;
        lines.push_back(std::move(empty));
    }
    lines.back().paragraph_end = true;
    return lines;
}

}  // namespace

ComposedLayout compose_text(const TypeRun& text) {
    MemoKey key = memo_key(text, text::font_generation());
    if (ComposedLayout found = memo_find(key)) return found;
    ComposedLayout layout = std::make_shared<const std::vector<ComposedLine>>(
        text.vertical && !text.on_path && !text.frame ? compose_vertical(text) : compose_horizontal(text));
    memo_store(std::move(key), layout);
    return layout;
}

std::size_t compose_memo_size() {
    Memo& m = memo();
    std::lock_guard lock(m.mutex);
    return m.map.size();
}

}  // namespace tsr::composer
