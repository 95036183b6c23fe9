#include "svg/animated_shape.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "document/document.h"
#include "motion/outline.h"
#include "motion/sampling.h"
#include "svg/markup.h"
#include "svg/paint.h"
#include "svg/path_data.h"
#include "svg/scene.h"
#include "svg/shape_writer.h"
#include "text/type_run.h"

namespace tsr::svg {
namespace {

constexpr double kDegrees = 57.29578;

bool outline_closed(const Geom& g) {
    if (std::holds_alternative<geom::Line>(g.kind)) return false;
    if (const auto* p = std::get_if<geom::Path>(&g.kind)) return p->closed;
    if (const auto* ps = std::get_if<geom::Paths>(&g.kind))
        return std::any_of(ps->paths.begin(), ps->paths.end(), [](const PathContour& c) { return c.closed; });
    return true;
}

float unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Shortest round-trip decimal of a double, never in exponent form.
std::string shortest(double v) {
    if (v == 0) v = 0;
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string_view cap_name(LineCap c) { return c == LineCap::Round ? "round" : c == LineCap::Square ? "square" : "butt"; }
std::string_view join_name(LineJoin j) { return j == LineJoin::Round ? "round" : j == LineJoin::Bevel ? "bevel" : "miter"; }

// The gradient of the fill or the stroke that angle animation works on.
std::optional<Gradient> animated_gradient(const Shape& shape, bool stroke) {
    if (stroke) {
        const auto& s = shape.style.stroke;
        if (s && s->width > 0 && s->gradient) return *s->gradient;
        return std::nullopt;
    }
    if (!outline_closed(shape.geom) && !shape.layout.frame) return std::nullopt;
    return document::fill_to_gradient(shape.style.fill);
}

struct BoxFrame {
    Pt origin;
    Pt size;
    Pt map(std::array<float, 2> p) const { return {origin.x + p[0] * size.x, origin.y + p[1] * size.y}; }
};

// The unrotated geometry bounds, each side at least 0.001.
BoxFrame geometry_frame(const Shape& shape) {
    const Bounds b = shape.geom.bounds();
    return {b.min, {std::max(b.max.x - b.min.x, 0.001f), std::max(b.max.y - b.min.y, 0.001f)}};
}

// Points the gradient along `degrees` inside the box, keeping its length (at least 1 unit): a
// linear gradient turns about its midpoint, a radial one about its centre; the axis turns with it.
void endpoints_in_box(Gradient& g, const BoxFrame& box, float degrees) {
    const Pt p0 = box.map(g.from), p1 = box.map(g.to);
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    const float length = std::max(std::hypot(dx, dy), 1.0f);
    const float old_angle = std::atan2(dy, dx);
    const float angle = degrees / static_cast<float>(kDegrees);
    const Pt dir{std::cos(angle), std::sin(angle)};
    Pt a = p0, b{p0.x + dir.x * length, p0.y + dir.y * length};
    if (g.kind != GradientKind::Radial) {
        const Pt mid{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2};
        a = {mid.x - dir.x * length / 2, mid.y - dir.y * length / 2};
        b = {mid.x + dir.x * length / 2, mid.y + dir.y * length / 2};
    }
    auto fraction = [&](Pt p) { return std::array<float, 2>{(p.x - box.origin.x) / box.size.x, (p.y - box.origin.y) / box.size.y}; };
    g.from = fraction(a);
    g.to = fraction(b);
    if (g.radial_axis) {
        const float turn = angle - old_angle, c = std::cos(turn), s = std::sin(turn);
        const float ax = (*g.radial_axis)[0] * box.size.x, ay = (*g.radial_axis)[1] * box.size.y;
        g.radial_axis = std::array<float, 2>{(ax * c - ay * s) / box.size.x, (ax * s + ay * c) / box.size.y};
    }
}

bool plain_circle(const Gradient& g) {
    return !g.radial_axis && g.focal[0] == 0 && g.focal[1] == 0 && g.inner_radius == 0;
}

// Any character span or element of the SVG type form with a paint of its own.
bool has_character_paint(const TextNode& node, bool root) {
    const auto* e = std::get_if<text_node::Element>(&node.v);
    if (!e) return false;
    if (!root && (e->attributes.contains("fill") || e->attributes.contains("stroke"))) return true;
    return std::any_of(e->children.begin(), e->children.end(),
                       [](const TextNode& child) { return has_character_paint(child, false); });
}

struct Reveal {
    const Document& document;
    const Shape& shape;
    std::span<const float> times;

    float value(float t, bool stroke) const {
        const AnimatedPose pose = motion::sample_object_pose(document.motion, shape.id, t);
        return unit((stroke ? pose.stroke_reveal : pose.fill_reveal).value_or(1));
    }
    std::string animate(std::string_view element, std::string_view attribute, std::span<const float> at,
                        const std::string& values) const {
        return write_smil_animate(element, attribute, "", document.motion.duration, document.motion.looped, at, values);
    }
};

void write_fill_reveal(std::string& defs, const Reveal& reveal, const Bounds& b) {
    const std::string id = std::to_string(reveal.shape.id);
    const float height = std::max(b.max.y - b.min.y, 0.0f), width = std::max(b.max.x - b.min.x, 0.0f);
    const float h0 = reveal.value(0, false) * height;
    defs += "<clipPath id=\"tsr-fill-reveal-" + id + "\" clipPathUnits=\"userSpaceOnUse\"><rect x=\"" + fixed(b.min.x, 4) +
            "\" y=\"" + fixed(b.max.y - h0, 4) + "\" width=\"" + fixed(width, 4) + "\" height=\"" + fixed(h0, 4) + "\">\n";
    std::string ys, heights;
    for (float t : reveal.times) {
        const float h = reveal.value(t, false) * height;
        if (!ys.empty()) ys += ';', heights += ';';
        append_fixed(ys, b.max.y - h, 6);
        append_fixed(heights, h, 6);
    }
    defs += reveal.animate("animate", "y", reveal.times, ys);
    defs += reveal.animate("animate", "height", reveal.times, heights);
    defs += "</rect></clipPath>\n";
}

// Whether each polyline of the flattened outline is closed.
std::vector<bool> polyline_closed_flags(const Shape& shape, std::size_t count) {
    if (const auto* ps = std::get_if<geom::Paths>(&shape.geom.kind)) {
        std::vector<bool> flags;
        for (const PathContour& c : ps->paths)
            if (geom::flatten_contour(c.anchors, c.closed).size() >= 2) flags.push_back(c.closed);
        flags.resize(count, false);
        return flags;
    }
    bool closed = true;
    if (const auto* p = std::get_if<geom::Path>(&shape.geom.kind)) closed = p->closed;
    if (std::holds_alternative<geom::Line>(shape.geom.kind)) closed = false;
    return std::vector<bool>(count, closed);
}

void write_stroke_reveal(std::string& defs, const Reveal& reveal, const Bounds& b, const Stroke& stroke) {
    const Shape& shape = reveal.shape;
    const float pad = 2 * stroke.width + 2;
    defs += "<mask id=\"tsr-stroke-reveal-" + std::to_string(shape.id) +
            "\" maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\" mask-type=\"alpha\" x=\"" +
            fixed(b.min.x - pad, 4) + "\" y=\"" + fixed(b.min.y - pad, 4) + "\" width=\"" +
            fixed(std::max(b.max.x - b.min.x + 2 * pad, 0.0f), 4) + "\" height=\"" +
            fixed(std::max(b.max.y - b.min.y + 2 * pad, 0.0f), 4) + "\">\n";
    const std::vector<geom::Polyline> lines = shape.flattened_outline(128);
    const std::vector<bool> closed = polyline_closed_flags(shape, lines.size());
    std::vector<float> lengths;
    float total = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const geom::Polyline& line = lines[i];
        float length = 0;
        for (std::size_t k = 1; k < line.size(); ++k)
            length += std::hypot(line[k].x - line[k - 1].x, line[k].y - line[k - 1].y);
        if (closed[i] && line.size() >= 2) length += std::hypot(line.front().x - line.back().x, line.front().y - line.back().y);
        lengths.push_back(length);
        total += length;
    }
    std::vector<float> reveals;
    for (float t : reveal.times) reveals.push_back(reveal.value(t, true));
    // Step times: each sample time and a moment just after it, so visibility switches sharply.
    std::vector<float> step_times(reveal.times.begin(), reveal.times.end());
    for (std::size_t k = 0; k + 1 < reveal.times.size(); ++k)
        step_times.push_back(reveal.times[k] + 0.0001f * (reveal.times[k + 1] - reveal.times[k]));
    std::sort(step_times.begin(), step_times.end());
    const std::string cap(cap_name(stroke.cap)), join(join_name(stroke.join));
    float offset = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float length = lengths[i];
        if (!(length > 1e-5f)) continue;
        auto drawn = [&](float r) { return std::min(length, std::max(0.0f, r * total - offset)); };
        defs += "<path d=\"" + polyline_path_data(lines[i], closed[i]) +
                "\" fill=\"none\" stroke=\"white\" stroke-width=\"" + fixed(stroke.width + 0.5f, 4) +
                "\" stroke-linecap=\"" + cap + "\" stroke-linejoin=\"" + join + "\" stroke-dasharray=\"" +
                fixed(length, 5) + " " + fixed(length, 5) + "\" stroke-dashoffset=\"" +
                fixed(length - drawn(reveal.value(0, true)), 5) + "\">\n";
        std::string offsets;
        for (float r : reveals) {
            if (!offsets.empty()) offsets += ';';
            append_fixed(offsets, length - drawn(r), 6);
        }
        defs += reveal.animate("animate", "stroke-dashoffset", reveal.times, offsets);
        std::string visible;
        for (float t : step_times) {
            if (!visible.empty()) visible += ';';
            append_fixed(visible, offset < reveal.value(t, true) * total ? 1.0 : 0.0, 6);
        }
        defs += reveal.animate("animate", "opacity", step_times, visible);
        defs += "</path>\n";
        offset += length;
    }
    defs += "</mask>\n";
}

// One part (fill or stroke) of the working copy: its element, its gradient decorated with the
// angle animation, and its id suffixed.
void write_part(std::string& out, std::string& defs, std::uint64_t& counter, const Shape& work,
                const Document& document, std::span<const float> times, bool stroke) {
    std::string extra;
    if (std::fabs(work.rotation) >= 1e-5f) {
        const Bounds gb = work.geom.bounds();
        extra = " transform=\"rotate(" + fixed(work.rotation * static_cast<float>(kDegrees), 4) + " " +
                fixed((gb.min.x + gb.max.x) * 0.5f, 3) + " " + fixed((gb.min.y + gb.max.y) * 0.5f, 3) + ")\"";
    }
    const std::size_t mark = defs.size();
    std::string element;
    write_shape(element, defs, counter, work, extra, true, nullptr);
    insert_into_gradient_def(defs, mark, gradient_angle_animation(document, work, times, stroke), counter);
    const std::string id = "id=\"tsr-" + std::to_string(work.id) + "\"";
    const std::string renamed = "id=\"tsr-" + std::to_string(work.id) + (stroke ? "-stroke\"" : "-fill\"");
    for (std::size_t at = element.find(id); at != std::string::npos; at = element.find(id, at + renamed.size()))
        element.replace(at, id.size(), renamed);
    out += element;
}

}  // namespace

