// The render path a shape keeps for every frame: built here because the rasteriser's path type
// belongs to the compositor's side, held on the shape in its interior cache.
#include <algorithm>
#include <array>

#include "compositor/shapes.h"
#include "document/shape.h"
#include "geom/geom.h"
#include "raster/path.h"

namespace tsr {

namespace {

// What the path was built from, so that a changed shape never gets a stale path.
struct RenderPathEntry {
    Geom geom;
    std::array<float, 4> corners{};
    std::uint64_t segments = 0;
    float rotation = 0;
    std::shared_ptr<const raster::Path> path;
};

// Per-corner radii of a rectangle: the shape's own corners when one is set, else the
// rectangle's radius on all four.
std::array<float, 4> corner_radii(const Shape& shape) {
    if (std::any_of(shape.corners.begin(), shape.corners.end(), [](float c) { return c > 0.05f; }))
        return shape.corners;
    if (const auto* r = std::get_if<geom::Rect>(&shape.geom.kind)) return {r->radius, r->radius, r->radius, r->radius};
    return {};
}

std::shared_ptr<const raster::Path> build_render_path(const Shape& shape) {
    Geom outline = shape.geom.to_path();
    if (std::holds_alternative<geom::Rect>(shape.geom.kind)) {
        if (auto* p = std::get_if<geom::Path>(&outline.kind)) {
            const auto radii = corner_radii(shape);
            for (std::size_t i = 0; i < p->anchors.size() && i < radii.size(); ++i) p->anchors[i].radius = radii[i];
        }
    }
    const raster::Transform rot = compositor::shape_own_rotation(shape);
    raster::PathBuilder b;
    bool any = false;
    for (const auto& contour : outline.subpaths()) {
        const auto segments = geom::apply_corner_radii(contour.anchors, contour.closed);
        if (segments.empty()) continue;
        const raster::Point start = rot.map({segments.front().p0.x, segments.front().p0.y});
        b.move_to(start.x, start.y);
        for (const auto& s : segments) {
            const raster::Point c1 = rot.map({s.c1.x, s.c1.y}), c2 = rot.map({s.c2.x, s.c2.y});
            const raster::Point p3 = rot.map({s.p3.x, s.p3.y});
            b.cubic_to(c1.x, c1.y, c2.x, c2.y, p3.x, p3.y);
        }
        if (contour.closed) b.close();
        any = true;
    }
    if (!any) return nullptr;
    auto path = std::move(b).finish();
    if (!path) return nullptr;
    return std::make_shared<const raster::Path>(std::move(*path));
}

}  // namespace

std::shared_ptr<const raster::Path> Shape::render_path(std::uint64_t segments) const {
    if (const auto entry = render_cache.get<RenderPathEntry>()) {
        // Exact float comparison: a NaN never matches, so such a shape is rebuilt each time.
        if (entry->segments == segments && entry->rotation == rotation && entry->corners == corners &&
            entry->geom == geom) {
            return entry->path;
        }
    }
    // Glyph outlines are not available to the compositor: text has no path and nothing is kept.
    if (std::holds_alternative<geom::Text>(geom.kind)) return nullptr;
    auto path = build_render_path(*this);
    render_cache.set(std::make_shared<const RenderPathEntry>(RenderPathEntry{geom, corners, segments, rotation, path}));
    return path;
}

}  // namespace tsr
