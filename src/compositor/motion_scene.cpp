#include "compositor/motion_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "compositor/linear_surface.h"
#include "document/document.h"
#include "motion/sampling.h"
#include "raster/draw.h"
#include "raster/mask.h"
#include "raster/path.h"
#include "scene3d/surface.h"

namespace tsr::compositor {

namespace {

constexpr std::uint64_t kMaxDepth = 8;

bool animates(const Motion& motion, std::uint64_t id) {
    return std::any_of(motion.tracks.begin(), motion.tracks.end(), [&](const Track& t) { return t.shape == id; }) ||
           std::any_of(motion.expressions.begin(), motion.expressions.end(),
                       [&](const Expression& e) { return e.shape == id; });
}

// The nested document's own clock at parent time `time`.
float local_time(const Composition& comp, const Document& nested, float time) {
    float local = 0;
    if (auto remapped = motion::evaluate_time_remap(comp.time_remap, time, comp.end)) {
        local = *remapped;
    } else {
        local = (time - comp.start) * comp.speed + comp.source_start;
    }
    const float d = std::max(nested.motion.duration, 0.01f);
    if (comp.looped) {
        local = std::fmod(local, d);
        if (local < 0) local += d;
        return local;
    }
    return std::clamp(local, 0.0f, d);
}

// Clips a polygon to one half-plane: inside(p) and the crossing of an edge with its boundary.
template <class Inside, class Cross>
std::vector<PolygonPoint> clip_edge(const std::vector<PolygonPoint>& in, Inside inside, Cross cross) {
    std::vector<PolygonPoint> out;
    if (in.empty()) return out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const PolygonPoint& cur = in[i];
        const PolygonPoint& prev = in[(i + in.size() - 1) % in.size()];
        const bool ci = inside(cur), pi = inside(prev);
        if (ci) {
            if (!pi) out.push_back(cross(prev, cur));
            out.push_back(cur);
        } else if (pi) {
            out.push_back(cross(prev, cur));
        }
    }
    return out;
}

PolygonPoint cross_x(const PolygonPoint& a, const PolygonPoint& b, double x) {
    const double t = (x - a.x) / (b.x - a.x);
    return {x, a.y + (b.y - a.y) * t};
}

PolygonPoint cross_y(const PolygonPoint& a, const PolygonPoint& b, double y) {
    const double t = (y - a.y) / (b.y - a.y);
    return {a.x + (b.x - a.x) * t, y};
}

std::optional<raster::Path> polygon_path(const std::vector<PolygonPoint>& points, double dx, double dy) {
    raster::PathBuilder b;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float x = static_cast<float>(points[i].x + dx), y = static_cast<float>(points[i].y + dy);
        if (i == 0) b.move_to(x, y);
        else b.line_to(x, y);
    }
    b.close();
    return std::move(b).finish();
}

raster::Transform rotation(float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    return {c, -s, s, c, 0, 0};
}

// Fills the visible part of the quad white on the surface.
std::expected<void, std::string> fill_white_quad(raster::Pixmap& surface, const raster::Point (&corners)[4],
                                                 const raster::Transform& transform) {
    auto polygon = visible_composition_quad(corners, transform, surface.width(), surface.height());
    if (!polygon) return std::unexpected(polygon.error());
    if (polygon->empty()) return {};
    if (auto path = polygon_path(*polygon, 0, 0)) {
        raster::fill_path(surface, *path, raster::Paint{raster::Shader::solid(raster::Color{1, 1, 1, 1})},
                          raster::FillRule::NonZero, {});
    }
    return {};
}

}  // namespace

LayerDisplayState display_state_from_pose(const AnimatedPose& pose) {
    LayerDisplayState s;
    s.opacity_override = pose.opacity;
    s.stroke_progress = pose.stroke_reveal;
    s.fill_progress = pose.fill_reveal;
    s.gradient_angle_change = pose.gradient_angle;
    s.stroke_width_change = pose.stroke_width;
    // Dash and Gap change the two dash values; DashLength moves the dash offset.
    s.dash_length_change = pose.dash;
    s.dash_gap_change = pose.gap;
    s.dash_offset_change = pose.dash_length;
    s.offset_x = pose.x;
    s.offset_y = pose.y;
    s.rotation = pose.rotation;
    s.scale = pose.scale;
    s.scale_x = pose.width;
    s.scale_y = pose.height;
    if (pose.fill) {
        const Rgba& c = *pose.fill;
        s.fill_color_override = std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 |
                                std::uint32_t{c.a} << 24;
    }
    return s;
}

