// Fill and stroke paint: solid colours, gradients as shadings of sampled functions (with a
// luminosity soft mask for translucent stops) and periodic gradients as one shading per period.
#include <algorithm>
#include <cmath>
#include <variant>

#include "deep_color/composite/stroke_outline.h"
#include "document/shape.h"
#include "formats/pdf/writer.h"
#include "gradient/gradient.h"
#include "motion/outline.h"
#include "raster/path.h"
#include "raster/pixmap.h"
#include "svg/render.h"

namespace tsr::pdf::export_ {
namespace {

using Failure = std::unexpected<std::string>;

bool even_odd(const Geom& geom) {
    if (const auto* p = std::get_if<geom::Paths>(&geom.kind)) return !p->winding;
    if (const auto* p = std::get_if<geom::Poly>(&geom.kind)) return !p->winding;
    return false;
}

bool finite(float v) { return std::isfinite(v); }

bool gradient_finite(const Gradient& g) {
    const auto ok2 = [](const std::array<float, 2>& p) { return finite(p[0]) && finite(p[1]); };
    if (!ok2(g.from) || !ok2(g.to) || !ok2(g.focal) || !finite(g.inner_radius)) return false;
    if (g.radial_axis && !ok2(*g.radial_axis)) return false;
    return true;
}

struct Box {
    float x0, y0, w, h;
    Pt map(const std::array<float, 2>& p) const { return {x0 + p[0] * w, y0 + p[1] * h}; }
};

Box box_of(const Bounds& b) {
    return {b.min.x, b.min.y, std::max(b.max.x - b.min.x, 0.001f), std::max(b.max.y - b.min.y, 0.001f)};
}

// The unit circle onto the gradient's ellipse.
struct RadialFrame {
    float ax, ay, bx, by, cx, cy;
};

std::expected<RadialFrame, std::string> radial_frame(const Gradient& g, const Bounds& bounds) {
    const Box box = box_of(bounds);
    const Pt c = box.map(g.from), t = box.map(g.to);
    RadialFrame f{t.x - c.x, t.y - c.y, 0, 0, c.x, c.y};
    if (g.radial_axis) {
        f.bx = (*g.radial_axis)[0] * box.w;
        f.by = (*g.radial_axis)[1] * box.h;
    } else {
        f.bx = -f.ay;
        f.by = f.ax;
    }
    const double det = double{f.ax} * f.by - double{f.ay} * f.bx;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return Failure("PDF radial paint matrix is singular");
    return f;
}

void push_rotation(PdfContent& content, const Shape& shape) {
    if (!(std::fabs(shape.rotation) > 1e-8f)) return;
    const Bounds b = shape.geom.bounds();
    const float cx = (b.min.x + b.max.x) / 2, cy = (b.min.y + b.max.y) / 2;
    const float c = std::cos(shape.rotation), s = std::sin(shape.rotation);
    content.push_reals("cm", {c, s, -s, c, cx - (c * cx - s * cy), cy - (s * cx + c * cy)});
}

QPDFObjectHandle reals(std::initializer_list<double> values) {
    QPDFObjectHandle a = QPDFObjectHandle::newArray();
    for (double v : values) a.appendItem(real(v));
    return a;
}

QPDFObjectHandle components(const std::vector<float>& values) {
    QPDFObjectHandle a = QPDFObjectHandle::newArray();
    for (float v : values) a.appendItem(real(v));
    return a;
}

// Type-2 functions between neighbouring samples, stitched over 0..1 with the given bounds.
int stitched_function(PdfWriter& writer, const std::vector<std::pair<float, std::vector<float>>>& samples) {
    QPDFObjectHandle functions = QPDFObjectHandle::newArray();
    QPDFObjectHandle bounds = QPDFObjectHandle::newArray();
    QPDFObjectHandle encode = QPDFObjectHandle::newArray();
    bool first = true;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        if (!(samples[i + 1].first > samples[i].first)) continue;
        QPDFObjectHandle f = QPDFObjectHandle::newDictionary();
        f.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(2));
        QPDFObjectHandle domain = QPDFObjectHandle::newArray();
        domain.appendItem(QPDFObjectHandle::newInteger(0));
        domain.appendItem(QPDFObjectHandle::newInteger(1));
        f.replaceKey("/Domain", domain);
        f.replaceKey("/C0", components(samples[i].second));
        f.replaceKey("/C1", components(samples[i + 1].second));
        f.replaceKey("/N", QPDFObjectHandle::newInteger(1));
        functions.appendItem(writer.object(writer.add(f)));
        if (!first) bounds.appendItem(real(samples[i].first));
        first = false;
        encode.appendItem(QPDFObjectHandle::newInteger(0));
        encode.appendItem(QPDFObjectHandle::newInteger(1));
    }
    QPDFObjectHandle s = QPDFObjectHandle::newDictionary();
    s.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(3));
    QPDFObjectHandle domain = QPDFObjectHandle::newArray();
    domain.appendItem(QPDFObjectHandle::newInteger(0));
    domain.appendItem(QPDFObjectHandle::newInteger(1));
    s.replaceKey("/Domain", domain);
    s.replaceKey("/Functions", functions);
    s.replaceKey("/Bounds", bounds);
    s.replaceKey("/Encode", encode);
    return writer.add(s);
}