std::expected<void, std::string> check_gradient_angle_animation(const Shape& shape, bool stroke) {
    const std::optional<Gradient> g = animated_gradient(shape, stroke);
    if (!g) return {};
    if (g->kind != GradientKind::Linear && g->kind != GradientKind::Radial)
        return std::unexpected(std::string("this gradient kind cannot preserve angle animation"));
    if (const auto* text = std::get_if<geom::Text>(&shape.geom.kind)) {
        const TypeRun& run = *text->run;
        const bool span_paint =
            std::any_of(run.spans.begin(), run.spans.end(), [](const CharSpan& s) { return s.fill.has_value(); });
        if (span_paint || (run.svg_text && has_character_paint(run.svg_text->root, true)))
            return std::unexpected(std::string("character paint angle animation is not representable"));
    }
    if (g->kind == GradientKind::Linear) return {};
    const BoxFrame box = geometry_frame(shape);
    const Pt c = box.map(g->from), end = box.map(g->to);
    const Pt u{end.x - c.x, end.y - c.y};
    const Pt v = g->radial_axis ? Pt{(*g->radial_axis)[0] * box.size.x, (*g->radial_axis)[1] * box.size.y} : Pt{-u.y, u.x};
    const float det = u.x * v.y - u.y * v.x;
    if (det == 0 || !std::isfinite(det))
        return std::unexpected(std::string("singular affine radial field cannot preserve angle animation"));
    if (plain_circle(*g)) return {};
    if (std::hypot(u.x, u.y) < 1)
        return std::unexpected(std::string("sub-unit affine radial field changes native radius during angle animation"));
    return {};
}

