#include "svg/path_data.h"

#include <algorithm>
#include <cmath>

#include "document/shape.h"
#include "svg/markup.h"

namespace tsr::svg {
namespace {

float dist(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

void append_xy(std::string& out, Pt p) {
    append_fixed(out, p.x, 3);
    out += ' ';
    append_fixed(out, p.y, 3);
}

std::string trim(std::string s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string flattened_data(const Geom& g) {
    std::string out;
    for (const auto& line : g.flatten(96)) {
        if (line.size() < 2) continue;
        out += polyline_path_data(line, true);
        out += ' ';
    }
    return trim(std::move(out));
}

}  // namespace

std::string polyline_path_data(std::span<const Pt> points, bool closed) {
    if (points.size() < 2) return {};
    std::string out = "M ";
    append_xy(out, points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) {
        out += " L ";
        append_xy(out, points[i]);
    }
    if (closed) out += " Z";
    return out;
}

std::string anchor_path_data(std::span<const Anchor> anchors, bool closed) {
    const auto segments = geom::apply_corner_radii(anchors, closed);
    if (segments.empty()) return {};
    std::string out = "M ";
    append_xy(out, segments.front().p0);
    for (const auto& s : segments) {
        const float t = std::max(1.0f, 0.02f * dist(s.p3, s.p0));
        if (dist(s.c1, s.p0) < t && dist(s.c2, s.p3) < t) {
            out += " L ";
            append_xy(out, s.p3);
        } else {
            out += " C ";
            append_xy(out, s.c1);
            out += ' ';
            append_xy(out, s.c2);
            out += ' ';
            append_xy(out, s.p3);
        }
    }
    if (closed) out += " Z";
    return out;
}

std::string shape_path_data(const Shape& shape) {
    const Geom& g = shape.geom;
    if (const auto* r = std::get_if<geom::Rect>(&g.kind)) {
        std::array<float, 4> radii{r->radius, r->radius, r->radius, r->radius};
        if (std::any_of(shape.corners.begin(), shape.corners.end(), [](float c) { return c > 0.05f; }))
            radii = shape.corners;
        const auto points = geom::rounded_rect_polyline(radii, r->origin, r->size);
        return polyline_path_data(points, true);
    }
    if (std::holds_alternative<geom::Ellipse>(g.kind)) {
        const Geom p = g.to_path();
        if (const auto* path = std::get_if<geom::Path>(&p.kind)) return anchor_path_data(path->anchors, path->closed);
        return {};
    }
    if (const auto* l = std::get_if<geom::Line>(&g.kind)) {
        std::string out = "M ";
        append_xy(out, l->a);
        out += " L ";
        append_xy(out, l->b);
        return out;
    }
    if (const auto* p = std::get_if<geom::Path>(&g.kind)) return anchor_path_data(p->anchors, p->closed);
    if (const auto* ps = std::get_if<geom::Paths>(&g.kind)) {
        std::string out;
        for (std::size_t i = 0; i < ps->paths.size(); ++i) {
            if (i) out += ' ';
            out += anchor_path_data(ps->paths[i].anchors, ps->paths[i].closed);
        }
        return out;
    }
    return flattened_data(g);  // Polygon, Star, Text, Poly
}

std::optional<raster::Path> geom_render_path(const Geom& geom, Pt c, float a) {
    const auto contours = geom.subpaths();
    if (contours.empty()) return std::nullopt;
    const float ca = std::cos(a), sa = std::sin(a);
    auto rot = [&](Pt p) {
        return Pt{c.x + ca * (p.x - c.x) - sa * (p.y - c.y), c.y + sa * (p.x - c.x) + ca * (p.y - c.y)};
    };
    auto sq = [](Pt u, Pt v) { return (u.x - v.x) * (u.x - v.x) + (u.y - v.y) * (u.y - v.y); };
    raster::PathBuilder b;
    for (const auto& contour : contours) {
        const auto segments = geom::apply_corner_radii(contour.anchors, contour.closed);
        if (segments.empty()) continue;
        const Pt start = rot(segments.front().p0);
        b.move_to(start.x, start.y);
        for (const auto& s : segments) {
            const Pt p0 = rot(s.p0), c1 = rot(s.c1), c2 = rot(s.c2), p3 = rot(s.p3);
            if (sq(c1, p0) < 1e-10f && sq(c2, p3) < 1e-10f)
                b.line_to(p3.x, p3.y);
            else
                b.cubic_to(c1.x, c1.y, c2.x, c2.y, p3.x, p3.y);
        }
        if (contour.closed) b.close();
    }
    return std::move(b).finish();
}

std::vector<std::vector<Anchor>> split_contour_at(std::span<const Anchor> anchors, bool closed, std::size_t i) {
    const std::size_t n = anchors.size();
    if (n < 2 || i >= n) return {};
    if (closed) {
        std::vector<Anchor> r(anchors.begin() + i, anchors.end());
        r.insert(r.end(), anchors.begin(), anchors.begin() + i);
        return {std::move(r)};
    }
    if (i == 0 || i == n - 1) return {};
    return {std::vector<Anchor>(anchors.begin(), anchors.begin() + i + 1),
            std::vector<Anchor>(anchors.begin() + i, anchors.end())};
}

std::string path_data(const raster::Path& path) {
    std::string out;
    const auto pts = path.points();
    std::size_t k = 0;
    auto pt = [&](std::size_t count) {
        for (std::size_t j = 0; j < count; ++j) {
            if (j) out += ' ';
            append_num(out, pts[k].x);
            out += ' ';
            append_num(out, pts[k].y);
            ++k;
        }
    };
    for (auto v : path.verbs()) {
        switch (v) {
            case raster::PathVerb::Move: out += 'M'; pt(1); break;
            case raster::PathVerb::Line: out += 'L'; pt(1); break;
            case raster::PathVerb::Quad: out += 'Q'; pt(2); break;
            case raster::PathVerb::Cubic: out += 'C'; pt(3); break;
            case raster::PathVerb::Close: out += 'Z'; break;
        }
    }
    return out;
}

}  // namespace tsr::svg