int shading(PdfWriter& writer, bool radial, bool alpha, QPDFObjectHandle coords, int function, bool extend) {
    QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
    d.replaceKey("/ShadingType", QPDFObjectHandle::newInteger(radial ? 3 : 2));
    d.replaceKey("/ColorSpace", name(alpha ? "DeviceGray" : "DeviceRGB"));
    d.replaceKey("/Coords", coords);
    d.replaceKey("/Function", writer.object(function));
    QPDFObjectHandle e = QPDFObjectHandle::newArray();
    e.appendItem(QPDFObjectHandle::newBool(extend));
    e.appendItem(QPDFObjectHandle::newBool(extend));
    d.replaceKey("/Extend", e);
    return writer.add(d);
}

bool coords_finite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

std::expected<std::vector<int>, std::string> periodic_shadings(PdfWriter& writer, const Gradient& g,
                                                               const Bounds& bounds, bool alpha) {
    const bool radial = g.kind == GradientKind::Radial;
    const Box box = box_of(bounds);
    const Pt corners[4] = {{bounds.min.x, bounds.min.y}, {bounds.max.x, bounds.min.y},
                           {bounds.max.x, bounds.max.y}, {bounds.min.x, bounds.max.y}};
    double tmin = 0, tmax = 0;
    Pt from{}, to{};
    double fx = 0, fy = 0, r0 = 0, dr = 1;
    if (!radial) {
        from = box.map(g.from), to = box.map(g.to);
        const double dx = double{to.x} - from.x, dy = double{to.y} - from.y;
        const double len2 = dx * dx + dy * dy;
        if (len2 < 1e-12) return Failure("PDF periodic linear paint has coincident endpoints");
        double lo = INFINITY, hi = -INFINITY;
        for (const Pt& p : corners) {
            const double t = ((p.x - from.x) * dx + (p.y - from.y) * dy) / len2;
            lo = std::min(lo, t), hi = std::max(hi, t);
        }
        tmin = std::floor(lo);
        tmax = std::max(std::ceil(hi), tmin + 1);
    } else {
        auto frame = radial_frame(g, bounds);
        if (!frame) return Failure(frame.error());
        const RadialFrame& f = *frame;
        const double det = double{f.ax} * f.by - double{f.ay} * f.bx;
        fx = g.focal[0], fy = g.focal[1];
        r0 = std::max(double{g.inner_radius}, 0.0);
        dr = 1 - r0;
        const double d = std::hypot(fx, fy);
        // Corners in the unit-circle space.
        std::vector<std::pair<double, double>> local;
        for (const Pt& p : corners) {
            const double x = p.x - f.cx, y = p.y - f.cy;
            local.emplace_back((f.by * x - f.bx * y) / det, (-f.ay * x + f.ax * y) / det);
        }
        if (std::fabs(dr) < 1e-6) {
            if (d < 1e-6) return Failure("PDF periodic radial circles are coincident");
            double lo = INFINITY, hi = -INFINITY;
            for (auto [x, y] : local) {
                const double t = 1 - (x * fx + y * fy) / (d * d);
                lo = std::min(lo, t), hi = std::max(hi, t);
            }
            const double widen = r0 / d;
            tmin = std::floor(lo - widen);
            tmax = std::ceil(hi + widen);
        } else {
            const double a = d * d - dr * dr;
            if (std::fabs(a) < 1e-6) return Failure("PDF periodic radial field has an unbounded tangent cone");
            // The circle through the corner farthest from the focal point: |q + f t| = r0 + dr t.
            double far = -1, qx = 0, qy = 0;
            for (auto [x, y] : local) {
                const double dist = std::hypot(x - fx, y - fy);
                if (dist > far) far = dist, qx = x - fx, qy = y - fy;
            }
            const double b = 2 * (qx * fx + qy * fy - r0 * dr);
            const double c = qx * qx + qy * qy - r0 * r0;
            const double disc = b * b - 4 * a * c;
            double t = 1;
            if (disc >= 0) {
                const double s = std::sqrt(disc);
                const double t1 = (-b - s) / (2 * a), t2 = (-b + s) / (2 * a);
                t = -INFINITY;
                for (double cand : {t1, t2})
                    if (r0 + dr * cand >= 0) t = std::max(t, cand);
                if (!std::isfinite(t)) t = 1;
            }
            tmin = 0;
            tmax = std::max(std::ceil(t), 1.0);
        }
    }
    if (!std::isfinite(tmin) || !std::isfinite(tmax) || !(tmax > tmin) || tmax - tmin > 4096)
        return Failure("PDF periodic paint exceeds 4096 finite vector periods");

    std::vector<int> out;
    for (double j = tmin; j < tmax; j += 1) {
        const double a = std::max(tmin - j, 0.0), b = std::min(tmax - j, 1.0);
        if (!(b > a)) continue;
        const bool reflected = g.spread == Spread::Reflect && std::fmod(std::fabs(j), 2.0) == 1.0;
        std::vector<GradientStop> stops = g.stops;
        if (reflected) {
            for (auto& s : stops) s.offset = 1 - s.offset;
            std::reverse(stops.begin(), stops.end());
        }
        std::vector<float> positions = {static_cast<float>(a), static_cast<float>(b)};
        for (const auto& s : stops)
            if (s.offset > a && s.offset < b) positions.push_back(s.offset);
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        std::vector<std::pair<float, std::vector<float>>> samples;
        for (float p : positions)
            samples.emplace_back(static_cast<float>((p - a) / (b - a)), gradient_color_at(stops, p, false, alpha));
        const int function = stitched_function(writer, samples);
        QPDFObjectHandle coords;
        if (!radial) {
            const double ax = from.x + (j + a) * (double{to.x} - from.x), ay = from.y + (j + a) * (double{to.y} - from.y);
            const double bx = from.x + (j + b) * (double{to.x} - from.x), by = from.y + (j + b) * (double{to.y} - from.y);
            if (!coords_finite({ax, ay, bx, by})) return Failure("PDF gradient coordinates must be finite");
            coords = reals({ax, ay, bx, by});
        } else {
            const double ta = j + a, tb = j + b;
            const double c0x = fx * (1 - ta), c0y = fy * (1 - ta), ra = std::max(r0 + dr * ta, 0.0);
            const double c1x = fx * (1 - tb), c1y = fy * (1 - tb), rb = std::max(r0 + dr * tb, 0.0);
            if (!coords_finite({c0x, c0y, ra, c1x, c1y, rb})) return Failure("PDF gradient coordinates must be finite");
            coords = reals({c0x, c0y, ra, c1x, c1y, rb});
        }
        out.push_back(shading(writer, radial, alpha, coords, function, false));
    }
    return out;
}


