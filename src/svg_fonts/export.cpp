#include "svg_fonts/export.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "document/layer.h"
#include "document/shape.h"
#include "geom/geom.h"
#include "svg/markup.h"
#include "svg/paint.h"
#include "svg_fonts/spans.h"
#include "text/composer/compose.h"
#include "text/span_style.h"
#include "svg/render_tree.h"
#include "text/svg_type/layout/layout.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/portable/portable_markup.h"
#include "text/svg_type/stored_records.h"
#include "text/svg_type_records.h"
#include "text_geometry/area.h"
#include "xml/xml.h"
#include "encoding/utf8.h"

namespace tsr::svg_fonts {
namespace {

constexpr std::size_t kMarkupNodeLimit = 400'000;

bool usable_value(std::string_view value) { return value != "unset" && value != "inherit"; }

// ---- font references of SVG type markup ----

std::optional<std::string> inherited_xml_attribute(xml::Node element, std::string_view name) {
    for (xml::Node n = element; n && n.is_element(); n = n.parent())
        if (const auto value = n.attribute(name); value && usable_value(*value)) return std::string(*value);
    return std::nullopt;
}

bool has_text_below(const xml::Document& document, xml::Node element) {
    for (const xml::Node n : document.descendants(element))
        if (n.is_text() && !n.text().empty()) return true;
    return false;
}

struct Edit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string replacement;
};

Edit replace_value(const xml::Attribute& attribute, std::string value) {
    const xml::Range r = attribute.value_range();
    return {r.start, r.end, svg_type::escape_xml(value)};
}

std::optional<xml::Attribute> find_attribute(xml::Node element, std::string_view name) {
    for (const xml::Attribute a : element.attributes())
        if (a.namespace_uri().empty() && a.local_name() == name) return a;
    return std::nullopt;
}

// Where an attribute can be added to the element's start tag: before its closing ">" (or
// "/>"), looked for after the last attribute so that a ">" inside a value cannot mislead it.
std::optional<std::size_t> start_tag_end(std::string_view source, xml::Node element) {
    std::size_t from = element.range().start;
    for (const xml::Attribute a : element.attributes()) from = std::max<std::size_t>(from, a.range().end);
    const std::size_t close = source.find('>', from);
    if (close == std::string_view::npos || close >= element.range().end) return std::nullopt;
    return close > 0 && source[close - 1] == '/' ? close - 1 : close;
}

std::expected<std::string, std::string> rewritten_flow_source(std::string_view json, EmbeddingContext& context) {
    auto source = FlowSource::deserialize_json(json);
    if (!source) return std::unexpected(std::move(source.error()));
    if (auto walked = rewrite_node_fonts(source->root, {}, context); !walked) return std::unexpected(walked.error());
    return svg_type::write_flow_source(*source);
}

std::string apply_edits(std::string_view text, std::vector<Edit> edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start > b.start; });
    std::string out(text);
    for (const Edit& e : edits) out.replace(e.start, e.end - e.start, e.replacement);
    return out;
}

// ---- native text ----

using Matrix = std::array<float, 6>;

Matrix matrix_of(const TypeRun& text) {
    if (!text.transform) return {1, 0, 0, 1, 0, 0};
    const AffineTransform& t = *text.transform;
    return {t.a, t.b, t.c, t.d, t.e, t.f};
}

Matrix inverse_of(const Matrix& m) {
    const double det = double(m[0]) * m[3] - double(m[1]) * m[2];
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return {1, 0, 0, 1, 0, 0};
    const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
    return {float(a), float(b), float(c), float(d), float(-(a * m[4] + c * m[5])), float(-(b * m[4] + d * m[5]))};
}

// One object's outcome: written (the fragment), outlined softly (the note) or a hard error.
struct Outcome {
    enum class Kind { Written, Soft, Hard };
    Kind kind = Kind::Written;
    std::string text;
};
Outcome hard(std::string message) { return {Outcome::Kind::Hard, std::move(message)}; }
Outcome soft(std::string_view note) { return {Outcome::Kind::Soft, std::string(note)}; }

// ---- text on a path ----

struct Guide {
    std::vector<geom::CubicSegment> segments;
    bool closed = false;
};

