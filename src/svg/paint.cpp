#include "svg/paint.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "document/shape.h"
#include "encoding/base64.h"
#include "gradient/gradient.h"
#include "svg/markup.h"
#include "svg/sanitize.h"

namespace tsr::svg {
namespace {

std::string_view spread_name(Spread s) {
    switch (s) {
        case Spread::Repeat: return "repeat";
        case Spread::Reflect: return "reflect";
        default: return "pad";
    }
}

std::uint64_t content_hash(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string hex16(std::uint64_t v) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) s[i] = hex[v & 15];
    return s;
}

// Appends the sanitised definitions under `prefix` unless its marker is already there.
void append_once(std::string& defs, std::string_view definitions, const std::string& prefix) {
    const std::string marker = "<!--" + prefix + "defs-->";
    if (defs.find(marker) != std::string::npos) return;
    defs += marker;
    if (auto clean = sanitize_fragment(definitions, prefix)) defs += *clean;
}

}  // namespace

void normalize_stops(Gradient& g) { gradient::normalize_stops(g); }

std::string write_gradient_def(std::string& defs, std::uint64_t& counter, const Gradient& gradient,
                               const Shape& shape, float padding) {
    const std::uint64_t n = ++counter;
    const std::string id = "g" + std::to_string(n);
    Gradient g = gradient;
    normalize_stops(g);
    const Bounds b = shape.geom.bounds();
    float w = std::max(0.0f, b.max.x - b.min.x), h = std::max(0.0f, b.max.y - b.min.y);
    if (w < 0.001f) w = 0.001f;
    if (h < 0.001f) h = 0.001f;
    auto map = [&](std::array<float, 2> p) { return Pt{b.min.x + p[0] * w, b.min.y + p[1] * h}; };
    const Pt F = map(g.from), T = map(g.to);
    std::string element, geometry;
    if (g.kind == GradientKind::Linear) {
        element = "linearGradient";
        geometry = "x1=\"" + num(F.x) + "\" y1=\"" + num(F.y) + "\" x2=\"" + num(T.x) + "\" y2=\"" + num(T.y) + "\"";
    } else if (g.kind == GradientKind::Radial) {
        element = "radialGradient";
        if (!g.radial_axis && g.focal[0] == 0 && g.focal[1] == 0 && g.inner_radius == 0) {
            const float r = std::max(0.001f, std::hypot(T.x - F.x, T.y - F.y));
            geometry = "cx=\"" + num(F.x) + "\" cy=\"" + num(F.y) + "\" r=\"" + num(r) + "\"";
        } else {
            const Pt U{T.x - F.x, T.y - F.y};
            const Pt V = g.radial_axis ? Pt{w * (*g.radial_axis)[0], h * (*g.radial_axis)[1]} : Pt{-U.y, U.x};
            geometry = "cx=\"0\" cy=\"0\" r=\"1\" fx=\"" + num(g.focal[0]) + "\" fy=\"" + num(g.focal[1]) + "\" fr=\"" +
                       num(g.inner_radius) + "\" gradientTransform=\"matrix(" +
                       matrix_numbers({U.x, U.y, V.x, V.y, F.x, F.y}) + ")\"";
        }
    } else {
        auto pixels = gradient::render_gradient_pixels(g, shape, padding, 2);
        if (!pixels) return "url(#" + id + ")";
        // The texture is premultiplied; the image carries straight colour.
        std::vector<std::uint8_t> straight(*pixels->rgba);
        for (std::size_t i = 0; i + 3 < straight.size(); i += 4) {
            const unsigned a = straight[i + 3];
            if (a == 0 || a == 255) continue;
            for (int c = 0; c < 3; ++c) straight[i + c] = static_cast<std::uint8_t>(std::min(255u, (straight[i + c] * 255u + a / 2) / a));
        }
        auto png = encode_png_rgba(pixels->width, pixels->height, straight);
        if (!png) return "url(#" + id + ")";
        const Bounds& r = pixels->rect;
        const float pw = std::max(0.0f, r.max.x - r.min.x), ph = std::max(0.0f, r.max.y - r.min.y);
        defs += "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\" patternTransform=\"translate(" + num(r.min.x) + " " +
                num(r.min.y) + ")\" x=\"0\" y=\"0\" width=\"" + num(pw) + "\" height=\"" + num(ph) +
                "\"><image href=\"data:image/png;base64,";
        base64::encode_append(*png, defs);
        defs += "\" x=\"0\" y=\"0\" width=\"" + num(pw) + "\" height=\"" + num(ph) + "\" preserveAspectRatio=\"none\"/></pattern>\n";
        return "url(#" + id + ")";
    }
    defs += "<" + element + " id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" spreadMethod=\"" +
            std::string(spread_name(g.spread)) + "\" " + geometry + ">";
    for (const auto& st : g.stops) defs += "<stop offset=\"" + fixed(st.offset, 6) + "\" stop-color=\"" + stop_color(st.color) + "\"/>";
    defs += "</" + element + ">\n";
    return "url(#" + id + ")";
}

