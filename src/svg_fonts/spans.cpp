#include "svg_fonts/spans.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <variant>

#include "svg/markup.h"
#include "svg/paint.h"
#include "text/composer/compose.h"
#include "text/span_style.h"
#include "text/svg_type/fonts.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/stored_records.h"
#include "encoding/utf8.h"

namespace tsr::svg_fonts {
namespace {

using Tag = std::array<std::uint8_t, 4>;

constexpr Tag tag_of(const char (&s)[5]) {
    return {static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1]), static_cast<std::uint8_t>(s[2]),
            static_cast<std::uint8_t>(s[3])};
}

// The characters [from, to) of the content without soft hyphens, a hyphen added when the
// piece ends a hyphenated line, escaped for XML.
std::string piece_text(const TypeRun& text, const ComposedLine& line, std::uint64_t from, std::uint64_t to) {
    const std::size_t a = encoding::utf8_offset(text.content, from);
    const std::size_t b = encoding::utf8_offset(text.content, to);
    std::string raw = text.content.substr(a, b - a);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw.compare(i, 2, "\xC2\xAD") == 0) {
            ++i;
            continue;
        }
        out += raw[i];
    }
    if (line.hyphenated && to >= line.end) out += '-';
    return svg_type::escape_xml(out);
}

bool is_justified(const TextAlign& align) { return std::holds_alternative<text_align::Justify>(align.v); }

bool span_by_span(const TypeRun& text, const ComposedLine& line) {
    if (!text.manual_kern.empty()) return false;
    const ParagraphStyle para = text::paragraph_style_at(text, line.start);
    if (para.word_spacing[1] != 100 || para.letter_spacing[1] != 0 || is_justified(para.align)) return false;
    for (std::uint64_t i = line.start; i < line.end; ++i) {
        const CharSpan s = text::span_style_with_defaults(text, text::resolved_span_style(text, i));
        if (s.hscale.value_or(100) != 100 || s.vscale.value_or(100) != 100 || s.tracking.value_or(0) != 0 ||
            s.kerning == KerningMode::Optical)
            return false;
    }
    return true;
}

std::optional<std::uint32_t> feature_value(const TypeRun& text, const CharSpan& span, const Tag& tag) {
    for (auto it = span.features.rbegin(); it != span.features.rend(); ++it)
        if (it->tag == tag) return it->value;
    for (auto it = text.features.rbegin(); it != text.features.rend(); ++it)
        if (it->tag == tag) return it->value;
    return std::nullopt;
}

LineOutput error(std::string message) { return {LineOutput::Kind::Error, std::move(message)}; }
LineOutput outline(std::string_view note) { return {LineOutput::Kind::Outline, std::string(note)}; }

}  // namespace


std::expected<std::string, std::string> span_font_attributes(SvgFontExport& state, const TypeRun& text,
                                                             std::uint64_t position, bool apply_vscale,
                                                             PaintContext& paint) {
    const CharSpan own = text::resolved_span_style(text, position);
    const CharSpan style = text::span_style_with_defaults(text, own);
    const std::string source = own.font.value_or(text.font);
    const auto path = text::resolve_font_source_path(source);
    text::FontBytes bytes = path ? text::cached_font_file(*path) : nullptr;
    if (!bytes) return std::unexpected(std::string(kSpanFontUnavailable));
    const auto traits = face_traits(*bytes);
    if (!traits) return std::unexpected(std::string(kInvalidFont));

    const AxisSettings wanted = text::span_font_variations(text, position);
    AxisSettings axes;
    for (const auto& axis : traits->axes) {
        float value = axis.default_value;
        for (const auto& s : wanted)
            if (s.tag == axis.tag) value = s.value;
        // An axis whose range is reversed or not a number keeps the value unclamped.
        if (axis.minimum <= axis.maximum) value = std::clamp(value, axis.minimum, axis.maximum);
        axes.push_back({axis.tag, value});
    }
    auto validated = svg_type::FontVariations::validated(axes);
    if (!validated) return std::unexpected(std::move(validated.error()));

    auto family = embed_face(state, bytes);
    if (!family) return std::unexpected(std::move(family.error()));

    float size = std::max(style.px.value_or(text.px), 1.0f);
    if (apply_vscale) size *= style.vscale.value_or(100) / 100.0f;

    std::set<Tag> tags{tag_of("kern"), tag_of("liga"), tag_of("clig"), tag_of("tnum"),
                       tag_of("smcp"), tag_of("c2sc"), tag_of("calt")};
    for (const auto& f : text.features) tags.insert(f.tag);
    for (const auto& f : own.features) tags.insert(f.tag);
    const bool metrics = style.kerning == KerningMode::Metrics;
    FeatureSettings features;
    for (const Tag& tag : tags) {
        std::uint32_t value = 0;
        if (tag == tag_of("kern")) {
            if (metrics) value = feature_value(text, own, tag).value_or(text.kern ? 1 : 0);
        } else {
            value = feature_value(text, own, tag).value_or(0);
        }
        features.push_back({tag, value});
    }
    const std::string variation = axes.empty() ? std::string("normal") : svg_type::font_variation_settings_value(axes);
    const std::string kerning = metrics && text.kern ? "normal" : "none";
    const std::string css = "font-optical-sizing:none;font-variation-settings:" + variation +
                            ";font-feature-settings:" + svg_type::font_feature_settings_value(features) +
                            ";font-kerning:" + kerning + ";";

    std::string out = " font-family=\"" + *family + "\" font-size=\"" + svg::num(size) + "\" font-weight=\"" +
                      std::to_string(traits->weight_class) + "\" font-style=\"" +
                      (traits->italic ? "italic" : "normal") + "\" style=\"" + svg_type::escape_xml(css) + "\"";
    if (own.fill) {
        auto fill = svg::write_paint(own.fill->get(), paint);
        if (!fill) return std::unexpected(std::move(fill.error()));
        out += *fill;
    }
    return out;
}