// The pattern-filled area as pixels through the SVG renderer, clipped to the shape: tiles as
// vector artwork need the SVG importer, which this build does not have.
Result write_pattern(PdfWriter& writer, const Shape& shape, const SvgPattern& pattern, const PageBox& page,
                     PdfContent& target) {
    if (writer.pattern_depth >= 32) return Failure("PDF pattern nesting exceeds32");
    struct Nesting {
        std::uint32_t& depth;
        explicit Nesting(std::uint32_t& d) : depth(d) { ++depth; }
        ~Nesting() { --depth; }
    } nesting(writer.pattern_depth);
    bool ok = std::isfinite(pattern.opacity);
    for (float v : pattern.transform) ok = ok && std::isfinite(v);
    if (!ok) return Failure("PDF pattern placement and opacity must be finite");
    const auto path = shape.render_path();
    if (!path) return {};
    const raster::Rect& drawn = path->bounds();
    if (drawn.is_empty()) return {};
    // Up to 4 pixels a unit, at most 16 megapixels.
    const double area = double{drawn.width()} * drawn.height();
    const double scale = std::clamp(std::sqrt(16.0e6 / std::max(area, 1e-6)), 0.05, 4.0);
    const auto side = [scale](float extent) {
        return static_cast<std::uint32_t>(std::clamp(std::ceil(extent * scale), 1.0, 16384.0));
    };
    const std::uint32_t w = side(drawn.width()), h = side(drawn.height());
    auto pixmap = raster::Pixmap::create(w, h);
    if (!pixmap) return Failure(pixmap.error());
    const Bounds gb = shape.geom.bounds();
    const auto box = raster::Rect::from_ltrb(gb.min.x, gb.min.y, std::max(gb.max.x, gb.min.x), std::max(gb.max.y, gb.min.y));
    if (!box) return {};
    SvgPattern opaque = pattern;
    opaque.opacity = 1;  // the graphics state carries the pattern's opacity
    const float sx = static_cast<float>(w) / drawn.width(), sy = static_cast<float>(h) / drawn.height();
    const raster::Transform into{sx, 0, 0, sy, -drawn.left() * sx, -drawn.top() * sy};
    svg::fill_path_with_pattern(opaque, *pixmap, *path, *box, into, 1, raster::BlendMode::SourceOver, nullptr,
                                !even_odd(shape.geom));
    // Straight alpha for the image and its soft mask.
    std::vector<std::uint8_t> rgba(pixmap->data().begin(), pixmap->data().end());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        for (int k = 0; k < 3; ++k)
            rgba[i + k] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (rgba[i + k] * 255u + a / 2) / a));
    }
    auto image = write_image(writer, rgba, w, h);
    if (!image) return Failure(image.error());
    PdfContent paint;
    write_path(paint, *path);
    paint.push(even_odd(shape.geom) ? "W*" : "W");
    paint.push("n");
    const AffineTransform placed{drawn.width() / static_cast<float>(w), 0, 0, drawn.height() / static_cast<float>(h),
                                 drawn.left(), drawn.top()};
    const auto m = image_placement(placed, w, h);
    paint.push_reals("cm", {m[0], m[1], m[2], m[3], m[4], m[5]});
    paint.resource_op("Do", "XObject", *image);
    const int form = form_xobject(writer, paint, page, true);
    const std::uint8_t alpha = alpha_byte(pattern.opacity);
    target.push("q");
    target.resource_op("gs", "ExtGState", ext_gstate(writer, alpha, alpha, BlendMode::Normal));
    target.resource_op("Do", "XObject", form);
    target.push("Q");
    writer.add_note("PDF pattern on object " + std::to_string(shape.id) + ": written as pixels");
    return {};
}

}  // namespace