std::optional<Guide> find_guide(const std::vector<Layer>& layers, std::uint64_t id) {
    for (const Layer& layer : layers) {
        const auto* vector = layer.kind.vector();
        if (!vector) continue;
        for (const Shape& shape : vector->shapes) {
            if (shape.id != id || std::holds_alternative<geom::Text>(shape.geom.kind)) continue;
            const Geom path = shape.geom.to_path();
            const auto contours = path.subpaths();
            if (contours.empty()) return std::nullopt;
            Guide guide{geom::apply_corner_radii(contours.front().anchors, contours.front().closed),
                        contours.front().closed};
            if (guide.segments.empty()) return std::nullopt;
            return guide;
        }
    }
    return std::nullopt;
}

Pt cubic_at(const geom::CubicSegment& s, float t) {
    const float u = 1 - t;
    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * s.p0.x + b * s.c1.x + c * s.c2.x + d * s.p3.x, a * s.p0.y + b * s.c1.y + c * s.c2.y + d * s.p3.y};
}

float guide_length(const Guide& guide) {
    double length = 0;
    for (const auto& s : guide.segments) {
        Pt last = s.p0;
        for (int i = 1; i <= 64; ++i) {
            const Pt p = cubic_at(s, static_cast<float>(i) / 64);
            length += std::hypot(double(p.x) - last.x, double(p.y) - last.y);
            last = p;
        }
    }
    return static_cast<float>(length);
}

std::string guide_data(const Guide& guide, bool reversed) {
    std::vector<geom::CubicSegment> segments = guide.segments;
    if (reversed) {
        std::reverse(segments.begin(), segments.end());
        for (auto& s : segments) s = {s.p3, s.c2, s.c1, s.p0};
    }
    if (guide.closed) {
        const std::size_t n = segments.size();
        for (std::size_t i = 0; i < n; ++i) segments.push_back(segments[i]);
    }
    using svg::num;
    std::string d = "M " + num(segments.front().p0.x) + " " + num(segments.front().p0.y) + " ";
    for (const auto& s : segments)
        d += "C " + num(s.c1.x) + " " + num(s.c1.y) + " " + num(s.c2.x) + " " + num(s.c2.y) + " " + num(s.p3.x) +
             " " + num(s.p3.y) + " ";
    if (guide.closed) d += "Z";
    return d;
}

float align_factor(TextOnPathAlign align) {
    switch (align) {
        case TextOnPathAlign::Center: return 0.35f;
        case TextOnPathAlign::Top: return 0.8f;
        case TextOnPathAlign::Bottom: return -0.2f;
        default: return 0;
    }
}