LineOutput line_tspans(SvgFontExport& state, const TypeRun& text, const ComposedLine& line, float offset_x,
                       float offset_y, PaintContext& paint) {
    std::string markup;
    if (span_by_span(text, line)) {
        for (const CharSpan& span : text::spans_in_range(text, line.start, line.end)) {
            float x = line.offset;  // the line start when it has no caret stops
            if (!line.caret_stops.empty()) {
                const CaretStop* best = &line.caret_stops.front();
                auto distance = [&](const CaretStop& c) {
                    return c.char_index > span.start ? c.char_index - span.start : span.start - c.char_index;
                };
                for (const CaretStop& c : line.caret_stops)
                    if (distance(c) < distance(*best)) best = &c;
                x = best->x;
            }
            const float shift = text::span_style_with_defaults(text, text::resolved_span_style(text, span.start))
                                    .baseline_shift.value_or(0);
            auto attrs = span_font_attributes(state, text, span.start, false, paint);
            if (!attrs) return error(std::move(attrs.error()));
            markup += "<tspan x=\"" + svg::num(offset_x + x) + "\" y=\"" +
                      svg::num(offset_y + line.baseline - shift) + "\"" + *attrs + ">" +
                      piece_text(text, line, span.start, span.end) + "</tspan>";
        }
        return {LineOutput::Kind::Markup, std::move(markup)};
    }

    // Clusters: runs of glyphs from the same source character, in visual order.
    std::vector<std::pair<std::size_t, std::size_t>> clusters;
    for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
        if (clusters.empty() || line.glyphs[i].char_index != line.glyphs[clusters.back().first].char_index)
            clusters.push_back({i, i + 1});
        else
            clusters.back().second = i + 1;
    }
    std::set<std::uint64_t> starts;
    for (const auto& c : clusters) starts.insert(line.glyphs[c.first].char_index);

    for (const auto& [first, last] : clusters) {
        const ComposedGlyph& head = line.glyphs[first];
        const std::uint64_t from = head.char_index;
        const auto next = starts.upper_bound(from);
        const std::uint64_t to = next == starts.end() ? line.end : *next;

        CharSpan style = text::span_style_with_defaults(text, text::resolved_span_style(text, from));
        TypeRun alone = text.clone();
        const std::size_t a = encoding::utf8_offset(text.content, from);
        alone.content = text.content.substr(a, encoding::utf8_offset(text.content, to) - a);
        style.start = 0;
        style.end = encoding::utf8_length(alone.content);
        alone.spans = {style};
        ParagraphStyle para = text::paragraph_style_at(text, from);
        para.start = 0;
        alone.paragraphs = {para};
        alone.manual_kern.clear();
        alone.frame.reset();
        alone.on_path.reset();
        alone.thread.reset();
        alone.wrap_width.reset();
        alone.svg_text.reset();
        alone.svg_layout.reset();
        alone.placed_glyphs.reset();
        alone.outline_cache.clear();
        alone.inlines.clear();
        alone.inline_sizes.clear();

        const ComposedLayout composed = composer::compose_text(alone);
        if (!composed || composed->empty() || composed->front().glyphs.empty()) return error(std::string(kClusterNotShaped));
        const auto& glyphs = composed->front().glyphs;
        if (glyphs.size() != last - first) return outline(kContextGlyphs);
        for (std::size_t i = 0; i < glyphs.size(); ++i)
            if (glyphs[i].glyph_id != line.glyphs[first + i].glyph_id) return outline(kContextGlyphs);
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const float dx_line = line.glyphs[first + i].x - head.x;
            const float dy_line = line.glyphs[first + i].y - head.y;
            const float dx_alone = glyphs[i].x - glyphs[0].x;
            const float dy_alone = glyphs[i].y - glyphs[0].y;
            if (!(std::abs(dx_line - dx_alone) <= 0.01f) || !(std::abs(dy_line - dy_alone) <= 0.01f))
                return outline(kContextPositions);
        }

        auto attrs = span_font_attributes(state, text, from, true, paint);
        if (!attrs) return error(std::move(attrs.error()));
        std::string length;
        if (std::abs(style.hscale.value_or(100) - style.vscale.value_or(100)) > 0.001f) {
            float sum = 0;
            for (const auto& g : glyphs) sum += g.advance;
            if (sum > 0) length = " textLength=\"" + svg::num(sum) + "\" lengthAdjust=\"spacingAndGlyphs\"";
        }
        const float x = head.x + offset_x - glyphs[0].x;
        const float y = head.y + offset_y + line.baseline - glyphs[0].y;
        markup += "<tspan x=\"" + svg::num(x) + "\" y=\"" + svg::num(y) + "\"" + *attrs + length + ">" +
                  piece_text(text, line, from, to) + "</tspan>";
    }
    return {LineOutput::Kind::Markup, std::move(markup)};
}

}  // namespace tsr::svg_fonts