void write_path(PdfContent& content, const raster::Path& path) {
    const auto points = path.points();
    std::size_t i = 0;
    raster::Point current{0, 0};
    for (const raster::PathVerb verb : path.verbs()) {
        switch (verb) {
            case raster::PathVerb::Move:
                current = points[i++];
                content.push_reals("m", {current.x, current.y});
                break;
            case raster::PathVerb::Line:
                current = points[i++];
                content.push_reals("l", {current.x, current.y});
                break;
            case raster::PathVerb::Quad: {
                const raster::Point c = points[i], p = points[i + 1];
                i += 2;
                const float c1x = current.x + 2.0f / 3 * (c.x - current.x), c1y = current.y + 2.0f / 3 * (c.y - current.y);
                const float c2x = p.x + 2.0f / 3 * (c.x - p.x), c2y = p.y + 2.0f / 3 * (c.y - p.y);
                content.push_reals("c", {c1x, c1y, c2x, c2y, p.x, p.y});
                current = p;
                break;
            }
            case raster::PathVerb::Cubic: {
                const raster::Point a = points[i], b = points[i + 1], p = points[i + 2];
                i += 3;
                content.push_reals("c", {a.x, a.y, b.x, b.y, p.x, p.y});
                current = p;
                break;
            }
            case raster::PathVerb::Close: content.push("h"); break;
        }
    }
}