Outcome path_text_lines(SvgFontExport& state, const Shape& shape, const TypeRun& text,
                        const std::vector<Layer>& layers, std::string& defs, std::string& body,
                        svg::PaintContext& paint) {
    const TextOnPath& placement = *text.on_path;
    const auto guide = find_guide(layers, placement.path_id);
    if (!guide) return hard(std::string(kGuideMissing));

    TypeRun copy = text.clone();
    std::replace(copy.content.begin(), copy.content.end(), '\n', ' ');
    copy.tracking += placement.spacing;
    const float em_spacing = placement.spacing / std::max(text.px, 1.0f) * 1000;
    for (CharSpan& span : copy.spans)
        if (span.tracking) *span.tracking += em_spacing;
    const ComposedLayout composed = composer::compose_text(copy);

    const float length = guide_length(*guide);
    float fraction = 0;
    if (guide->closed) {
        if (std::abs(placement.end - placement.start) >= 0.99999f) {
            fraction = 1;
        } else {
            fraction = std::fmod(placement.end - placement.start, 1.0f);
            if (fraction < 0) fraction += 1;
        }
    } else {
        fraction = std::max(0.0f, std::clamp(placement.end, 0.0f, 1.0f) - std::clamp(placement.start, 0.0f, 1.0f));
    }
    const float available = length * fraction;

    float width = 0;
    if (composed)
        for (const ComposedLine& line : *composed) width = std::max(width, line.width);
    const float free = std::max(0.0f, available - width);
    const TextAlign align = text::paragraph_style_at(copy, 0).align;
    float shift = 0;
    if (std::holds_alternative<text_align::End>(align.v)) shift = free;
    if (std::holds_alternative<text_align::Center>(align.v)) shift = free / 2;

    // The written range ends with the last cluster that fits on the path.
    std::uint64_t written_end = 0;
    if (composed)
        for (const ComposedLine& line : *composed) {
            std::vector<std::uint64_t> starts;
            for (const ComposedGlyph& g : line.glyphs) starts.push_back(g.char_index);
            std::sort(starts.begin(), starts.end());
            starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
            for (std::size_t i = 0; i < line.glyphs.size();) {
                const std::uint64_t cluster = line.glyphs[i].char_index;
                float left = line.glyphs[i].x - line.offset, right = left;
                std::size_t j = i;
                for (; j < line.glyphs.size() && line.glyphs[j].char_index == cluster; ++j) {
                    const float x = line.glyphs[j].x - line.offset;
                    left = std::min(left, x);
                    right = std::max(right, x + line.glyphs[j].advance);
                }
                const float centre = shift + (left + right) / 2;
                if (centre >= 0 && shift + right <= available + 0.001f) {
                    const auto next = std::upper_bound(starts.begin(), starts.end(), cluster);
                    written_end = std::max(written_end, next == starts.end() ? line.end : *next);
                }
                i = j;
            }
        }

    if (!text.manual_kern.empty()) return soft(kAdvancedPathText);
    for (std::uint64_t i = 0; i < written_end; ++i) {
        const CharSpan s = text::span_style_with_defaults(copy, text::resolved_span_style(copy, i));
        if (s.hscale.value_or(100) != 100 || s.vscale.value_or(100) != 100 || s.kerning == KerningMode::Optical)
            return soft(kAdvancedPathText);
    }

    float start = length * placement.start;
    if (placement.flip) start = length - start - available;
    start += shift;
    if (guide->closed) {
        const float loop = std::max(length, 1.1920929e-7f);
        start = std::fmod(start, loop);
        if (start < 0) start += loop;
    }

    const std::string guide_id = "tsr-embedded-guide-" + std::to_string(shape.id);
    defs += "<path id=\"" + guide_id + "\" d=\"" + guide_data(*guide, placement.flip) + "\"/>";
    body += "<textPath href=\"#" + guide_id + "\" startOffset=\"" + svg::num(start) + "\">";
    const float baseline = align_factor(placement.align) * text.px - placement.baseline_shift;
    float previous = 0;
    for (const CharSpan& span : text::spans_in_range(copy, 0, written_end)) {
        auto attrs = span_font_attributes(state, copy, span.start, false, paint);
        if (!attrs) return hard(std::move(attrs.error()));
        const float offset = baseline - span.baseline_shift.value_or(0);
        const float spacing = span.tracking.value_or(0) * copy.px / 1000;
        const std::size_t a = encoding::utf8_offset(copy.content, span.start);
        const std::string piece = copy.content.substr(a, encoding::utf8_offset(copy.content, span.end) - a);
        body += "<tspan" + *attrs + " dy=\"" + svg::num(offset - previous) + "\" letter-spacing=\"" +
                svg::num(spacing) + "\">" + svg_type::escape_xml(piece) + "</tspan>";
        previous = offset;
    }
    body += "</textPath>";
    return {};
}

// Whether the frame's lines can be written from the area layout of a lone frame. Threaded
// frames, vertical frames, contours aligned other than at the top and an ellipsis at the
// frame end need layouts that are not built; their text is outlined rather than misplaced.
bool area_text_writable(const TypeRun& text) {
    if (!text_geometry::area_layout_supported(text, text)) return false;
    if (text.thread && (text.thread->prev || text.thread->next)) return false;
    const TextFrame& frame = *text.frame;
    const bool ellipsis = frame.overflow == TextOverflow::Ellipsis ||
                          (frame.overflow == TextOverflow::Flow && frame.terminal_overflow == TextOverflow::Ellipsis);
    if (ellipsis) {
        TypeRun own = text;
        own.transform.reset();
        if (text_geometry::layout_area_text(own, own, 0, false, 0).overflowed) return false;
    }
    return true;
}

