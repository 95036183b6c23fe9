#include "svg/shape_writer.h"

#include <algorithm>
#include <cmath>

#include "document/shape.h"
#include "encoding/base64.h"
#include "svg/markup.h"
#include "svg/paint.h"
#include "svg/path_data.h"
#include "text/composer/compose.h"
#include "text/outline/paint_groups.h"
#include "text/svg_type/layout/type_source.h"
#include "text/svg_type/portable/portable_markup.h"
#include "typography/font_registry.h"

namespace tsr::svg {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

bool geometry_is_closed(const Geom& g) {
    if (std::holds_alternative<geom::Line>(g.kind)) return false;
    if (const auto* p = std::get_if<geom::Path>(&g.kind)) return p->closed;
    if (const auto* ps = std::get_if<geom::Paths>(&g.kind))
        return std::any_of(ps->paths.begin(), ps->paths.end(), [](const PathContour& c) { return c.closed; });
    return true;
}

bool winding_of(const Geom& g) {
    if (const auto* ps = std::get_if<geom::Paths>(&g.kind)) return ps->winding;
    if (const auto* p = std::get_if<geom::Poly>(&g.kind)) return p->winding;
    return false;
}

// Text that a plain <text> element says exactly: one font, one style, no layout of its own.
bool plain_text(const TypeRun& t) {
    return !t.vertical && !t.on_path && !t.frame && !t.font.starts_with("tsrtype:") && t.paragraphs.empty() &&
           t.spans.empty() && t.manual_kern.empty() && t.font_variations.empty() && t.features.empty() &&
           !std::holds_alternative<text_align::Justify>(t.align.v) && t.content.find("\u00AD") == std::string::npos;
}

// The x of every character of a composed line: where its caret stop stands.
std::string character_xs(const ComposedLine& line, float origin_x) {
    std::string out;
    const auto x_of = [&](std::uint64_t index) {
        for (const CaretStop& stop : line.caret_stops)
            if (stop.char_index == index) return stop.x;
        for (const ComposedGlyph& g : line.glyphs)
            if (g.char_index == index) return g.x;
        return line.caret_stops.empty() ? 0.0f : line.caret_stops.back().x;
    };
    std::uint64_t index = line.start;
    for (std::size_t i = 0; i < line.text.size(); ++i) {
        if ((static_cast<unsigned char>(line.text[i]) & 0xC0) == 0x80) continue;  // inside one character
        if (!out.empty()) out += ' ';
        out += fixed(origin_x + x_of(index++), 3);
    }
    return out;
}

std::string_view cap_name(LineCap c) { return c == LineCap::Round ? "round" : c == LineCap::Square ? "square" : "butt"; }
std::string_view join_name(LineJoin j) { return j == LineJoin::Round ? "round" : j == LineJoin::Bevel ? "bevel" : "miter"; }

// Pixel size from a PNG's header, read from the stored base64 text.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::string_view data) {
    if (data.size() > 134217732 || data.size() < 32) return std::nullopt;
    auto bytes = base64::decode(data.substr(0, 32));
    if (!bytes || bytes->size() < 24) return std::nullopt;
    static constexpr std::uint8_t sig[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!std::equal(std::begin(sig), std::end(sig), bytes->begin())) return std::nullopt;
    auto be = [&](std::size_t i) {
        return (std::uint32_t{(*bytes)[i]} << 24) | (std::uint32_t{(*bytes)[i + 1]} << 16) |
               (std::uint32_t{(*bytes)[i + 2]} << 8) | (*bytes)[i + 3];
    };
    if (!base64::decode(data)) return std::nullopt;
    return std::pair{be(16), be(20)};
}

