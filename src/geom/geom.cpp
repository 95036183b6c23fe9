#include "geom/geom.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <type_traits>

#include "geom/float_ops.h"
#include "geom/text_bounds.h"

namespace tsr {

using namespace geom::detail;
using geom::Polyline;

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

void add_nodes(BoundsAccumulator& acc, std::span<const Anchor> anchors) {
    for (const Anchor& a : anchors) {
        acc.add(a.pt);
        acc.add(add(a.pt, a.h_in));
        acc.add(add(a.pt, a.h_out));
    }
}

// A NaN radius counts as asked for.
bool has_radius(std::span<const Anchor> anchors) {
    for (const Anchor& a : anchors)
        if (!(a.radius == 0)) return true;
    return false;
}

// Points on an ellipse-like ring: k points, angle 2π·i/k + phase, radii alternating when `odd` differs.
Polyline ring(Pt center, std::uint64_t k, float phase, Pt even, Pt odd) {
    Polyline out;
    out.reserve(k);
    for (std::uint64_t i = 0; i < k; ++i) {
        const float theta = kTau * static_cast<float>(i) / static_cast<float>(k) + phase;
        const Pt r = i % 2 == 0 ? even : odd;
        out.push_back({center.x + r.x * std::cos(theta), center.y + r.y * std::sin(theta)});
    }
    return out;
}

// A list of one polyline, moved in (a braced list would copy it).
std::vector<Polyline> just(Polyline line) {
    std::vector<Polyline> out;
    out.push_back(std::move(line));
    return out;
}

void write_float(std::ostream& os, float v) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    os.write(buf, res.ptr - buf);
}

// Squared distance from p to the segment a–b.
float segment_distance_sq(Pt p, Pt a, Pt b) {
    const Pt ab = sub(b, a);
    const float len2 = length_sq(ab);
    float t = 0;
    if (!(len2 < 0.000000001f)) {
        const Pt ap = sub(p, a);
        t = (ap.x * ab.x + ap.y * ab.y) / len2;
        if (t < 0) t = 0;
        if (t > 1) t = 1;
    }
    const Pt q{a.x + t * ab.x, a.y + t * ab.y};
    return length_sq(sub(p, q));
}

void nearest_edge(float& best_sq, Pt p, const Polyline& line, bool closed) {
    if (line.size() < 2) return;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const float d = segment_distance_sq(p, line[i], line[i + 1]);
        if (d < best_sq) best_sq = d;
    }
    if (closed) {
        const float d = segment_distance_sq(p, line.back(), line.front());
        if (d < best_sq) best_sq = d;
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Pt& p) {
    os << "Pt { x: ";
    write_float(os, p.x);
    os << ", y: ";
    write_float(os, p.y);
    return os << " }";
}

std::ostream& operator<<(std::ostream& os, const Bounds& b) {
    return os << "Bounds { min: " << b.min << ", max: " << b.max << " }";
}