Outcome native_fragment(SvgFontExport& state, const Shape& shape, const TypeRun& text,
                        const std::vector<Layer>& layers) {
    const Matrix transform = matrix_of(text);
    svg::PaintContext paint;
    paint.box = shape.geom.bounds();
    paint.inverse = inverse_of(transform);
    paint.object_id = shape.id;
    auto fill = svg::write_paint(shape.style.fill, paint);
    if (!fill) return hard(std::move(fill.error()));

    std::string defs;
    std::string body = "<text xml:space=\"preserve\" stroke=\"none\"" + *fill + ">";
    auto add_lines = [&](const ComposedLayout& lines, float x, float y) -> Outcome {
        if (!lines) return {};
        for (const ComposedLine& line : *lines) {
            LineOutput out = line_tspans(state, text, line, x, y, paint);
            if (out.kind == LineOutput::Kind::Outline) return soft(out.text);
            if (out.kind == LineOutput::Kind::Error) return hard(std::move(out.text));
            body += out.text;
        }
        return {};
    };
    if (text.on_path) {
        if (Outcome r = path_text_lines(state, shape, text, layers, defs, body, paint); r.kind != Outcome::Kind::Written)
            return r;
    } else if (text.frame) {
        if (!area_text_writable(text)) return soft(kAreaLayoutUnavailable);
        for (const text::AreaLine& placed : text::area_lines(text)) {
            LineOutput out = line_tspans(state, text, placed.line, placed.x, placed.y, paint);
            if (out.kind == LineOutput::Kind::Outline) return soft(out.text);
            if (out.kind == LineOutput::Kind::Error) return hard(std::move(out.text));
            body += out.text;
        }
    } else if (text.vertical) {
        return soft(kVerticalText);
    } else {
        if (Outcome r = add_lines(composer::compose_text(text), text.origin.x, text.origin.y);
            r.kind != Outcome::Kind::Written)
            return r;
    }
    body += "</text>";
    std::string clip;
    if (text.frame && text.frame->overflow != TextOverflow::Visible) {
        // Lines of a clipping frame are cut at the frame box, as the layout cuts their outlines.
        const std::string clip_id = "tsr-embedded-frame-" + std::to_string(shape.id);
        clip = "<clipPath id=\"" + clip_id + "\" clipPathUnits=\"userSpaceOnUse\"><rect x=\"" + svg::num(text.origin.x) +
               "\" y=\"" + svg::num(text.origin.y - 0.85f * text.px) + "\" width=\"" +
               svg::num(std::fmax(text.frame->size.x, 0.0f)) + "\" height=\"" +
               svg::num(std::fmax(text.frame->size.y, 0.0f)) + "\"/></clipPath>";
        body = "<g clip-path=\"url(#" + clip_id + ")\">" + body + "</g>";
    }
    return {Outcome::Kind::Written, "<g transform=\"matrix(" + svg::matrix_numbers(transform) + ")\"><defs>" + defs +
                                        paint.defs + clip + "</defs>" + body + "</g>"};
}

}  // namespace

std::expected<void, std::string> rewrite_node_fonts(TextNode& node, const FontProperties& inherited,
                                                    EmbeddingContext& context) {
    auto* element = std::get_if<text_node::Element>(&node.v);
    if (!element) return {};
    FontProperties merged = inherited;
    auto take = [&](std::string_view name, std::optional<std::string>& slot) {
        const auto it = element->attributes.find(name);
        if (it != element->attributes.end() && usable_value(it->second)) slot = it->second;
    };
    take("font-family", merged.family);
    take("font-weight", merged.weight);
    take("font-style", merged.style);
    take("font-stretch", merged.stretch);
    for (TextNode& child : element->children)
        if (auto r = rewrite_node_fonts(child, merged, context); !r) return r;
    if (merged.family) {
        auto value = font_family_value(context.state, merged, context.database);
        if (!value) return std::unexpected(std::move(value.error()));
        element->attributes["font-family"] = std::move(*value);
    }
    return {};
}

std::expected<void, std::string> rewrite_flow_sources(TextNode& node, EmbeddingContext& context) {
    auto* element = std::get_if<text_node::Element>(&node.v);
    if (!element) return {};
    if (const auto it = element->attributes.find("data-tsr-flow-source"); it != element->attributes.end()) {
        auto written = rewritten_flow_source(it->second, context);
        if (!written) return std::unexpected(std::move(written.error()));
        it->second = std::move(*written);
    }
    for (TextNode& child : element->children)
        if (auto r = rewrite_flow_sources(child, context); !r) return r;
    return {};
}

