#pragma once
// The geometry of a vector object: points, boxes, path nodes and the nine geometry kinds.
// Coordinates are document units, y grows downwards, angles are radians.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "geom/box.h"
#include "geom/primitives.h"
#include "text/type_run.h"

namespace tsr {

// One path node. Handles are offsets from `pt`; (0, 0) means no handle.
struct Anchor {
    Pt pt;
    Pt h_in;
    Pt h_out;
    float radius = 0;  // corner radius asked for at this node
    friend bool operator==(const Anchor&, const Anchor&) = default;
};

struct PathContour {
    std::vector<Anchor> anchors;
    bool closed = false;
    friend bool operator==(const PathContour&, const PathContour&) = default;
};

namespace geom {
struct Rect {
    using struct_variant_tag = void;  // stored with named fields
    Pt origin;
    Pt size;
    float radius = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};
struct Ellipse {
    using struct_variant_tag = void;  // stored with named fields
    Pt center;
    Pt radii;
    friend bool operator==(const Ellipse&, const Ellipse&) = default;
};
struct Polygon {
    using struct_variant_tag = void;  // stored with named fields
    Pt center;
    Pt radii;
    std::uint32_t sides = 0;
    friend bool operator==(const Polygon&, const Polygon&) = default;
};
struct Star {
    using struct_variant_tag = void;  // stored with named fields
    Pt center;
    Pt outer;
    float inner = 0;
    std::uint32_t points = 0;
    friend bool operator==(const Star&, const Star&) = default;
};
struct Line {
    using struct_variant_tag = void;  // stored with named fields
    Pt a;
    Pt b;
    friend bool operator==(const Line&, const Line&) = default;
};
struct Path {
    using struct_variant_tag = void;  // stored with named fields
    std::vector<Anchor> anchors;
    bool closed = false;
    friend bool operator==(const Path&, const Path&) = default;
};
struct Text {
    Box<TypeRun> run;
    friend bool operator==(const Text&, const Text&) = default;
};
struct Paths {
    using struct_variant_tag = void;  // stored with named fields
    std::vector<PathContour> paths;
    bool winding = false;  // true: nonzero fill rule; false: even-odd
    friend bool operator==(const Paths&, const Paths&) = default;
};
struct Poly {
    using struct_variant_tag = void;  // stored with named fields
    std::vector<std::vector<Pt>> contours;  // each implicitly closed
    bool winding = false;
    friend bool operator==(const Poly&, const Poly&) = default;
};

// A borrowed view of one contour; valid while the geometry it came from is unchanged.
struct ContourView {
    std::span<const Anchor> anchors;
    bool closed = false;
};

// Control points are absolute here, unlike in `Anchor`.
struct CubicSegment {
    Pt p0;
    Pt c1;
    Pt c2;
    Pt p3;
    friend bool operator==(const CubicSegment&, const CubicSegment&) = default;
};

// The rounding of one node: tangent points on the incoming and outgoing edge and the
// length of the arc's two control arms.
struct Corner {
    Pt start;
    Pt end;
    float handle = 0;
    friend bool operator==(const Corner&, const Corner&) = default;
};

// Commands of a generic segment path (rasteriser paths, glyph outlines, SVG import).
struct MoveTo {
    Pt p;
};
struct LineTo {
    Pt p;
};
struct QuadTo {
    Pt c;
    Pt p;
};
struct CubicTo {
    Pt c1;
    Pt c2;
    Pt p;
};
struct Close {};
using PathSegment = std::variant<MoveTo, LineTo, QuadTo, CubicTo, Close>;

using Polyline = std::vector<Pt>;

// One contour sampled into a polyline, corners rounded; a closed contour ends on its first point.
Polyline flatten_contour(std::span<const Anchor> anchors, bool closed);
// Radii in the order top-left, top-right, bottom-right, bottom-left.
Polyline rounded_rect_polyline(std::array<float, 4> radii, Pt origin, Pt size);

// The rounding of node `index`, or nothing when that node stays sharp.
std::optional<Corner> corner_geometry(std::span<const Anchor> anchors, std::size_t index, bool closed);
// The contour as cubic segments with rounded corners; empty with fewer than two anchors.
std::vector<CubicSegment> apply_corner_radii(std::span<const Anchor> anchors, bool closed);
}  // namespace geom

// The nine kinds, in their fixed order.
using GeomKind = std::variant<geom::Rect, geom::Ellipse, geom::Polygon, geom::Star, geom::Line, geom::Path, geom::Text,
                              geom::Paths, geom::Poly>;

struct Geom {
    GeomKind kind;

    // Axis-aligned box; the zero box for a geometry without points.
    Bounds bounds() const;
    // Point polylines; `n` is the sample count of an ellipse.
    std::vector<geom::Polyline> flatten(std::uint32_t n) const;
    // Always a `Path` or a `Paths`.
    Geom to_path() const;
    // One view for a `Path`, one per contour for `Paths`, none for the other kinds.
    std::vector<geom::ContourView> subpaths() const;
    // Distance to the nearest edge of the flattened outline; infinity without an edge.
    float distance_to_outline(Pt p) const;
    // Moves every point by (dx, dy); path handles are offsets and stay. A text with its own
    // matrix takes the move into it, otherwise its origin and frame contour move.
    void translate(float dx, float dy);

    Geom clone() const { return *this; }
    static bool eq(const Geom& a, const Geom& b) { return a == b; }
    friend bool operator==(const Geom&, const Geom&) = default;

    // Nothing when the commands hold no node or a curve comes before any node.
    static std::optional<Geom> from_path_segments(std::span<const geom::PathSegment> segments, bool winding);
};

}  // namespace tsr