std::string fill_attribute(std::string& defs, std::uint64_t& counter, const Shape& s) {
    const Bounds b = s.geom.bounds();
    return std::visit(
        [&](const auto& f) -> std::string {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, SvgPattern>) {
                const std::uint64_t n = ++counter;
                const std::string paint = write_pattern_def(f, defs, "tsr-pattern-" + std::to_string(n) + "-", b);
                return "fill=\"" + paint + "\" fill-opacity=\"" + num(f.opacity) + "\"";
            } else if constexpr (std::is_same_v<T, Gradient>) {
                return "fill=\"" + write_gradient_def(defs, counter, f, s, 0) + "\"";
            } else if constexpr (std::is_same_v<T, Fill::None>) {
                return "fill=\"none\"";
            } else if constexpr (std::is_same_v<T, Rgba>) {
                return "fill=\"" + solid_color(f) + "\"";
            } else if constexpr (std::is_same_v<T, Fill::Linear>) {
                const std::string id = "g" + std::to_string(++counter);
                float w = std::max(0.0f, b.max.x - b.min.x), h = std::max(0.0f, b.max.y - b.min.y);
                if (!(w > 0.001f)) w = 0.001f;
                if (!(h > 0.001f)) h = 0.001f;
                defs += "<linearGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" x1=\"" +
                        fixed(b.min.x + w * f.from[0], 2) + "\" y1=\"" + fixed(b.min.y + h * f.from[1], 2) + "\" x2=\"" +
                        fixed(b.min.x + w * f.to[0], 2) + "\" y2=\"" + fixed(b.min.y + h * f.to[1], 2) +
                        "\"><stop offset=\"0\" stop-color=\"" + stop_color(f.c0) + "\"/><stop offset=\"1\" stop-color=\"" +
                        stop_color(f.c1) + "\"/></linearGradient>\n";
                return "fill=\"url(#" + id + ")\"";
            } else {
                const std::string id = "g" + std::to_string(++counter);
                const float w = std::max(0.0f, b.max.x - b.min.x), h = std::max(0.0f, b.max.y - b.min.y);
                defs += "<radialGradient id=\"" + id + "\" cx=\"" + fixed((b.min.x + b.max.x) * 0.5f, 2) + "\" cy=\"" +
                        fixed((b.min.y + b.max.y) * 0.5f, 2) + "\" r=\"" + fixed(std::max(w, h) / 2, 2) +
                        "\" gradientUnits=\"userSpaceOnUse\"><stop offset=\"0\" stop-color=\"" + stop_color(f.c0) +
                        "\"/><stop offset=\"1\" stop-color=\"" + stop_color(f.c1) + "\"/></radialGradient>\n";
                return "fill=\"url(#" + id + ")\"";
            }
        },
        s.style.fill.v);
}

std::string stroke_attribute(std::string& defs, std::uint64_t& counter, const Shape& s) {
    if (!s.style.stroke || !(s.style.stroke->width > 0)) return {};
    const Stroke& st = *s.style.stroke;
    std::string dash;
    if (st.dash) {
        dash = " stroke-dasharray=\"" + num((*st.dash)[0]) + " " + num((*st.dash)[1]) + "\"";
        if (std::fabs(st.dash_offset) > 0.01f) dash += " stroke-dashoffset=\"" + fixed(st.dash_offset, 2) + "\"";
    }
    const std::string paint =
        st.gradient ? write_gradient_def(defs, counter, *st.gradient, s, st.width * 0.5f + 1) : solid_color(st.color);
    return " stroke=\"" + paint + "\" stroke-width=\"" + fixed(st.width, 2) + "\" stroke-linecap=\"" +
           std::string(cap_name(st.cap)) + "\" stroke-linejoin=\"" + std::string(join_name(st.join)) + "\"" + dash;
}

}  // namespace

