#include "export/target.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>
#include <vector>

#include "compositor/effect_scale.h"
#include "compositor/shapes.h"
#include "compositor/world_transform.h"
#include "deep_color/composite/stroke_outline.h"
#include "document/descendants.h"
#include "document/object_id.h"
#include "geom/geom.h"

namespace tsr::export_ {

namespace {

using raster::Transform;

constexpr int kMaxParentSteps = 64;

struct PairHash {
    std::size_t operator()(const target::SelectionEntry& p) const noexcept {
        return std::hash<std::uint64_t>{}(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
    }
};
using PairSet = std::unordered_set<target::SelectionEntry, PairHash>;

struct Rect {
    float l, t, r, b;
    Rect grown(float m) const { return {l - m, t - m, r + m, b + m}; }
};

Pt moved(Pt p, float dx, float dy) { return {p.x + dx, p.y + dy}; }

void translate_geom(Geom& g, float dx, float dy) {
    std::visit(
        [&](auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, geom::Rect>) {
                k.origin = moved(k.origin, dx, dy);
            } else if constexpr (std::is_same_v<K, geom::Ellipse> || std::is_same_v<K, geom::Polygon> ||
                                 std::is_same_v<K, geom::Star>) {
                k.center = moved(k.center, dx, dy);
            } else if constexpr (std::is_same_v<K, geom::Line>) {
                k.a = moved(k.a, dx, dy);
                k.b = moved(k.b, dx, dy);
            } else if constexpr (std::is_same_v<K, geom::Path>) {
                for (Anchor& a : k.anchors) a.pt = moved(a.pt, dx, dy);  // handles are offsets
            } else if constexpr (std::is_same_v<K, geom::Paths>) {
                for (PathContour& c : k.paths)
                    for (Anchor& a : c.anchors) a.pt = moved(a.pt, dx, dy);
            } else if constexpr (std::is_same_v<K, geom::Poly>) {
                for (auto& contour : k.contours)
                    for (Pt& p : contour) p = moved(p, dx, dy);
            } else if constexpr (std::is_same_v<K, geom::Text>) {
                TypeRun& run = *k.run;
                run.origin = moved(run.origin, dx, dy);
                for (auto& line : run.outline_cache)
                    for (Pt& p : line) p = moved(p, dx, dy);
                run.svg_layout.reset();  // laid out again where it now stands
            }
        },
        g.kind);
}

std::optional<raster::Path> transformed(const raster::Path& path, const Transform& m) {
    raster::PathBuilder b;
    const auto pts = path.points();
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return m.map(pts[k]); };
    for (const raster::PathVerb verb : path.verbs()) {
        switch (verb) {
            case raster::PathVerb::Move: {
                const auto p = at(i++);
                b.move_to(p.x, p.y);
                break;
            }
            case raster::PathVerb::Line: {
                const auto p = at(i++);
                b.line_to(p.x, p.y);
                break;
            }
            case raster::PathVerb::Quad: {
                const auto c = at(i), p = at(i + 1);
                i += 2;
                b.quad_to(c.x, c.y, p.x, p.y);
                break;
            }
            case raster::PathVerb::Cubic: {
                const auto c1 = at(i), c2 = at(i + 1), p = at(i + 2);
                i += 3;
                b.cubic_to(c1.x, c1.y, c2.x, c2.y, p.x, p.y);
                break;
            }
            case raster::PathVerb::Close:
                b.close();
                break;
        }
    }
    return std::move(b).finish();
}

// The path that renders the shape in document units, its own rotation included.
std::optional<raster::Path> render_path(const Shape& shape) {
    auto path = compositor::shape_render_path(shape);
    if (!path || !(std::fabs(shape.rotation) > 1e-5f)) return path;
    const Bounds box = shape.geom.bounds();
    return transformed(*path, Transform::rotate_about(shape.rotation, (box.min.x + box.max.x) / 2,
                                                      (box.min.y + box.max.y) / 2));
}

bool closed_outline(const Geom& g) {
    if (const auto* p = std::get_if<geom::Path>(&g.kind)) return p->closed;
    if (const auto* ps = std::get_if<geom::Paths>(&g.kind))
        return std::any_of(ps->paths.begin(), ps->paths.end(), [](const PathContour& c) { return c.closed; });
    return !std::holds_alternative<geom::Line>(g.kind);
}

Rect rect_of(const raster::Rect& r) { return {r.left(), r.top(), r.right(), r.bottom()}; }

Rect unite(const Rect& a, const Rect& b) {
    return {std::min(a.l, b.l), std::min(a.t, b.t), std::max(a.r, b.r), std::max(a.b, b.b)};
}

Rect mapped(const Rect& r, const Transform& m) {
    if (m.is_identity()) return r;
    const raster::Point corners[4] = {m.map({r.l, r.t}), m.map({r.r, r.t}), m.map({r.r, r.b}), m.map({r.l, r.b})};
    Rect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const auto& c : corners) out = unite(out, {c.x, c.y, c.x, c.y});
    return out;
}

