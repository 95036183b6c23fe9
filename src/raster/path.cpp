#include "raster/path.h"

#include <algorithm>
#include <cmath>

namespace tsr::raster {
namespace {

// Control distance of a quarter circle drawn as one cubic.
constexpr float kQuarterArc = 0.5522847498f;

std::optional<Rect> bounds_of(std::span<const Point> points) {
    if (points.empty()) return std::nullopt;
    float l = points[0].x, t = points[0].y, r = l, b = t;
    for (const Point& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
        l = std::min(l, p.x);
        t = std::min(t, p.y);
        r = std::max(r, p.x);
        b = std::max(b, p.y);
    }
    return Rect::from_ltrb(l, t, r, b);
}

}  // namespace

void PathBuilder::move_to(float x, float y) {
    if (!verbs_.empty() && verbs_.back() == PathVerb::Move) {
        points_.back() = {x, y};
    } else {
        verbs_.push_back(PathVerb::Move);
        points_.push_back({x, y});
    }
    start_ = {x, y};
    open_ = true;
}

void PathBuilder::ensure_start() {
    if (!open_) {
        verbs_.push_back(PathVerb::Move);
        points_.push_back(start_);
        open_ = true;
    }
}

void PathBuilder::line_to(float x, float y) {
    ensure_start();
    verbs_.push_back(PathVerb::Line);
    points_.push_back({x, y});
}

void PathBuilder::quad_to(float x1, float y1, float x, float y) {
    ensure_start();
    verbs_.push_back(PathVerb::Quad);
    points_.push_back({x1, y1});
    points_.push_back({x, y});
}

void PathBuilder::cubic_to(float x1, float y1, float x2, float y2, float x, float y) {
    ensure_start();
    verbs_.push_back(PathVerb::Cubic);
    points_.push_back({x1, y1});
    points_.push_back({x2, y2});
    points_.push_back({x, y});
}

void PathBuilder::close() {
    if (open_ && !verbs_.empty() && verbs_.back() != PathVerb::Move) {
        verbs_.push_back(PathVerb::Close);
    }
    open_ = false;
}

void PathBuilder::push_rect(const Rect& rect) {
    move_to(rect.left(), rect.top());
    line_to(rect.right(), rect.top());
    line_to(rect.right(), rect.bottom());
    line_to(rect.left(), rect.bottom());
    close();
}

void PathBuilder::push_oval(const Rect& rect) {
    const float cx = (rect.left() + rect.right()) * 0.5f;
    const float cy = (rect.top() + rect.bottom()) * 0.5f;
    const float rx = rect.width() * 0.5f;
    const float ry = rect.height() * 0.5f;
    const float ox = rx * kQuarterArc;
    const float oy = ry * kQuarterArc;
    move_to(cx + rx, cy);
    cubic_to(cx + rx, cy + oy, cx + ox, cy + ry, cx, cy + ry);
    cubic_to(cx - ox, cy + ry, cx - rx, cy + oy, cx - rx, cy);
    cubic_to(cx - rx, cy - oy, cx - ox, cy - ry, cx, cy - ry);
    cubic_to(cx + ox, cy - ry, cx + rx, cy - oy, cx + rx, cy);
    close();
}

void PathBuilder::push_circle(float cx, float cy, float radius) {
    if (auto rect = Rect::from_ltrb(cx - radius, cy - radius, cx + radius, cy + radius)) {
        push_oval(*rect);
    }
}

std::optional<Path> PathBuilder::finish() && {
    while (!verbs_.empty() && verbs_.back() == PathVerb::Move) {
        verbs_.pop_back();
        points_.pop_back();
    }
    if (verbs_.size() < 2) return std::nullopt;
    auto bounds = bounds_of(points_);
    if (!bounds) return std::nullopt;
    return Path(std::move(verbs_), std::move(points_), *bounds);
}

std::optional<StrokeDash> StrokeDash::create(std::vector<float> intervals, float offset) {
    if (intervals.empty() || !std::isfinite(offset)) return std::nullopt;
    double sum = 0;
    for (float v : intervals) {
        if (!std::isfinite(v) || v < 0) return std::nullopt;
        sum += v;
    }
    if (!(sum > 0) || !std::isfinite(sum)) return std::nullopt;
    if (intervals.size() % 2 == 1) {
        const std::size_t n = intervals.size();
        for (std::size_t i = 0; i < n; ++i) intervals.push_back(intervals[i]);
    }
    return StrokeDash(std::move(intervals), offset);
}

}  // namespace tsr::raster