namespace geom {

Polyline flatten_contour(std::span<const Anchor> anchors, bool closed) {
    const std::vector<CubicSegment> segs = apply_corner_radii(anchors, closed);
    Polyline out;
    if (segs.empty()) {
        out.reserve(anchors.size());
        for (const Anchor& a : anchors) out.push_back(a.pt);
        return out;
    }
    const auto straight = [](const CubicSegment& s) {
        return length_sq(sub(s.c1, s.p0)) < 0.01f && length_sq(sub(s.c2, s.p3)) < 0.01f;
    };
    std::size_t count = 1;
    for (const CubicSegment& s : segs) count += straight(s) ? 1 : 16;
    out.reserve(count);
    out.push_back(segs.front().p0);
    for (const CubicSegment& s : segs) {
        if (!straight(s)) {
            for (int j = 1; j < 16; ++j) {
                const float t = static_cast<float>(j) / 16.0f;
                const float mt = 1.0f - t;
                const float w0 = mt * mt * mt;
                const float w1 = 3.0f * (mt * mt) * t;
                const float w2 = 3.0f * mt * (t * t);
                const float w3 = t * t * t;
                out.push_back({w0 * s.p0.x + w1 * s.c1.x + w2 * s.c2.x + w3 * s.p3.x,
                               w0 * s.p0.y + w1 * s.c1.y + w2 * s.c2.y + w3 * s.p3.y});
            }
        }
        out.push_back(s.p3);  // B(1) is the end point itself
    }
    return out;
}

Polyline rounded_rect_polyline(std::array<float, 4> radii, Pt origin, Pt size) {
    const Pt far = add(origin, size);
    const Pt lo{lesser(origin.x, far.x), lesser(origin.y, far.y)};
    const Pt hi{greater(origin.x, far.x), greater(origin.y, far.y)};
    const float w = greater(hi.x - lo.x, 0);
    const float h = greater(hi.y - lo.y, 0);
    bool any_round = false;
    for (float& r : radii) {
        r = lesser(lesser(greater(r, 0), w / 2.0f), h / 2.0f);
        if (r >= 0.5f) any_round = true;
    }
    if (!any_round) return {{lo.x, lo.y}, {hi.x, lo.y}, {hi.x, hi.y}, {lo.x, hi.y}};

    struct CornerWalk {
        float r;
        Pt center;
        float a0;
    };
    const float tl = radii[0], tr = radii[1], br = radii[2], bl = radii[3];
    const CornerWalk walk[4] = {
        {tr, {hi.x - tr, lo.y + tr}, 3.0f * kPi / 2.0f},
        {br, {hi.x - br, hi.y - br}, 0.0f},
        {bl, {lo.x + bl, hi.y - bl}, kPi / 2.0f},
        {tl, {lo.x + tl, lo.y + tl}, kPi},
    };
    Polyline out;
    out.reserve(28);
    for (const CornerWalk& c : walk) {
        if (!(c.r >= 0.5f)) {
            out.push_back(c.center);
            continue;
        }
        for (int k = 0; k <= 6; ++k) {
            const float a = c.a0 + static_cast<float>(k) * kPi / 12.0f;
            out.push_back({c.center.x + c.r * std::cos(a), c.center.y + c.r * std::sin(a)});
        }
    }
    return out;
}

}  // namespace geom

Bounds Geom::bounds() const {
    return std::visit(Overloaded{
                          [](const geom::Rect& r) {
                              BoundsAccumulator acc;
                              acc.add(r.origin);
                              acc.add(add(r.origin, r.size));
                              return acc.result();
                          },
                          [](const geom::Ellipse& e) {
                              const Pt r{std::fabs(e.radii.x), std::fabs(e.radii.y)};
                              return Bounds{sub(e.center, r), add(e.center, r)};
                          },
                          [](const geom::Line& l) {
                              BoundsAccumulator acc;
                              acc.add(l.a);
                              acc.add(l.b);
                              return acc.result();
                          },
                          [this](const geom::Path& p) {
                              BoundsAccumulator acc;
                              if (has_radius(p.anchors))
                                  for (const Polyline& line : flatten(32))
                                      for (Pt q : line) acc.add(q);
                              add_nodes(acc, p.anchors);
                              return acc.result();
                          },
                          [this](const geom::Paths& p) {
                              bool rounded = false;
                              for (const PathContour& c : p.paths) rounded = rounded || has_radius(c.anchors);
                              BoundsAccumulator acc;
                              if (rounded)
                                  for (const Polyline& line : flatten(32))
                                      for (Pt q : line) acc.add(q);
                              for (const PathContour& c : p.paths) add_nodes(acc, c.anchors);
                              return acc.result();
                          },
                          [](const geom::Text& t) { return geom::detail::text_bounds(*t.run); },
                          [this](const auto&) {
                              BoundsAccumulator acc;
                              for (const Polyline& line : flatten(32))
                                  for (Pt q : line) acc.add(q);
                              return acc.result();
                          },
                      },
                      kind);
}