std::string gradient_angle_animation(const Document& document, const Shape& shape, std::span<const float> times,
                                     bool stroke) {
    const std::optional<Gradient> found = animated_gradient(shape, stroke);
    if (!found || (found->kind != GradientKind::Linear && found->kind != GradientKind::Radial)) return {};
    const Motion& motion = document.motion;
    const bool keyed = std::any_of(motion.tracks.begin(), motion.tracks.end(), [&](const Track& t) {
        return t.shape == shape.id && t.prop == Prop::GradientAngle && !t.keys.empty();
    });
    const bool driven = std::any_of(motion.expressions.begin(), motion.expressions.end(), [&](const Expression& e) {
        return e.enabled && e.shape == shape.id && e.prop == Prop::GradientAngle;
    });
    std::vector<float> angles;
    for (float t : times) angles.push_back(motion::sample_object_pose(motion, shape.id, t).gradient_angle.value_or(0));
    const bool turned = std::any_of(angles.begin(), angles.end(), [](float a) { return std::fabs(a) > 0.001f; });
    if (!keyed && !driven && !turned) return {};
    if (!check_gradient_angle_animation(shape, stroke)) return {};

    Gradient g = *found;
    const BoxFrame box = geometry_frame(shape);
    Pt p0 = box.map(g.from), p1 = box.map(g.to);
    const Pt centre = g.kind == GradientKind::Linear ? Pt{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2} : p0;
    std::string values;
    for (float a : angles) {
        if (!values.empty()) values += ';';
        append_fixed(values, a, 8);
        values += ' ';
        append_fixed(values, centre.x, 8);
        values += ' ';
        append_fixed(values, centre.y, 8);
    }
    std::string out = write_smil_animate("animateTransform", "gradientTransform", " type=\"rotate\"", motion.duration,
                                         motion.looped, times, values);
    if (g.kind != GradientKind::Radial || plain_circle(g)) return out;

    // The field's own transform, which the rotation replaces, applied again after it.
    double base = std::atan2(static_cast<double>(p1.y - p0.y), static_cast<double>(p1.x - p0.x)) * kDegrees;
    base = std::fmod(base, 360.0);
    if (base < 0) base += 360;
    endpoints_in_box(g, box, static_cast<float>(base));
    p0 = box.map(g.from);
    p1 = box.map(g.to);
    const Pt u{p1.x - p0.x, p1.y - p0.y};
    const Pt v = g.radial_axis ? Pt{(*g.radial_axis)[0] * box.size.x, (*g.radial_axis)[1] * box.size.y} : Pt{-u.y, u.x};
    const double ux = u.x, uy = u.y, vx = v.x, vy = v.y;
    const double sx = std::hypot(ux, uy);
    const double sy = (ux * vy - uy * vx) / sx;
    const double rotation = std::atan2(uy, ux) * kDegrees;
    const double skew = std::atan((ux * vx + uy * vy) / (sx * sx)) * kDegrees;
    const float d = std::max(motion.duration, 0.05f);
    const float still[] = {0, d};
    auto twice = [](const std::string& v) { return v + ";" + v; };
    out += write_smil_animate("animateTransform", "gradientTransform", " type=\"translate\" additive=\"sum\"", d,
                              motion.looped, still, twice(num(p0.x) + " " + num(p0.y)));
    out += write_smil_animate("animateTransform", "gradientTransform", " type=\"rotate\" additive=\"sum\"", d,
                              motion.looped, still, twice(shortest(rotation)));
    out += write_smil_animate("animateTransform", "gradientTransform", " type=\"scale\" additive=\"sum\"", d,
                              motion.looped, still, twice(shortest(sx) + " " + shortest(sy)));
    out += write_smil_animate("animateTransform", "gradientTransform", " type=\"skewX\" additive=\"sum\"", d,
                              motion.looped, still, twice(shortest(skew)));
    return out;
}

