#include <algorithm>
#include <cmath>

#include "geom/float_ops.h"
#include "geom/geom.h"

namespace tsr {

using namespace geom::detail;

namespace geom {

std::optional<Corner> corner_geometry(std::span<const Anchor> anchors, std::size_t index, bool closed) {
    const std::size_t n = anchors.size();
    if (index >= n) return std::nullopt;
    const Anchor& p = anchors[index];
    if (!(p.radius > 0)) return std::nullopt;
    if (!closed && (index == 0 || index == n - 1)) return std::nullopt;
    const Anchor& prev = anchors[(index + n - 1) % n];
    const Anchor& next = anchors[(index + 1) % n];

    const Pt d_in = length_sq(p.h_in) > 0.01f ? unit(p.h_in) : unit(sub(prev.pt, p.pt));
    const Pt d_out = length_sq(p.h_out) > 0.01f ? unit(p.h_out) : unit(sub(next.pt, p.pt));
    const float angle = std::acos(std::clamp(d_in.x * d_out.x + d_in.y * d_out.y, -1.0f, 1.0f));
    if (angle < 0.001f || angle > 3.1405928f) return std::nullopt;

    const float half_tan = std::tan(angle / 2.0f);
    const float t =
        lesser(lesser(p.radius / half_tan, 0.45f * length(sub(prev.pt, p.pt))), 0.45f * length(sub(next.pt, p.pt)));
    Corner c;
    c.start = {p.pt.x + t * d_in.x, p.pt.y + t * d_in.y};
    c.end = {p.pt.x + t * d_out.x, p.pt.y + t * d_out.y};
    c.handle = 4.0f / 3.0f * std::tan((kPi - angle) / 4.0f) * (t * half_tan);
    return c;
}

std::vector<CubicSegment> apply_corner_radii(std::span<const Anchor> anchors, bool closed) {
    const std::size_t n = anchors.size();
    if (n < 2) return {};
    std::vector<std::optional<Corner>> corners(n);
    std::size_t arcs = 0;
    for (std::size_t i = 0; i < n; ++i) {
        corners[i] = corner_geometry(anchors, i, closed);
        if (corners[i]) ++arcs;
    }
    const std::size_t edges = closed ? n : n - 1;
    std::vector<CubicSegment> out;
    out.reserve(edges + arcs);
    const auto toward = [](Pt from, Pt to, float handle) {
        const Pt u = unit(sub(to, from));
        return Pt{from.x + handle * u.x, from.y + handle * u.y};
    };
    for (std::size_t i = 0; i < edges; ++i) {
        const std::size_t j = (i + 1) % n;
        const std::optional<Corner>& ci = corners[i];
        const std::optional<Corner>& cj = corners[j];
        CubicSegment edge;
        edge.p0 = ci ? ci->end : anchors[i].pt;
        edge.p3 = cj ? cj->start : anchors[j].pt;
        edge.c1 = ci ? edge.p0 : add(edge.p0, anchors[i].h_out);
        edge.c2 = cj ? edge.p3 : add(edge.p3, anchors[j].h_in);
        out.push_back(edge);
        if (cj) {
            const Pt node = anchors[j].pt;
            out.push_back({cj->start, toward(cj->start, node, cj->handle), toward(cj->end, node, cj->handle), cj->end});
        }
    }
    return out;
}

}  // namespace geom

std::optional<Geom> Geom::from_path_segments(std::span<const geom::PathSegment> segments, bool winding) {
    std::vector<PathContour> contours;
    PathContour current;
    const auto finish = [&] {
        if (!current.anchors.empty()) contours.push_back(std::move(current));
        current = {};
    };
    for (const geom::PathSegment& seg : segments) {
        if (const auto* m = std::get_if<geom::MoveTo>(&seg)) {
            finish();
            current.anchors.push_back({m->p, {}, {}, 0});
        } else if (const auto* l = std::get_if<geom::LineTo>(&seg)) {
            current.anchors.push_back({l->p, {}, {}, 0});
        } else if (const auto* q = std::get_if<geom::QuadTo>(&seg)) {
            if (current.anchors.empty()) return std::nullopt;
            Anchor& last = current.anchors.back();
            last.h_out = {(q->c.x - last.pt.x) * 2.0f / 3.0f, (q->c.y - last.pt.y) * 2.0f / 3.0f};
            current.anchors.push_back(
                {q->p, {(q->c.x - q->p.x) * 2.0f / 3.0f, (q->c.y - q->p.y) * 2.0f / 3.0f}, {}, 0});
        } else if (const auto* c = std::get_if<geom::CubicTo>(&seg)) {
            if (current.anchors.empty()) return std::nullopt;
            Anchor& last = current.anchors.back();
            last.h_out = sub(c->c1, last.pt);
            current.anchors.push_back({c->p, sub(c->c2, c->p), {}, 0});
        } else {
            current.closed = true;
            auto& a = current.anchors;
            // The closing curve stays; the duplicate end node goes.
            if (a.size() >= 2 && length(sub(a.back().pt, a.front().pt)) < 0.0001f) {
                a.front().h_in = a.back().h_in;
                a.pop_back();
            }
        }
    }
    finish();
    if (contours.empty()) return std::nullopt;
    if (contours.size() == 1 && !winding) {
        return Geom{geom::Path{std::move(contours.front().anchors), contours.front().closed}};
    }
    return Geom{geom::Paths{std::move(contours), winding}};
}

}  // namespace tsr