std::vector<Polyline> Geom::flatten(std::uint32_t n) const {
    return std::visit(
        Overloaded{
            [](const geom::Rect& r) -> std::vector<Polyline> {
                return just(geom::rounded_rect_polyline({r.radius, r.radius, r.radius, r.radius}, r.origin, r.size));
            },
            [n](const geom::Ellipse& e) -> std::vector<Polyline> {
                return just(ring(e.center, std::max<std::uint32_t>(n, 3), 0.0f, e.radii, e.radii));
            },
            [](const geom::Polygon& p) -> std::vector<Polyline> {
                return just(ring(p.center, std::max<std::uint32_t>(p.sides, 3), -kPi / 2.0f, p.radii, p.radii));
            },
            [](const geom::Star& s) -> std::vector<Polyline> {
                const std::uint64_t k = 2 * static_cast<std::uint64_t>(std::max<std::uint32_t>(s.points, 3));
                return just(ring(s.center, k, -kPi / 2.0f, s.outer, {s.outer.x * s.inner, s.outer.y * s.inner}));
            },
            [](const geom::Line& l) -> std::vector<Polyline> {
                return {{l.a, l.b}};
            },
            [](const geom::Path& p) -> std::vector<Polyline> {
                Polyline line = geom::flatten_contour(p.anchors, p.closed);
                if (line.size() < 2) return {};
                return just(std::move(line));
            },
            [](const geom::Paths& p) -> std::vector<Polyline> {
                std::vector<Polyline> out;
                for (const PathContour& c : p.paths) {
                    Polyline line = geom::flatten_contour(c.anchors, c.closed);
                    if (line.size() >= 2) out.push_back(std::move(line));
                }
                return out;
            },
            [](const geom::Text& t) -> std::vector<Polyline> { return t.run->outline_cache; },
            [](const geom::Poly& p) -> std::vector<Polyline> { return p.contours; },
        },
        kind);
}

Geom Geom::to_path() const {
    const auto closed_path_of = [](Polyline pts) {
        geom::Path path{{}, true};
        path.anchors.reserve(pts.size());
        for (Pt p : pts) path.anchors.push_back({p, {}, {}, 0});
        return Geom{std::move(path)};
    };
    if (const auto* r = std::get_if<geom::Rect>(&kind)) {
        const float radius = r->radius >= 0.5f ? r->radius : 0.0f;
        const Pt o = r->origin;
        const Pt s = r->size;
        geom::Path path{{{o, {}, {}, radius},
                         {{o.x + s.x, o.y}, {}, {}, radius},
                         {add(o, s), {}, {}, radius},
                         {{o.x, o.y + s.y}, {}, {}, radius}},
                        true};
        return Geom{std::move(path)};
    }
    if (const auto* e = std::get_if<geom::Ellipse>(&kind)) {
        constexpr float k = 0.5522848f;
        const Pt c = e->center;
        const float rx = e->radii.x;
        const float ry = e->radii.y;
        geom::Path path{{{{c.x + rx, c.y}, {0, -(k * ry)}, {0, k * ry}, 0},
                         {{c.x, c.y + ry}, {k * rx, 0}, {-(k * rx), 0}, 0},
                         {{c.x - rx, c.y}, {0, k * ry}, {0, -(k * ry)}, 0},
                         {{c.x, c.y - ry}, {-(k * rx), 0}, {k * rx, 0}, 0}},
                        true};
        return Geom{std::move(path)};
    }
    if (const auto* l = std::get_if<geom::Line>(&kind)) {
        return Geom{geom::Path{{{l->a, {}, {}, 0}, {l->b, {}, {}, 0}}, false}};
    }
    if (std::holds_alternative<geom::Path>(kind) || std::holds_alternative<geom::Paths>(kind)) return *this;
    if (const auto* p = std::get_if<geom::Poly>(&kind); p && p->contours.size() > 1) {
        geom::Paths out{{}, p->winding};
        out.paths.reserve(p->contours.size());
        for (const Polyline& contour : p->contours) {
            std::size_t keep = contour.size();
            if (keep >= 2 && contour.back() == contour.front()) --keep;
            PathContour pc{{}, true};
            pc.anchors.reserve(keep);
            for (std::size_t i = 0; i < keep; ++i) pc.anchors.push_back({contour[i], {}, {}, 0});
            out.paths.push_back(std::move(pc));
        }
        return Geom{std::move(out)};
    }
    std::vector<Polyline> lines = flatten(24);
    if (lines.empty()) return Geom{geom::Path{{}, true}};
    Polyline first = std::move(lines.front());
    if (first.size() > 1 && length(sub(first.back(), first.front())) < 0.5f) first.pop_back();
    return closed_path_of(std::move(first));
}