void write_animated_shape(std::string& out, std::string& defs, std::uint64_t& counter, const Shape& shape,
                          const Document& document) {
    const Motion& motion = document.motion;
    const std::vector<float> times = motion::object_sample_times(motion, shape.id);
    const Bounds b = shape_bounds(shape);
    const std::string id = std::to_string(shape.id);
    out += "<g class=\"tsr-a\" style=\"animation-name: tsr-" + id + "; transform-origin: " +
           fixed((b.min.x + b.max.x) / 2, 4) + "px " + fixed((b.min.y + b.max.y) / 2, 4) + "px\">\n";
    const std::string opacity_group = "<g class=\"tsr-a\" style=\"animation-name: tsr-" + id + "-opacity\">\n";
    const Reveal reveal{document, shape, times};
    Shape work = shape;
    work.opacity = 1;  // the opacity keyframes carry it
    if (!std::holds_alternative<Fill::None>(shape.style.fill.v) && outline_closed(shape.geom)) {
        work.style.stroke.reset();
        out += opacity_group;
        const bool clipped = motion::sample_property(motion, shape.id, Prop::FillReveal, 0).has_value();
        if (clipped) {
            write_fill_reveal(defs, reveal, b);
            out += "<g clip-path=\"url(#tsr-fill-reveal-" + id + ")\">\n";
        }
        write_part(out, defs, counter, work, document, times, false);
        if (clipped) out += "</g>\n";
        out += "</g>\n";
    }
    if (shape.style.stroke && shape.style.stroke->width > 0) {
        out += opacity_group;
        work.style.fill = Fill{};
        work.style.stroke = shape.style.stroke;
        const bool masked = motion::sample_property(motion, shape.id, Prop::StrokeReveal, 0).has_value();
        if (masked) {
            write_stroke_reveal(defs, reveal, b, *shape.style.stroke);
            out += "<g mask=\"url(#tsr-stroke-reveal-" + id + ")\">\n";
        }
        write_part(out, defs, counter, work, document, times, true);
        if (masked) out += "</g>\n";
        out += "</g>\n";
    }
    out += "</g>\n";
}

}  // namespace tsr::svg