bool write_shape_path(PdfContent& content, const Shape& shape) {
    const auto path = shape.render_path();
    if (!path) return false;
    write_path(content, *path);
    return true;
}

std::vector<float> gradient_color_at(std::span<const GradientStop> stops, float t, bool right, bool alpha) {
    const auto colour = [alpha](const Rgba& c) {
        if (alpha) return std::vector<float>{c.a / 255.0f};
        return std::vector<float>{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f};
    };
    if (stops.empty()) return alpha ? std::vector<float>{1} : std::vector<float>{0, 0, 0};
    if (t < stops.front().offset || (t == stops.front().offset && !right)) return colour(stops.front().color);
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const float p = stops[i].offset;
        if (!(p > t || (p == t && !right))) continue;
        const float p0 = stops[i - 1].offset;
        if (!(p > p0)) continue;
        const float f = std::clamp((t - p0) / (p - p0), 0.0f, 1.0f);
        const auto a = colour(stops[i - 1].color), b = colour(stops[i].color);
        std::vector<float> out(a.size());
        for (std::size_t k = 0; k < a.size(); ++k) out[k] = a[k] + (b[k] - a[k]) * f;
        return out;
    }
    return colour(stops.back().color);
}

std::expected<std::vector<int>, std::string> gradient_shadings(PdfWriter& writer, const Gradient& g,
                                                               const Bounds& bounds, bool alpha) {
    if (g.kind != GradientKind::Linear && g.kind != GradientKind::Radial)
        return Failure("Unsupported PDF gradient reached vector writer");
    if (g.spread != Spread::Pad) return periodic_shadings(writer, g, bounds, alpha);
    const bool radial = g.kind == GradientKind::Radial;
    QPDFObjectHandle coords;
    if (!radial) {
        const Box box = box_of(bounds);
        const Pt a = box.map(g.from), b = box.map(g.to);
        if (!coords_finite({a.x, a.y, b.x, b.y})) return Failure("PDF gradient coordinates must be finite");
        coords = reals({a.x, a.y, b.x, b.y});
    } else {
        const double r = std::max(g.inner_radius, 0.0f);
        if (!coords_finite({g.focal[0], g.focal[1], r})) return Failure("PDF gradient coordinates must be finite");
        coords = reals({g.focal[0], g.focal[1], r, 0, 0, 1});
    }
    std::vector<GradientStop> stops = g.stops;
    if (!stops.empty() && stops.front().offset > 0) stops.insert(stops.begin(), GradientStop{0, stops.front().color});
    if (!stops.empty() && stops.back().offset < 1) stops.push_back(GradientStop{1, stops.back().color});
    std::vector<std::pair<float, std::vector<float>>> samples;
    for (const auto& s : stops) {
        const Rgba& c = s.color;
        samples.emplace_back(s.offset, alpha ? std::vector<float>{c.a / 255.0f}
                                             : std::vector<float>{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f});
    }
    const int function = stitched_function(writer, samples);
    return std::vector<int>{shading(writer, radial, alpha, coords, function, true)};
}