std::string fill_paint(std::string& defs, std::uint64_t& counter, const Fill& fill, const Shape& shape) {
    return std::visit(
        [&](const auto& f) -> std::string {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, SvgPattern>) {
                const std::uint64_t n = ++counter;
                return write_pattern_def(f, defs, "g" + std::to_string(n) + "-", shape.geom.bounds());
            } else if constexpr (std::is_same_v<T, Gradient>) {
                return write_gradient_def(defs, counter, f, shape, 0);
            } else if constexpr (std::is_same_v<T, Fill::None>) {
                return "none";
            } else if constexpr (std::is_same_v<T, Rgba>) {
                return solid_color(f);
            } else if constexpr (std::is_same_v<T, Fill::Linear>) {
                Gradient g;
                g.kind = GradientKind::Linear;
                g.stops = {{0, f.c0}, {1, f.c1}};
                g.from = f.from;
                g.to = f.to;
                return write_gradient_def(defs, counter, g, shape, 0);
            } else {
                Gradient g;
                g.kind = GradientKind::Radial;
                g.stops = {{0, f.c0}, {1, f.c1}};
                g.from = {0.5f, 0.5f};
                const Bounds b = shape.geom.bounds();
                const bool wide = (b.max.x - b.min.x) > (b.max.y - b.min.y);
                g.to = wide ? std::array<float, 2>{0.5f, 1} : std::array<float, 2>{1, 0.5f};
                return write_gradient_def(defs, counter, g, shape, 0);
            }
        },
        fill.v);
}

std::optional<std::string> write_object_mask_def(std::string& defs, const Shape& shape) {
    if (!shape.mask) return std::nullopt;
    const Bounds b = shape.geom.bounds();
    const float bw = std::max(1e-6f, b.max.x - b.min.x), bh = std::max(1e-6f, b.max.y - b.min.y);
    const auto& m = *shape.mask;
    if (m.width == 0 || m.height == 0) return std::nullopt;
    const std::array<float, 6> t{bw / static_cast<float>(m.width), 0, 0, bh / static_cast<float>(m.height), b.min.x, b.min.y};
    auto image = write_embedded_png(m, t);
    if (!image || image->empty()) return std::nullopt;
    const std::string id = "tsr-object-mask-" + std::to_string(shape.id);
    defs += "<mask id=\"" + id + "\" maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\" mask-type=\"luminance\" x=\"" +
            num(b.min.x) + "\" y=\"" + num(b.min.y) + "\" width=\"" + num(std::max(0.0f, b.max.x - b.min.x)) +
            "\" height=\"" + num(std::max(0.0f, b.max.y - b.min.y)) + "\">" + *image + "</mask>";
    return id;
}