std::vector<geom::ContourView> Geom::subpaths() const {
    std::vector<geom::ContourView> out;
    if (const auto* p = std::get_if<geom::Path>(&kind)) {
        out.push_back({p->anchors, p->closed});
    } else if (const auto* ps = std::get_if<geom::Paths>(&kind)) {
        out.reserve(ps->paths.size());
        for (const PathContour& c : ps->paths) out.push_back({c.anchors, c.closed});
    }
    return out;
}

float Geom::distance_to_outline(Pt p) const {
    // Squared distances are compared; the square root is monotonic, so the result is the same.
    float best_sq = std::numeric_limits<float>::infinity();
    if (const auto* ps = std::get_if<geom::Paths>(&kind)) {
        for (const PathContour& c : ps->paths)
            nearest_edge(best_sq, p, geom::flatten_contour(c.anchors, c.closed), c.closed);
    } else {
        bool closed = true;
        if (std::holds_alternative<geom::Line>(kind)) closed = false;
        if (const auto* path = std::get_if<geom::Path>(&kind)) closed = path->closed;
        for (const Polyline& line : flatten(64)) nearest_edge(best_sq, p, line, closed);
    }
    return std::sqrt(best_sq);
}

void Geom::translate(float dx, float dy) {
    auto move = [&](Pt& p) { p = {p.x + dx, p.y + dy}; };
    std::visit(
        [&](auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, geom::Rect>) {
                move(k.origin);
            } else if constexpr (std::is_same_v<K, geom::Ellipse> || std::is_same_v<K, geom::Polygon> ||
                                 std::is_same_v<K, geom::Star>) {
                move(k.center);
            } else if constexpr (std::is_same_v<K, geom::Line>) {
                move(k.a);
                move(k.b);
            } else if constexpr (std::is_same_v<K, geom::Path>) {
                for (Anchor& a : k.anchors) move(a.pt);
            } else if constexpr (std::is_same_v<K, geom::Paths>) {
                for (PathContour& c : k.paths)
                    for (Anchor& a : c.anchors) move(a.pt);
            } else if constexpr (std::is_same_v<K, geom::Poly>) {
                for (auto& contour : k.contours)
                    for (Pt& p : contour) move(p);
            } else if constexpr (std::is_same_v<K, geom::Text>) {
                TypeRun& run = *k.run;
                if (run.transform) {
                    run.apply_transform(AffineTransform{1, 0, 0, 1, dx, dy});
                    return;
                }
                move(run.origin);
                if (run.frame && run.frame->contour)
                    for (auto& line : *run.frame->contour)
                        for (Pt& p : line) move(p);
                // The cached outlines move along; laid-out glyphs are laid out again where the text now stands.
                for (auto& line : run.outline_cache)
                    for (Pt& p : line) move(p);
                run.svg_layout.reset();
                run.placed_glyphs.reset();
            }
        },
        kind);
}

}  // namespace tsr
