#pragma once
// Glyph outline segments as the font reader delivers them, and their flattening into
// polylines.
#include <array>
#include <vector>

#include "geom/primitives.h"

namespace tsr {

enum class PathSegmentKind : unsigned char { Line, Quad, Cubic };

// `pts[0]` is the start point (`from`); a line uses two points (start, end), a quadratic
// three (start, control, end), a cubic all four (start, two controls, end).
struct PathSegment {
    PathSegmentKind kind = PathSegmentKind::Line;
    std::array<Pt, 4> pts{};

    static PathSegment line(Pt from, Pt to) { return {PathSegmentKind::Line, {from, to, {}, {}}}; }
    static PathSegment quad(Pt from, Pt c, Pt to) { return {PathSegmentKind::Quad, {from, c, to, {}}}; }
    static PathSegment cubic(Pt from, Pt c1, Pt c2, Pt to) { return {PathSegmentKind::Cubic, {from, c1, c2, to}}; }

    Pt from() const { return pts[0]; }
    Pt end_point() const { return pts[kind == PathSegmentKind::Line ? 1 : kind == PathSegmentKind::Quad ? 2 : 3]; }
    friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

namespace text {

// One polyline per contour (a new contour where a segment starts more than 0.001 away from
// the last end point); contours of fewer than three points are dropped.
std::vector<std::vector<Pt>> flatten_path_segments(const std::vector<PathSegment>& segments, float tolerance);

// Appends the points of the cubic after p0: halves it until both control points lie within
// `tolerance` of the chord, at most ten levels deep.
void flatten_cubic(Pt p0, Pt p1, Pt p2, Pt p3, int depth, float tolerance, std::vector<Pt>& out);

// Every point (x, y) becomes (x·s, −y·s): font units to a size, with y turned down.
std::vector<PathSegment> scale_outline_segments(const std::vector<PathSegment>& segments, float s);

}  // namespace text
}  // namespace tsr
