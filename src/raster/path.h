#pragma once
// Vector paths and stroke settings of the 2D rasteriser.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raster/geometry.h"

namespace tsr::raster {

enum class PathVerb : std::uint8_t { Move, Line, Quad, Cubic, Close };

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

// An immutable path of at least one segment with finite points.
class Path {
public:
    std::span<const PathVerb> verbs() const { return verbs_; }
    std::span<const Point> points() const { return points_; }
    // Bounds of all points, control points included.
    const Rect& bounds() const { return bounds_; }

private:
    friend class PathBuilder;
    Path(std::vector<PathVerb> verbs, std::vector<Point> points, Rect bounds)
        : verbs_(std::move(verbs)), points_(std::move(points)), bounds_(bounds) {}

    std::vector<PathVerb> verbs_;
    std::vector<Point> points_;
    Rect bounds_;
};

class PathBuilder {
public:
    void move_to(float x, float y);
    // A segment without a preceding move starts at the last sub-path's start, else at (0, 0).
    void line_to(float x, float y);
    void quad_to(float x1, float y1, float x, float y);
    void cubic_to(float x1, float y1, float x2, float y2, float x, float y);
    void close();

    // Closed sub-paths, clockwise on screen.
    void push_rect(const Rect& rect);
    void push_oval(const Rect& rect);
    void push_circle(float cx, float cy, float radius);

    // None when there is no segment or a point is not finite.
    std::optional<Path> finish() &&;

private:
    void ensure_start();

    std::vector<PathVerb> verbs_;
    std::vector<Point> points_;
    Point start_;
    bool open_ = false;
};

enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

// Alternating dash and gap lengths, starting offset into the pattern.
class StrokeDash {
public:
    // None when a length is negative or not finite, the sum is not positive, or the offset is not
    // finite. An odd list is repeated once to make it even.
    static std::optional<StrokeDash> create(std::vector<float> intervals, float offset);

    std::span<const float> intervals() const { return intervals_; }
    float offset() const { return offset_; }

private:
    StrokeDash(std::vector<float> intervals, float offset)
        : intervals_(std::move(intervals)), offset_(offset) {}

    std::vector<float> intervals_;
    float offset_;
};

struct Stroke {
    // Nothing is drawn for a width that is not positive and finite.
    float width = 1;
    // Beyond it a miter join becomes a bevel.
    float miter_limit = 4;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    std::optional<StrokeDash> dash;
};

}  // namespace tsr::raster