namespace {

// The stroke of a text object: its glyph outlines as a shape of their own with the stroke only.
void write_text_stroke(std::string& out, std::string& defs, std::uint64_t& counter, const Shape& shape) {
    if (!shape.style.stroke) return;
    const auto& run = *std::get<geom::Text>(shape.geom.kind).run;
    Style st;
    st.stroke = shape.style.stroke;
    st.fill.v = Fill::None{};
    Shape outline_shape = Shape::create(Geom{geom::Poly{run.outline_cache, true}}, st);
    write_shape(out, defs, counter, outline_shape, {}, true, nullptr);
}

// Some character, or a glyph of the layout a path or frame text keeps, has a fill of its own.
bool has_own_paint(const TypeRun& run) {
    if (std::ranges::any_of(run.spans, [](const CharSpan& s) { return s.fill.has_value(); })) return true;
    return run.placed_glyphs && std::ranges::any_of(run.placed_glyphs->paints, [](const PlacedGlyphPaint& p) {
               return p.fill.has_value();
           });
}

}  // namespace

void write_shape(std::string& out, std::string& defs, std::uint64_t& counter, const Shape& shape,
                 std::string_view extra, bool outline_text, const SvgTextPlan* plan) {
    const bool outline = outline_text || (plan && plan->outlined.contains(shape.id));
    const std::string id = std::to_string(shape.id);
    const std::string blend(blend_keyword(shape.blend));
    const std::string hidden = shape.visible ? "" : " visibility=\"hidden\"";

    // 1. Pixel mask.
    if (shape.mask) {
        Shape copy = shape;
        copy.mask.reset();
        std::string inner;
        write_shape(inner, defs, counter, copy, {}, outline, plan);
        auto mask = write_object_mask_def(defs, shape);
        if (!mask) return;
        out += "<g" + std::string(extra) + "><g mask=\"url(#" + *mask + ")\">" + inner + "</g></g>";
        return;
    }
    // 2. Stroke inside or outside a closed outline.
    if (shape.style.stroke && shape.style.stroke->alignment != StrokeAlignment::Center && geometry_is_closed(shape.geom)) {
        const Stroke& st = *shape.style.stroke;
        const float p = st.width * 6 + 2;
        const Bounds b = shape.geom.bounds();
        const float x = b.min.x - p, y = b.min.y - p;
        const float w = std::max(0.0f, b.max.x + p - x), h = std::max(0.0f, b.max.y + p - y);
        const std::string mask_id = "tsr-stroke-position-" + id;
        const bool inside = st.alignment == StrokeAlignment::Inside;
        const bool nonzero = (std::holds_alternative<geom::Paths>(shape.geom.kind) ||
                              std::holds_alternative<geom::Poly>(shape.geom.kind)) &&
                             winding_of(shape.geom);
        const std::string rect = "x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) + "\"";
        defs += "<mask id=\"" + mask_id + "\" maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\" " + rect +
                "><rect " + rect + " fill=\"" + (inside ? "black" : "white") + "\"/><path d=\"" + shape_path_data(shape) +
                "\" fill=\"" + (inside ? "white" : "black") + "\" fill-rule=\"" + (nonzero ? "nonzero" : "evenodd") +
                "\"/></mask>";
        Shape copy = shape;
        copy.style.stroke.reset();
        copy.opacity = 1;
        copy.blend = BlendMode::Normal;
        std::string a, bpass;
        write_shape(a, defs, counter, copy, {}, outline, plan);
        copy.style.fill.v = Fill::None{};
        copy.layout.image.reset();
        copy.style.stroke = st;
        copy.style.stroke->width *= 2;
        copy.style.stroke->alignment = StrokeAlignment::Center;
        write_shape(bpass, defs, counter, copy, " mask=\"url(#" + mask_id + ")\"", outline, plan);
        replace_all(bpass, "id=\"tsr-" + id + "\"", "id=\"tsr-stroke-" + id + "\"");
        out += "<g" + std::string(extra) + " opacity=\"" + num(shape.opacity) + "\" style=\"mix-blend-mode:" + blend +
               "\">" + a + bpass + "</g>";
        return;
    }
    // 3. Layout frame image.
    if (shape.layout.image) {
        const ImageFill& im = *shape.layout.image;
        if (auto size = png_size(im.data.get())) {
            const Bounds b = shape.geom.bounds();
            const float bw = std::max(0.0f, b.max.x - b.min.x), bh = std::max(0.0f, b.max.y - b.min.y);
            const float iw = static_cast<float>(size->first), ih = static_cast<float>(size->second);
            float x = b.min.x, y = b.min.y, dw = bw, dh = bh;
            if (im.fit != ImageFit::Stretch) {
                const float sx = std::max(bw, 1.0f) / std::max(iw, 1.0f), sy = std::max(bh, 1.0f) / std::max(ih, 1.0f);
                float s = im.fit == ImageFit::Cover ? std::max(sx, sy) : std::min(sx, sy);
                if (std::isnan(s)) s = sx;
                dw = iw * s;
                dh = ih * s;
                const float fx = std::isfinite(im.focal.x) ? std::clamp(im.focal.x, 0.0f, 1.0f) : 0.5f;
                const float fy = std::isfinite(im.focal.y) ? std::clamp(im.focal.y, 0.0f, 1.0f) : 0.5f;
                x = b.min.x + fx * (bw - dw);
                y = b.min.y + fy * (bh - dh);
            }
            Shape c = shape;
            c.layout.image.reset();
            c.blend = BlendMode::Normal;
            c.rotation = 0;
            c.opacity = 1;
            c.style.stroke.reset();
            out += "<g" + std::string(extra) + " opacity=\"" + fixed(shape.opacity, 4) + "\" style=\"mix-blend-mode:" +
                   blend + "\"" + hidden + ">";
            write_shape(out, defs, counter, c, {}, outline, plan);
            const std::string clip = "tsr-image-clip-" + id;
            defs += "<clipPath id=\"" + clip + "\" clipPathUnits=\"userSpaceOnUse\"><path d=\"" + shape_path_data(c) +
                    "\"/></clipPath>";
            out += "<image href=\"data:image/png;base64," + escape_attribute(im.data.get()) + "\" x=\"" + fixed(x, 4) +
                   "\" y=\"" + fixed(y, 4) + "\" width=\"" + fixed(std::max(0.0f, dw), 4) + "\" height=\"" +
                   fixed(std::max(0.0f, dh), 4) + "\" preserveAspectRatio=\"none\" clip-path=\"url(#" + clip + ")\"/>";
            if (shape.style.stroke) {
                c.style.fill.v = Fill::None{};
                c.style.stroke = shape.style.stroke;
                std::string s;
                write_shape(s, defs, counter, c, {}, outline, plan);
                replace_all(s, "id=\"tsr-" + id + "\"", "id=\"tsr-image-stroke-" + id + "\"");
                out += s;
            }
            out += "</g>";
            return;
        }
    }
    // 4. Common attributes.
    const std::string attrs =
        " inkscape:label=\"" + escape_attribute(shape.name) + "\" style=\"mix-blend-mode:" + blend + "\"" + hidden + std::string(extra);
    const bool is_text = std::holds_alternative<geom::Text>(shape.geom.kind);
    const std::string* plan_markup = nullptr;
    if (plan)
        if (auto it = plan->markup.find(shape.id); it != plan->markup.end()) plan_markup = &it->second;
    if (const auto* t = std::get_if<geom::Text>(&shape.geom.kind); t && !plan_markup) {
        const TypeRun& run = *t->run;
        // 5. Text with an SVG type form.
        if (run.svg_text) {
            const TypeRun text = run.svg_text->base_fill.get() == shape.style.fill
                                     ? run.clone()
                                     : svg_type::set_text_fill(run, shape.style.fill);
            const bool force = outline || !run.features.empty() ||
                               std::ranges::any_of(run.spans, [](const CharSpan& s) {
                                   return s.font_variations && !s.font_variations->empty();
                               });
            out += "<g opacity=\"" + num(shape.opacity) + "\"" + attrs + ">";
            if (auto markup = svg_type::portable_markup(text, shape.id, force, false)) out += *markup;
            write_text_stroke(out, defs, counter, shape);
            out += "</g>";
            return;
        }
        // 6. Text with per-span paint.
        if (has_own_paint(run)) {
            out += "<g opacity=\"" + num(shape.opacity) + "\"" + attrs + ">";
            std::uint64_t k = 0;
            for (const text::PaintGroup& group : text::paint_groups(run, shape.style.fill)) {
                const std::uint64_t n = k++;
                if (std::holds_alternative<Fill::None>(group.fill.v)) continue;
                const Shape glyphs = Shape::create(Geom{geom::Poly{group.polylines, true}}, Style{});
                const std::string clip = "tsr-type-paint-" + id + "-" + std::to_string(n);
                defs += "<clipPath id=\"" + clip + "\" clipPathUnits=\"userSpaceOnUse\"><path d=\"" +
                        shape_path_data(glyphs) + "\" clip-rule=\"nonzero\"/></clipPath>";
                const std::string paint = fill_paint(defs, counter, group.fill, glyphs);
                float opacity = 1;
                if (const auto* p = std::get_if<SvgPattern>(&group.fill.v)) opacity = std::clamp(p->opacity, 0.0f, 1.0f);
                const Bounds b = glyphs.geom.bounds();
                out += "<rect x=\"" + num(b.min.x - 1) + "\" y=\"" + num(b.min.y - 1) + "\" width=\"" +
                       num(std::max(0.0f, b.max.x - b.min.x) + 2) + "\" height=\"" +
                       num(std::max(0.0f, b.max.y - b.min.y) + 2) + "\" fill=\"" + paint + "\" fill-opacity=\"" +
                       num(opacity) + "\" clip-path=\"url(#" + clip + ")\"/>";
            }
            write_text_stroke(out, defs, counter, shape);
            out += "</g>";
            return;
        }
    }
    const std::string fill_attr = fill_attribute(defs, counter, shape);
    const std::string stroke_attr = stroke_attribute(defs, counter, shape);
    // 9. Prepared markup.
    if (plan_markup) {
        out += "<g id=\"tsr-" + id + "\" " + fill_attr + " opacity=\"" + num(shape.opacity) + "\"" + attrs + ">" + *plan_markup;
        if (is_text) write_text_stroke(out, defs, counter, shape);
        out += "</g>";
        return;
    }
    // 10. Plain text element.
    if (const auto* t = std::get_if<geom::Text>(&shape.geom.kind); t && !outline && plain_text(*t->run)) {
        const TypeRun& run = *t->run;
        out += "  <text id=\"tsr-" + id + "\" font-family=\"" +
               escape_attribute(text::font_source_display_name(run.font)) + "\" font-size=\"" + fixed(run.px, 2) + "\" " +
               fill_attr + stroke_attr + " opacity=\"" + fixed(shape.opacity, 3) + "\"" + attrs + " xml:space=\"preserve\">";
        if (const ComposedLayout lines = composer::compose_text(run))
            for (const ComposedLine& line : *lines) {
                std::string text = line.text;
                replace_all(text, "\u00AD", "");
                out += "<tspan x=\"" + character_xs(line, run.origin.x) + "\" y=\"" + fixed(run.origin.y + line.baseline, 3) +
                       "\">" + escape_attribute(text) + "</tspan>";
            }
        out += "</text>\n";
        return;
    }
    // 11. Rectangle.
    if (const auto* r = std::get_if<geom::Rect>(&shape.geom.kind);
        r && std::all_of(shape.corners.begin(), shape.corners.end(), [](float c) { return c < 0.5f; }) && r->radius < 0.5f) {
        const float x = std::min(r->origin.x, r->origin.x + r->size.x), y = std::min(r->origin.y, r->origin.y + r->size.y);
        out += "  <rect id=\"tsr-" + id + "\" x=\"" + fixed(x, 3) + "\" y=\"" + fixed(y, 3) + "\" width=\"" +
               fixed(std::fabs(r->size.x), 3) + "\" height=\"" + fixed(std::fabs(r->size.y), 3) + "\" " + fill_attr +
               stroke_attr + " opacity=\"" + fixed(shape.opacity, 3) + "\"" + attrs + "/>\n";
        return;
    }
    // 12. Ellipse.
    if (const auto* e = std::get_if<geom::Ellipse>(&shape.geom.kind)) {
        out += "  <ellipse id=\"tsr-" + id + "\" cx=\"" + fixed(e->center.x, 3) + "\" cy=\"" + fixed(e->center.y, 3) +
               "\" rx=\"" + fixed(std::fabs(e->radii.x), 3) + "\" ry=\"" + fixed(std::fabs(e->radii.y), 3) + "\" " +
               fill_attr + stroke_attr + " opacity=\"" + fixed(shape.opacity, 3) + "\"" + attrs + "/>\n";
        return;
    }
    // 13. Path; text without a <text> form arrives here as its outlines.
    const std::string d = shape_path_data(shape);
    if (d.empty()) return;
    const bool winding = winding_of(shape.geom) && (std::holds_alternative<geom::Paths>(shape.geom.kind) ||
                                                     std::holds_alternative<geom::Poly>(shape.geom.kind));
    out += "  <path id=\"tsr-" + id + "\" d=\"" + d + "\" " + fill_attr + stroke_attr +
           (winding ? "" : " fill-rule=\"evenodd\"") + " opacity=\"" + fixed(shape.opacity, 3) + "\"" + attrs + "/>\n";
}

