#include "text/path_segments.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tsr::text {

namespace {

Pt mid(Pt a, Pt b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

// Distance of `p` from the chord segment p0 + t·b, t in 0..1.
float chord_distance(Pt p, Pt p0, Pt b, float len2) {
    float t = 0;
    if (!(len2 < 1e-9f)) t = std::clamp(((p.x - p0.x) * b.x + (p.y - p0.y) * b.y) / len2, 0.0f, 1.0f);
    const float dx = p.x - (p0.x + t * b.x);
    const float dy = p.y - (p0.y + t * b.y);
    return std::sqrt(dx * dx + dy * dy);
}

void emit(const PathSegment& s, float tolerance, std::vector<Pt>& out) {
    switch (s.kind) {
        case PathSegmentKind::Line:
            out.push_back(s.pts[1]);
            break;
        case PathSegmentKind::Quad: {
            constexpr float k = 2.0f / 3.0f;
            const Pt p = s.pts[0], q = s.pts[1], r = s.pts[2];
            const Pt c1{p.x + k * (q.x - p.x), p.y + k * (q.y - p.y)};
            const Pt c2{r.x + k * (q.x - r.x), r.y + k * (q.y - r.y)};
            flatten_cubic(p, c1, c2, r, 0, tolerance, out);
            break;
        }
        case PathSegmentKind::Cubic:
            flatten_cubic(s.pts[0], s.pts[1], s.pts[2], s.pts[3], 0, tolerance, out);
            break;
    }
}

}  // namespace

void flatten_cubic(Pt p0, Pt p1, Pt p2, Pt p3, int depth, float tolerance, std::vector<Pt>& out) {
    const Pt b{p3.x - p0.x, p3.y - p0.y};
    const float len2 = b.x * b.x + b.y * b.y;
    const float d = std::max(chord_distance(p1, p0, b, len2), chord_distance(p2, p0, b, len2));
    if (depth != 10 && d > std::max(tolerance, 1e-6f)) {
        const Pt a1 = mid(p0, p1), a2 = mid(p1, p2), a3 = mid(p2, p3);
        const Pt b1 = mid(a1, a2), b2 = mid(a2, a3);
        const Pt m = mid(b1, b2);
        flatten_cubic(p0, a1, b1, m, depth + 1, tolerance, out);
        flatten_cubic(m, b2, a3, p3, depth + 1, tolerance, out);
        return;
    }
    out.push_back(p3);
}

std::vector<std::vector<Pt>> flatten_path_segments(const std::vector<PathSegment>& segments, float tolerance) {
    std::vector<std::vector<Pt>> result;
    if (segments.empty()) return result;
    std::vector<Pt> current{segments.front().from()};
    emit(segments.front(), tolerance, current);
    Pt last = segments.front().end_point();
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const PathSegment& s = segments[i];
        const Pt from = s.from();
        if (std::abs(from.x - last.x) > 0.001f || std::abs(from.y - last.y) > 0.001f) {
            if (current.size() >= 3) result.push_back(std::move(current));
            current = {from};
        }
        emit(s, tolerance, current);
        last = s.end_point();
    }
    if (current.size() >= 3) result.push_back(std::move(current));
    return result;
}

std::vector<PathSegment> scale_outline_segments(const std::vector<PathSegment>& segments, float s) {
    std::vector<PathSegment> out = segments;
    for (PathSegment& seg : out)
        for (Pt& p : seg.pts) p = {p.x * s, -p.y * s};
    return out;
}

}  // namespace tsr::text