std::optional<LayerDisplayState> sample_object_state(const Document& document, std::uint64_t id, float t) {
    if (!animates(document.motion, id)) return std::nullopt;
    return display_state_from_pose(motion::sample_object_pose(document.motion, id, t));
}

std::expected<DisplayStateMap, std::string> sample_all_states(const Document& document,
                                                              const CompositionProgress& progress, float t) {
    const Motion& m = document.motion;
    auto driven = motion::sample_all_poses(m, progress, t);
    if (!driven) return std::unexpected(motion::expression_error_text(driven.error()));
    DisplayStateMap states;
    for (std::uint64_t id : motion::animated_object_ids(m)) {
        const auto it = driven->find(id);
        states.emplace(id, display_state_from_pose(it != driven->end() ? it->second
                                                                        : motion::sample_keyed_pose(m, id, t)));
    }
    return states;
}

std::expected<std::vector<PolygonPoint>, std::string> visible_composition_quad(const raster::Point (&corners)[4],
                                                                               const raster::Transform& t,
                                                                               std::uint32_t width,
                                                                               std::uint32_t height) {
    for (float v : {t.sx, t.kx, t.ky, t.sy, t.tx, t.ty})
        if (!std::isfinite(v)) return std::unexpected(std::string("CompositionTransform: nonfinite placement"));
    std::vector<PolygonPoint> poly;
    for (const raster::Point& c : corners) {
        const double x = double{t.sx} * c.x + double{t.kx} * c.y + t.tx;
        const double y = double{t.ky} * c.x + double{t.sy} * c.y + t.ty;
        if (!std::isfinite(x) || !std::isfinite(y))
            return std::unexpected(std::string("CompositionTransform: nonfinite page bounds"));
        poly.push_back({x, y});
    }
    const double w = width, h = height;
    poly = clip_edge(poly, [](const PolygonPoint& p) { return p.x >= 0; },
                     [](const PolygonPoint& a, const PolygonPoint& b) { return cross_x(a, b, 0); });
    poly = clip_edge(poly, [&](const PolygonPoint& p) { return p.x <= w; },
                     [&](const PolygonPoint& a, const PolygonPoint& b) { return cross_x(a, b, w); });
    poly = clip_edge(poly, [](const PolygonPoint& p) { return p.y >= 0; },
                     [](const PolygonPoint& a, const PolygonPoint& b) { return cross_y(a, b, 0); });
    poly = clip_edge(poly, [&](const PolygonPoint& p) { return p.y <= h; },
                     [&](const PolygonPoint& a, const PolygonPoint& b) { return cross_y(a, b, h); });
    double area = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const PolygonPoint& a = poly[i];
        const PolygonPoint& b = poly[(i + 1) % poly.size()];
        area += a.x * b.y - b.x * a.y;
    }
    if (area == 0) poly.clear();
    return poly;
}