std::expected<std::string, std::string> rewrite_markup_fonts(std::string_view markup, EmbeddingContext& context) {
    xml::Options options;
    options.nodes_limit = kMarkupNodeLimit;
    const auto parsed = xml::Document::parse(markup, options);
    if (!parsed) return std::unexpected(parsed.error().message);
    const xml::Document& document = *parsed;
    std::vector<Edit> edits;
    for (const xml::Node node : document.nodes()) {
        if (!node.is_element()) continue;
        const std::string_view name = node.local_name();
        const auto own_family = find_attribute(node, "font-family");
        if ((name == "text" || name == "tspan" || name == "textPath") &&
            (own_family || has_text_below(document, node))) {
            FontProperties properties;
            properties.family = inherited_xml_attribute(node, "font-family");
            properties.weight = inherited_xml_attribute(node, "font-weight");
            properties.style = inherited_xml_attribute(node, "font-style");
            properties.stretch = inherited_xml_attribute(node, "font-stretch");
            auto value = font_family_value(context.state, properties, context.database);
            if (!value) return std::unexpected(std::move(value.error()));
            if (own_family) {
                edits.push_back(replace_value(*own_family, std::move(*value)));
            } else {
                const auto at = start_tag_end(markup, node);
                if (!at) return std::unexpected(std::string(kCannotExport));
                edits.push_back({*at, *at, " font-family=\"" + svg_type::escape_xml(*value) + "\""});
            }
        }
        if (const auto flow = find_attribute(node, "data-tsr-flow-source")) {
            auto written = rewritten_flow_source(flow->value(), context);
            if (!written) return std::unexpected(std::move(written.error()));
            edits.push_back(replace_value(*flow, std::move(*written)));
        }
        if (const auto guides_attribute = find_attribute(node, "data-tsr-glyph-guides")) {
            auto guides = svg_type::read_glyph_guides(guides_attribute->value());
            if (!guides) return std::unexpected(std::move(guides.error()));
            if (auto r = rewrite_node_fonts(guides->root, {}, context); !r) return std::unexpected(r.error());
            if (auto r = rewrite_flow_sources(guides->root, context); !r) return std::unexpected(r.error());
            auto written = svg_type::write_glyph_guides(*guides);
            if (!written) return std::unexpected(std::move(written.error()));
            edits.push_back(replace_value(*guides_attribute, std::move(*written)));
        }
    }
    return apply_edits(markup, std::move(edits));
}

// The SVG type route: the object's portable markup with its fonts pointed at embedded faces.
// None when the source does not lay out, so that the composed lines are written instead.
static std::expected<std::optional<std::string>, std::string> svg_type_fragment(SvgFontExport& out, const Shape& shape,
                                                                                const TypeRun& run) {
    const TypeRun text = run.svg_text->base_fill.get() == shape.style.fill ? run.clone()
                                                                          : svg_type::set_text_fill(run, shape.style.fill);
    const std::optional<std::string> source = svg_type::svg_type_source(text);
    if (!source) return std::unexpected(std::string(kCannotLayOut));
    const auto layout = svg_type::layout_svg_type(text, *source, text.content);
    if (!layout) return std::nullopt;
    const std::optional<std::string> markup = svg_type::portable_markup(text, shape.id, false, true);
    if (!markup) return std::unexpected(std::string(kCannotExport));
    static const svg_type::FontDatabase kNoFonts;
    const svg_type::FontDatabase& database = layout->tree && layout->tree->fonts ? *layout->tree->fonts : kNoFonts;
    EmbeddingContext context{out, database};
    auto rewritten = rewrite_markup_fonts(*markup, context);
    if (!rewritten) return std::unexpected(std::move(rewritten.error()));
    return std::move(*rewritten);
}

std::expected<SvgFontExport, std::string> export_text_objects(const std::vector<Layer>& layers) {
    SvgFontExport out;
    for (const Layer& layer : layers) {
        const auto* vector = layer.kind.vector();
        if (!vector) continue;
        for (const Shape& shape : vector->shapes) {
            const auto* text = std::get_if<geom::Text>(&shape.geom.kind);
            if (!text) continue;
            if (text->run->svg_text) {
                auto written = svg_type_fragment(out, shape, *text->run);
                if (!written) return std::unexpected(std::move(written.error()));
                if (*written) {
                    out.fragments[shape.id] = std::move(**written);
                    continue;
                }
                // A source that does not lay out is written from its composed lines.
            }
            const std::size_t css_length = out.css.size();
            const std::size_t bytes = out.embedded_bytes;
            std::set<Fingerprint> before;
            for (const auto& [fingerprint, face] : out.faces) before.insert(fingerprint);

            Outcome outcome = native_fragment(out, shape, *text->run, layers);
            switch (outcome.kind) {
                case Outcome::Kind::Hard: return std::unexpected(std::move(outcome.text));
                case Outcome::Kind::Written: out.fragments[shape.id] = std::move(outcome.text); break;
                case Outcome::Kind::Soft:
                    out.css.resize(css_length);
                    out.embedded_bytes = bytes;
                    std::erase_if(out.faces, [&](const auto& entry) { return !before.contains(entry.first); });
                    // Notes are shown once per text.
                    if (std::string note = shape.name + ": " + outcome.text; std::ranges::find(out.notes, note) == out.notes.end())
                        out.notes.push_back(std::move(note));
                    out.outlined.insert(shape.id);
                    break;
            }
        }
    }
    return out;
}

}  // namespace tsr::svg_fonts