Result write_paint(PdfWriter& writer, const Shape& shape, PaintMode mode, const PageBox& page, PdfContent& target) {
    std::optional<Rgba> solid;
    std::optional<Gradient> gradient;
    if (mode == PaintMode::Fill) {
        const Fill& fill = shape.style.fill;
        if (const auto* c = std::get_if<Rgba>(&fill.v)) solid = *c;
        else if (const auto* p = std::get_if<SvgPattern>(&fill.v)) return write_pattern(writer, shape, *p, page, target);
        else gradient = document::fill_to_gradient(fill);
    } else if (shape.style.stroke) {
        if (shape.style.stroke->gradient) gradient = shape.style.stroke->gradient->clone();
        else solid = shape.style.stroke->color;
    }
    if (!solid && !gradient) return {};

    PdfContent paint;
    const std::uint8_t alpha = solid ? solid->a : 255;
    paint.resource_op("gs", "ExtGState", ext_gstate(writer, alpha, alpha, BlendMode::Normal));
    if (mode == PaintMode::Stroke) {
        const Stroke& s = *shape.style.stroke;
        paint.push_reals("w", {s.width});
        paint.push_reals("J", {static_cast<float>(s.cap)});
        paint.push_reals("j", {static_cast<float>(s.join)});
        QPDFObjectHandle dash = QPDFObjectHandle::newArray();
        if (s.dash) {
            dash.appendItem(real((*s.dash)[0]));
            dash.appendItem(real((*s.dash)[1]));
        }
        paint.push("d", {dash, real(s.dash_offset)});
    }

    if (solid) {
        const auto path = shape.render_path();
        if (!path) return {};
        paint.push_reals(mode == PaintMode::Fill ? "rg" : "RG", {solid->r / 255.0f, solid->g / 255.0f, solid->b / 255.0f});
        write_path(paint, *path);
        paint.push(mode == PaintMode::Stroke ? "S" : (even_odd(shape.geom) ? "f*" : "f"));
        target.merge(paint);
        return {};
    }

    Gradient& g = *gradient;
    if (g.kind != GradientKind::Linear && g.kind != GradientKind::Radial)
        return Failure("Unsupported PDF gradient reached vector writer");
    if (!gradient_finite(g)) return Failure("PDF gradient fields must be finite");
    gradient::normalize_stops(g);
    const auto path = shape.render_path();
    if (mode == PaintMode::Fill) {
        if (!path) return {};
        write_path(paint, *path);
        paint.push(even_odd(shape.geom) ? "W*" : "W");
        paint.push("n");
    } else {
        if (!shape.style.stroke) return Failure("PDF stroke missing");
        if (!path) return {};
        const Stroke& s = *shape.style.stroke;
        raster::Stroke stroke;
        stroke.width = s.width;
        stroke.miter_limit = 4;
        stroke.cap = static_cast<raster::LineCap>(s.cap);
        stroke.join = static_cast<raster::LineJoin>(s.join);
        if (s.dash) stroke.dash = raster::StrokeDash::create({(*s.dash)[0], (*s.dash)[1]}, s.dash_offset);
        auto outline = composite::vector::stroke_outline(*path, stroke, 1);
        if (!outline) return Failure(outline.error());
        if (!*outline) return {};
        write_path(paint, **outline);
        paint.push("W");
        paint.push("n");
    }
    const Bounds bounds = shape.geom.bounds();
    std::optional<RadialFrame> frame;
    if (g.kind == GradientKind::Radial) {
        auto f = radial_frame(g, bounds);
        if (!f) return Failure(f.error());
        frame = *f;
    }
    const auto place = [&](PdfContent& c) {
        push_rotation(c, shape);
        if (frame) c.push_reals("cm", {frame->ax, frame->ay, frame->bx, frame->by, frame->cx, frame->cy});
    };
    place(paint);
    auto shadings = gradient_shadings(writer, g, bounds, false);
    if (!shadings) return Failure(shadings.error());
    for (int s : *shadings) paint.resource_op("sh", "Shading", s);
    int form = form_xobject(writer, paint, page, true);
    const bool translucent =
        std::any_of(g.stops.begin(), g.stops.end(), [](const GradientStop& s) { return s.color.a != 255; });
    if (translucent) {
        PdfContent mask;
        place(mask);
        auto alphas = gradient_shadings(writer, g, bounds, true);
        if (!alphas) return Failure(alphas.error());
        for (int s : *alphas) mask.resource_op("sh", "Shading", s);
        const int mask_form = form_xobject(writer, mask, page, true);
        form = soft_mask_form(writer, form, mask_form, true, page);
    }
    target.resource_op("Do", "XObject", form);
    return {};
}

}  // namespace tsr::pdf::export_