// The shape's own extent: fill, stroke and its own effects, in its layer's coordinates.
std::expected<Rect, std::string> shape_extent(const Shape& shape) {
    const std::optional<raster::Path> path = render_path(shape);
    Rect bounds;
    if (path) {
        bounds = rect_of(path->bounds());
    } else {
        const compositor::FloatBounds b = compositor::shape_bounds(shape);
        bounds = {b.left, b.top, b.right, b.bottom};
    }
    if (shape.style.stroke && shape.style.stroke->width > 0) {
        const Stroke& s = *shape.style.stroke;
        const bool closed = closed_outline(shape.geom);
        if (!(s.alignment == StrokeAlignment::Inside && closed)) {
            if (!path) return std::unexpected(std::string(target::kUnboundedStroke));
            raster::Stroke stroke;
            // A centred stroke of twice the width covers the outside band of the given width.
            stroke.width = s.alignment == StrokeAlignment::Outside && closed ? s.width * 2 : s.width;
            stroke.miter_limit = 4.0f;
            stroke.cap = static_cast<raster::LineCap>(s.cap);
            stroke.join = static_cast<raster::LineJoin>(s.join);
            auto outline = composite::vector::stroke_outline(*path, stroke, 1.0f);
            if (!outline || !*outline) return std::unexpected(std::string(target::kUnboundedStroke));
            bounds = unite(bounds, rect_of((*outline)->bounds()));
        }
    }
    return bounds.grown(compositor::effects_bleed_margin(shape.filters));
}

}  // namespace

std::expected<Document, std::string> validate_export_area(Document doc, float min_x, float min_y, float max_x,
                                                          float max_y) {
    const float dw = max_x - min_x, dh = max_y - min_y;
    const float w = dw > 0 ? dw : 0, h = dh > 0 ? dh : 0;
    if (!std::isfinite(min_x) || !std::isfinite(min_y) || !std::isfinite(w) || !std::isfinite(h))
        return std::unexpected(std::string(kInvalidExportArea));
    doc.width = std::max(w, 1.0f);
    doc.height = std::max(h, 1.0f);
    doc.active_selection.reset();
    doc.guides.clear();
    doc.comments.clear();
    const float dx = -min_x, dy = -min_y;
    for (Layer& layer : doc.layers) {
        if (LayerKind::Vector* vec = layer.kind.vector())
            for (Shape& s : vec->shapes) translate_geom(s.geom, dx, dy);
        if (LayerKind::Raster* raster = layer.kind.raster()) raster->origin = moved(raster->origin, dx, dy);
        layer.mask_origin = moved(layer.mask_origin, dx, dy);
    }
    for (Artboard& a : doc.artboards) a.origin = moved(a.origin, dx, dy);
    return doc;
}

namespace target {

std::expected<Document, std::string> selection_document(const Document& doc,
                                                        std::span<const SelectionEntry> entries) {
    PairSet selected(entries.begin(), entries.end());
    for (const SelectionEntry& e : entries) {
        if (e.first >= doc.layers.size()) continue;
        for (const std::uint64_t id : document::collect_descendant_shape_ids(doc, e.first, e.second))
            selected.insert({e.first, id});
    }

    PairSet containers;
    std::unordered_set<std::uint64_t> kept;
    std::optional<Rect> total;
    for (const SelectionEntry& pair : selected) {
        const auto [li, id] = pair;
        if (li >= doc.layers.size()) continue;
        const Layer& layer = doc.layers[li];
        Rect bounds;
        float margin = 0;
        if (id != 0) {
            const Shape* shape = layer.is_vector() ? layer.find_shape(id) : nullptr;
            if (shape == nullptr) continue;
            auto extent = shape_extent(*shape);
            if (!extent) return std::unexpected(std::move(extent.error()));
            bounds = mapped(*extent, compositor::layer_world_transform(doc.layers, li, id));
            const Shape* current = shape;
            for (int step = 0; current->layout.parent && step < kMaxParentSteps; ++step) {
                if (!containers.insert({li, *current->layout.parent}).second) break;
                current = layer.find_shape(*current->layout.parent);
                if (current == nullptr) break;
            }
            current = shape;
            for (int step = 0; current->layout.parent && step < kMaxParentSteps; ++step) {
                current = layer.find_shape(*current->layout.parent);
                if (current == nullptr) break;
                margin += compositor::effects_bleed_margin(current->filters);
            }
        } else {
            const auto placed = layer.kind.raster_bounds();
            if (!placed) continue;
            bounds = {placed->min.x, placed->min.y, placed->max.x, placed->max.y};
        }
        const std::vector<std::size_t> ancestors = doc.ancestor_indices(li);
        margin += compositor::effects_bleed_margin(layer.filters);
        for (const std::size_t g : ancestors) margin += compositor::effects_bleed_margin(doc.layers[g].filters);
        bounds = bounds.grown(margin);
        total = total ? unite(*total, bounds) : bounds;
        kept.insert(li);
        kept.insert(ancestors.begin(), ancestors.end());
    }
    if (!total) return std::unexpected(std::string(kNothingSelected));

    Document out = doc.clone();
    out.layers.clear();
    for (std::size_t li = 0; li < doc.layers.size(); ++li) {
        if (!kept.contains(li)) continue;
        Layer layer = doc.layers[li];
        if (LayerKind::Vector* vec = layer.kind.vector()) {
            std::vector<Shape> shapes;
            for (Shape& s : vec->shapes) {
                const bool chosen = selected.contains({li, s.id});
                if (!chosen && !containers.contains({li, s.id})) continue;
                if (!chosen) {
                    // A frame around selected artwork: its place and effects count, its paint does not.
                    s.style.fill.v = Fill::None{};
                    s.style.stroke.reset();
                }
                shapes.push_back(std::move(s));
            }
            vec->shapes = std::move(shapes);
        }
        out.layers.push_back(std::move(layer));
    }
    out.transparent = true;
    out.artboards.clear();
    auto cropped = validate_export_area(std::move(out), total->l, total->t, total->r, total->b);
    if (!cropped) return cropped;
    cropped->artboards.push_back(
        Artboard{document::next_object_id(), "Artboard 1", Pt{0, 0}, Pt{cropped->width, cropped->height}, 0});
    return cropped;
}

}  // namespace target
}  // namespace tsr::export_