std::string shape_svg_document(const Shape& shape) {
    const Bounds gb = shape.geom.bounds();
    Bounds b = gb;
    if (std::fabs(shape.rotation) >= 1e-5f) {
        // Bounds of the rotated outline.
        const float cx = (gb.min.x + gb.max.x) * 0.5f, cy = (gb.min.y + gb.max.y) * 0.5f;
        const float c = std::cos(shape.rotation), s = std::sin(shape.rotation);
        bool first = true;
        for (const auto& line : shape.geom.flatten(96))
            for (Pt p : line) {
                const Pt q{cx + c * (p.x - cx) - s * (p.y - cy), cy + s * (p.x - cx) + c * (p.y - cy)};
                if (first) b = {q, q}, first = false;
                b.min.x = std::min(b.min.x, q.x), b.min.y = std::min(b.min.y, q.y);
                b.max.x = std::max(b.max.x, q.x), b.max.y = std::max(b.max.y, q.y);
            }
    }
    std::string extra;
    if (std::fabs(shape.rotation) >= 1e-5f)
        extra = " transform=\"rotate(" + fixed(shape.rotation * 57.29578f, 4) + " " + fixed((gb.min.x + gb.max.x) * 0.5f, 3) +
                " " + fixed((gb.min.y + gb.max.y) * 0.5f, 3) + ")\"";
    std::string out, defs;
    std::uint64_t counter = shape.id;
    write_shape(out, defs, counter, shape, extra, true, nullptr);
    replace_all(out, "id=\"tsr-" + std::to_string(shape.id) + "\"", "id=\"tsr-vector-" + std::to_string(shape.id) + "\"");
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" viewBox=\"" +
           num(b.min.x) + " " + num(b.min.y) + " " + num(std::max(1.0f, std::max(0.0f, b.max.x - b.min.x))) + " " +
           num(std::max(1.0f, std::max(0.0f, b.max.y - b.min.y))) +
           "\" width=\"100%\" height=\"100%\" preserveAspectRatio=\"none\" aria-hidden=\"true\"><defs>" + defs + "</defs>" + out +
           "</svg>";
}

}  // namespace tsr::svg