std::expected<void, std::string> render_compositions(raster::Pixmap& target, const Document& document,
                                                     const raster::Transform& transform, std::uint64_t depth,
                                                     const DisplayStateMap& states, float time,
                                                     const CompositionProgress& progress, CompositionBudget& budget) {
    if (depth > kMaxDepth) return std::unexpected(std::string("CompositionDepth: at most eight nested compositions"));
    if (document.motion.scene3d) {
        const scene3d::SurfaceTransform view{transform.sx, transform.kx, transform.ky,
                                             transform.sy, transform.tx, transform.ty};
        auto scene = scene3d::render_scene_surface(document, target.width(), target.height(), view, document.width,
                                                   document.height, time, progress);
        if (!scene) return std::unexpected(std::move(scene.error()));
        if (auto done = composite_linear_surface({scene->width, scene->height, scene->pixels}, target); !done)
            return done;
    }
    for (const Composition& comp : document.motion.compositions) {
        if (progress && !progress()) return std::unexpected(std::string("Cancelled: render cancelled"));
        if (!comp.visible || !(comp.start <= time && time <= comp.end)) continue;
        if (comp.document.operator->() == nullptr) continue;  // a moved-from record holds no document
        const Document& nested = *comp.document;
        const float local = local_time(comp, nested, time);
        if (budget.compositions_left == 0)
            return std::unexpected(std::string("CompositionLimit: too many composition layers"));
        --budget.compositions_left;

        LayerDisplayState state;
        if (auto it = states.find(comp.id); !states.empty() && it != states.end()) {
            state = it->second;
        } else if (auto sampled = sample_object_state(document, comp.id, time)) {
            state = *sampled;
        }
        const raster::Transform placement =
            transform * raster::Transform::translate(comp.position.x + state.offset_x, comp.position.y + state.offset_y) *
            rotation(comp.rotation + state.rotation) *
            raster::Transform::scale(comp.scale.x * state.scale * state.scale_x,
                                     comp.scale.y * state.scale * state.scale_y) *
            raster::Transform::translate(-comp.anchor.x, -comp.anchor.y);

        const raster::Point page[4] = {{0, 0}, {nested.width, 0}, {nested.width, nested.height}, {0, nested.height}};
        auto polygon = visible_composition_quad(page, placement, target.width(), target.height());
        if (!polygon) return std::unexpected(polygon.error());
        if (polygon->empty()) continue;
        double min_x = polygon->front().x, min_y = polygon->front().y, max_x = 0, max_y = 0;
        for (const PolygonPoint& p : *polygon) {
            min_x = std::min(min_x, p.x), min_y = std::min(min_y, p.y);
            max_x = std::max(max_x, p.x), max_y = std::max(max_y, p.y);
        }
        const double u32max = 4294967295.0;
        const auto x0 = static_cast<std::uint32_t>(std::clamp(std::floor(min_x), 0.0, u32max));
        const auto y0 = static_cast<std::uint32_t>(std::clamp(std::floor(min_y), 0.0, u32max));
        const auto x1 = static_cast<std::uint32_t>(std::min(std::ceil(max_x), static_cast<double>(target.width())));
        const auto y1 = static_cast<std::uint32_t>(std::min(std::ceil(max_y), static_cast<double>(target.height())));
        const std::uint32_t w = x1 > x0 ? x1 - x0 : 0, h = y1 > y0 ? y1 - y0 : 0;
        if (w == 0 || h == 0) continue;
        const std::uint64_t area = std::uint64_t{w} * h;
        if (area > budget.pixels_left)
            return std::unexpected(std::string("CompositionPixels: visible nested surfaces exceed 32 million pixels"));
        budget.pixels_left -= area;

        auto surface = raster::Pixmap::create(w, h);
        if (!surface) return std::unexpected(std::string("CompositionPixels: cannot allocate visible composition"));
        const raster::Transform to_surface =
            raster::Transform::translate(-static_cast<float>(x0), -static_cast<float>(y0)) * placement;
        auto clip_path = polygon_path(*polygon, -static_cast<double>(x0), -static_cast<double>(y0));
        if (!clip_path) return std::unexpected(std::string("CompositionTransform: invalid visible page"));
        auto clip = raster::Mask::create(w, h);
        if (!clip) return std::unexpected(std::string("CompositionPixels: cannot allocate visible clip"));
        clip->fill_path(*clip_path, raster::FillRule::NonZero, true, {});

        auto nested_states = sample_all_states(nested, progress, local);
        if (!nested_states) return std::unexpected(std::move(nested_states.error()));

        if (!nested.transparent) {
            if (nested.artboards.empty()) {
                surface->fill(raster::Color{1, 1, 1, 1});
            } else {
                for (const Artboard& a : nested.artboards) {
                    raster::Point corners[4] = {{a.origin.x, a.origin.y},
                                                {a.origin.x + a.size.x, a.origin.y},
                                                {a.origin.x + a.size.x, a.origin.y + a.size.y},
                                                {a.origin.x, a.origin.y + a.size.y}};
                    if (std::fabs(a.rotation) >= 1e-5f) {
                        const raster::Transform r = raster::Transform::rotate_about(
                            a.rotation, a.origin.x + a.size.x / 2, a.origin.y + a.size.y / 2);
                        for (raster::Point& c : corners) c = r.map(c);
                    }
                    if (auto done = fill_white_quad(*surface, corners, to_surface); !done) return done;
                }
            }
        }
        if (auto done = render_layer_stack(*surface, nested, to_surface, {}, true, local, *nested_states); !done)
            return done;
        if (auto done = render_compositions(*surface, nested, to_surface, depth + 1, *nested_states, local, progress,
                                            budget);
            !done) {
            return done;
        }
        raster::apply_mask(*surface, *clip);
        const float opacity = std::clamp(state.opacity_override.value_or(1.0f) * comp.opacity, 0.0f, 1.0f);
        raster::draw_pixmap(target, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), *surface,
                            {opacity, raster::BlendMode::SourceOver, raster::FilterQuality::Bilinear});
    }
    return {};
}

}  // namespace tsr::compositor