void insert_into_gradient_def(std::string& defs, std::size_t start, std::string_view markup, std::uint64_t n) {
    if (markup.empty() || start > defs.size()) return;
    const auto at = defs.find("id=\"g" + std::to_string(n) + "\"", start);
    if (at == std::string::npos) return;
    const auto l = defs.find("</linearGradient>", at), r = defs.find("</radialGradient>", at);
    const auto close = std::min(l, r);
    if (close == std::string::npos) return;
    defs.insert(close, markup);
}

std::string write_pattern_def(const SvgPattern& pattern, std::string& defs, std::string_view prefix, const Bounds& box) {
    const std::string& definitions = pattern.definitions.get();
    const std::string inner = "tsr-pattern-" + hex16(content_hash(definitions)) + "-";
    append_once(defs, definitions, inner);
    const float w = std::max(0.001f, box.max.x - box.min.x), h = std::max(0.001f, box.max.y - box.min.y);
    const auto& t = pattern.transform;
    // Box mapping first in document space, then the pattern's own transform inside the box.
    const std::array<float, 6> m{w * t[0], h * t[1], w * t[2], h * t[3], w * t[4] + box.min.x, h * t[5] + box.min.y};
    const std::string id = std::string(prefix) + "paint";
    defs += "<pattern id=\"" + escape_attribute(id) + "\" href=\"#" + escape_attribute(inner + pattern.id) +
            "\" patternTransform=\"matrix(" + matrix_numbers(m) + ")\"/>\n";
    return "url(#" + id + ")";
}

std::string write_graph_definitions(std::string& defs, const SvgFilterGraph& graph) {
    const std::string prefix = "tsr-resource-" + hex16(content_hash(graph.definitions.get())) + "-";
    append_once(defs, graph.definitions.get(), prefix);
    return prefix;
}

}  // namespace tsr::svg

namespace tsr::svg {

namespace {

// a × b in SVG order: b applies first.
std::array<float, 6> multiply(const std::array<float, 6>& a, const std::array<float, 6>& b) {
    return {a[0] * b[0] + a[2] * b[1], a[1] * b[0] + a[3] * b[1], a[0] * b[2] + a[2] * b[3],
            a[1] * b[2] + a[3] * b[3], a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5]};
}

std::optional<std::array<float, 6>> read_matrix(std::string_view text) {
    std::array<float, 6> m{};
    std::size_t i = 0;
    for (float& v : m) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
        const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
        if (r.ec != std::errc{}) return std::nullopt;
        i = static_cast<std::size_t>(r.ptr - text.data());
    }
    return m;
}

}  // namespace

std::string write_paint_server(const Fill& fill, const Bounds& box, std::string_view id, const std::array<float, 6>& inverse,
                               const std::vector<std::vector<Pt>>& polylines) {
    Gradient g;
    if (const auto* lin = std::get_if<Fill::Linear>(&fill.v)) {
        g.kind = GradientKind::Linear;
        g.stops = {{0, lin->c0}, {1, lin->c1}};
        g.from = lin->from;
        g.to = lin->to;
    } else if (const auto* rad = std::get_if<Fill::Radial>(&fill.v)) {
        g.kind = GradientKind::Radial;
        g.stops = {{0, rad->c0}, {1, rad->c1}};
        g.from = {0.5f, 0.5f};
        g.to = {1, 0.5f};
    } else if (const auto* grad = std::get_if<Gradient>(&fill.v)) {
        g = *grad;
    } else {
        return {};
    }
    Bounds b = box;
    bool any = false;
    for (const auto& line : polylines)
        for (const Pt p : line) {
            if (!any) b = {p, p}, any = true;
            b.min.x = std::min(b.min.x, p.x), b.min.y = std::min(b.min.y, p.y);
            b.max.x = std::max(b.max.x, p.x), b.max.y = std::max(b.max.y, p.y);
        }
    if (std::holds_alternative<Fill::Radial>(fill.v) && (b.max.y - b.min.y) >= (b.max.x - b.min.x)) g.to = {0.5f, 1};
    Shape area;
    area.geom.kind = geom::Rect{b.min, {b.max.x - b.min.x, b.max.y - b.min.y}, 0};
    std::string defs;
    std::uint64_t counter = 0;
    write_gradient_def(defs, counter, g, area, 0);
    // The writer names its definition "g1"; give it the caller's id.
    const std::string old_id = "id=\"g1\"";
    const std::size_t at = defs.find(old_id);
    if (at == std::string::npos) return {};
    defs.replace(at, old_id.size(), "id=\"" + std::string(id) + "\"");
    // Bring the document-space geometry into the content's space.
    for (std::string_view attr : {std::string_view("gradientTransform=\"matrix("), std::string_view("patternTransform=\"translate(")}) {
        const std::size_t t = defs.find(attr);
        if (t == std::string::npos) continue;
        const std::size_t open = t + attr.size(), close = defs.find(')', open);
        if (close == std::string::npos) return {};
        std::array<float, 6> own{1, 0, 0, 1, 0, 0};
        if (attr.starts_with("gradient")) {
            auto m = read_matrix(std::string_view(defs).substr(open, close - open));
            if (!m) return {};
            own = *m;
        } else {
            float tx = 0, ty = 0;
            const std::string_view args = std::string_view(defs).substr(open, close - open);
            const std::size_t blank = args.find(' ');
            std::from_chars(args.data(), args.data() + args.size(), tx);
            if (blank != std::string_view::npos) std::from_chars(args.data() + blank + 1, args.data() + args.size(), ty);
            own = {1, 0, 0, 1, tx, ty};
        }
        const std::string name(attr.substr(0, attr.find('=')));
        defs.replace(t, close + 1 - t, name + "=\"matrix(" + matrix_numbers(multiply(inverse, own)) + ")");
        return defs;
    }
    const std::size_t after = at + std::string_view("id=\"").size() + id.size() + 1;
    defs.insert(after, " gradientTransform=\"matrix(" + matrix_numbers(inverse) + ")\"");
    return defs;
}

std::expected<std::string, std::string> write_paint(const Fill& fill, PaintContext& context) {
    if (const auto* c = std::get_if<Rgba>(&fill.v)) return " fill=\"" + solid_color(*c) + "\"";
    if (std::holds_alternative<Fill::None>(fill.v)) return std::string(" fill=\"none\"");
    const std::string id =
        "tsr-embedded-paint-" + std::to_string(context.object_id) + "-" + std::to_string(++context.counter);
    if (const auto* pattern = std::get_if<SvgPattern>(&fill.v)) {
        // The pattern's content is written once per object; its tile element comes last.
        std::string& defs = context.defs;
        const std::size_t before = defs.size();
        const std::string url = write_pattern_def(*pattern, defs, id + "-", context.box);
        // The pattern is mapped in document space; the text is drawn in its own space.
        const std::string_view attr = "patternTransform=\"matrix(";
        std::size_t t = defs.rfind(attr);
        if (t != std::string::npos && t < before) t = std::string::npos;
        const std::size_t open = t == std::string::npos ? t : t + attr.size();
        const std::size_t close = t == std::string::npos ? t : defs.find(')', open);
        const auto own = close == std::string::npos ? std::nullopt
                                                    : read_matrix(std::string_view(defs).substr(open, close - open));
        if (!own) {
            defs.resize(before);
            return std::unexpected(std::string("Cannot write the SVG text pattern"));
        }
        defs.replace(open, close - open, matrix_numbers(multiply(context.inverse, *own)));
        const float opacity = std::isfinite(pattern->opacity) ? std::clamp(pattern->opacity, 0.0f, 1.0f) : 1.0f;
        return " fill=\"" + escape_attribute(url) + "\" fill-opacity=\"" + num(opacity) + "\"";
    }
    const std::string def = write_paint_server(fill, context.box, id, context.inverse, {});
    if (def.empty()) return std::unexpected(std::string("Cannot write the SVG text gradient"));
    context.defs += def;
    return " fill=\"url(#" + id + ")\"";
}

}  // namespace tsr::svg
