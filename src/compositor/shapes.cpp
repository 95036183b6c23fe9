#include "compositor/shapes.h"
#include "compositor/layout_frames.h"
#include "compositor/shape_cache.h"
#include "compositor/effect_scale.h"
#include "filter/appearance.h"
#include "filter/effects.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "document/document.h"
#include "geom/geom.h"
#include "compositor/groups.h"
#include "compositor/world_transform.h"
#include "raster/draw.h"
#include "text/inline/paint.h"
#include "text/inline/text_draw.h"
#include "compositor/artwork_masks.h"

namespace tsr::compositor {

namespace {

using raster::Transform;

constexpr float kRotationEpsilon = 1e-5f;

raster::Color color(const Rgba& c) { return raster::Color::from_rgba8(c.r, c.g, c.b, c.a); }

struct Box {
    float l, t, r, b;
};

Box geom_box(const Geom& geom) {
    const Bounds b = geom.bounds();
    return {b.min.x, b.min.y, b.max.x, b.max.y};
}

// A full gradient record across the box, as direct shape rendering lays it out.
raster::Shader gradient_shader(const Gradient& g, const Box& box) {
    return inline_::gradient_shader(g, {box.l, box.t, box.r, box.b});
}

bool closed_outline(const Geom& geom) {
    if (std::holds_alternative<geom::Line>(geom.kind)) return false;
    if (const auto* p = std::get_if<geom::Path>(&geom.kind)) return p->closed;
    if (const auto* ps = std::get_if<geom::Paths>(&geom.kind))
        return std::any_of(ps->paths.begin(), ps->paths.end(), [](const PathContour& c) { return c.closed; });
    return true;
}

raster::FillRule fill_rule(const Geom& geom) {
    if (const auto* ps = std::get_if<geom::Paths>(&geom.kind); ps && ps->winding) return raster::FillRule::NonZero;
    if (const auto* p = std::get_if<geom::Poly>(&geom.kind); p && p->winding) return raster::FillRule::NonZero;
    return raster::FillRule::EvenOdd;
}

// The shape's own rotation about the centre of its geometry bounds.
Transform own_rotation(const Shape& shape) {
    if (!(std::fabs(shape.rotation) > kRotationEpsilon)) return {};
    const Box b = geom_box(shape.geom);
    return Transform::rotate_about(shape.rotation, (b.l + b.r) / 2, (b.t + b.b) / 2);
}

Transform state_matrix(const Shape& shape, const LayerDisplayState& state) {
    const FloatBounds b = shape_bounds(shape);
    return layer_transform_matrix(state, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
}

bool neutral(const LayerDisplayState& s) { return layer_transform_matrix(s, 0, 0).is_identity(); }

std::optional<FloatBounds> state_bounds(const LayerDisplayState& state, const FloatBounds& b) {
    if (neutral(state)) return b;
    return transformed_rect_bounds(b, layer_transform_matrix(state, (b.left + b.right) / 2, (b.top + b.bottom) / 2));
}

std::int32_t saturate_i32(float v) {
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp<double>(v, std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max()));
}

bool effects_active(const FilterStack& s) { return s.enabled && !s.items.empty(); }

// The shader with its alpha scaled, so that opacity reaches every paint kind alike, and turned
// with the shape (the render path carries the shape's rotation, paints are made unrotated).
raster::Shader faded(const raster::Shader& shader, float o, const Transform& turn) {
    return std::visit(
        [&](const auto& s) -> raster::Shader {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, raster::Color>) {
                raster::Color c = s;
                c.a *= o;
                return raster::Shader::solid(c);
            } else if constexpr (std::is_same_v<T, raster::Pattern>) {
                return raster::Shader::pattern(*s.pixmap, s.spread, s.quality, s.opacity * o, turn * s.transform);
            } else {
                auto stops = s.stops;
                for (auto& stop : stops) stop.color.a *= o;
                std::optional<raster::Shader> out;
                if constexpr (std::is_same_v<T, raster::LinearGradient>) {
                    out = raster::Shader::linear_gradient(s.start, s.end, std::move(stops), s.spread, turn * s.transform);
                } else {
                    out = raster::Shader::radial_gradient(s.start, s.start_radius, s.end, s.end_radius,
                                                          std::move(stops), s.spread, turn * s.transform);
                }
                return out ? *out : shader;
            }
        },
        shader.variant());
}

}  // namespace

Transform shape_state_matrix(const Shape& shape, const LayerDisplayState& state) { return state_matrix(shape, state); }
Transform shape_own_rotation(const Shape& shape) { return own_rotation(shape); }

raster::Paint fill_paint(const Fill& fill, const Geom& geom, const ImageFillPaint* image) {
    raster::Paint paint;  // opaque black, source-over, anti-aliased
    const Box box = geom_box(geom);
    const float w = std::max(box.r - box.l, 0.0f), h = std::max(box.b - box.t, 0.0f);
    if (const auto* c = std::get_if<Rgba>(&fill.v)) {
        paint.shader = raster::Shader::solid(color(*c));
    } else if (const auto* lin = std::get_if<Fill::Linear>(&fill.v)) {
        auto shader = raster::Shader::linear_gradient(
            {box.l + lin->from[0] * w, box.t + lin->from[1] * h}, {box.l + lin->to[0] * w, box.t + lin->to[1] * h},
            {{0, color(lin->c0)}, {1, color(lin->c1)}}, raster::SpreadMode::Pad, {});
        paint.shader = shader ? *shader : raster::Shader::solid(color(lin->c0));
    } else if (const auto* rad = std::get_if<Fill::Radial>(&fill.v)) {
        const raster::Point c{(box.l + box.r) / 2, (box.t + box.b) / 2};
        auto shader = raster::Shader::radial_gradient(c, 0, c, std::max(std::max(w, h) / 2, 1.0f),
                                                      {{0, color(rad->c0)}, {1, color(rad->c1)}},
                                                      raster::SpreadMode::Pad, {});
        paint.shader = shader ? *shader : raster::Shader::solid(color(rad->c0));
    } else if (const auto* g = std::get_if<Gradient>(&fill.v)) {
        if (image != nullptr && image->image != nullptr && image->image->width() > 0 && image->image->height() > 0) {
            const auto& r = image->rect;
            const Transform t = Transform::translate(r.left, r.top) *
                                Transform::scale(std::max(r.right - r.left, 0.0f) / image->image->width(),
                                                 std::max(r.bottom - r.top, 0.0f) / image->image->height());
            paint.shader = raster::Shader::pattern(*image->image, raster::SpreadMode::Pad,
                                                   raster::FilterQuality::Bilinear, 1, t);
        } else {
            paint.shader = gradient_shader(*g, box);
        }
    }
    return paint;
}

std::optional<raster::Path> shape_render_path(const Shape& shape) {
    if (std::holds_alternative<geom::Text>(shape.geom.kind)) return std::nullopt;
    const Geom path = shape.geom.to_path();
    raster::PathBuilder b;
    bool any = false;
    for (const auto& contour : path.subpaths()) {
        const auto segments = geom::apply_corner_radii(contour.anchors, contour.closed);
        if (segments.empty()) continue;
        b.move_to(segments.front().p0.x, segments.front().p0.y);
        for (const auto& s : segments) b.cubic_to(s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.p3.x, s.p3.y);
        if (contour.closed) b.close();
        any = true;
    }
    if (!any) return std::nullopt;
    return std::move(b).finish();
}

FloatBounds shape_bounds(const Shape& shape) {
    if (std::holds_alternative<geom::Text>(shape.geom.kind)) {
        // Text is as large as its glyph outlines, which the geometry's bounds only estimate.
        if (const auto b = inline_::text_shape_bounds(shape)) return {b->min.x, b->min.y, b->max.x, b->max.y};
    }
    const Box b = geom_box(shape.geom);
    if (!(std::fabs(shape.rotation) > kRotationEpsilon)) return {b.l, b.t, b.r, b.b};
    const Transform rot = own_rotation(shape);
    FloatBounds out{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const auto& line : shape.geom.flatten(16)) {
        for (const Pt& p : line) {
            const auto q = rot.map({p.x, p.y});
            out = {std::min(out.left, q.x), std::min(out.top, q.y), std::max(out.right, q.x), std::max(out.bottom, q.y)};
        }
    }
    if (!(out.right >= out.left)) return {b.l, b.t, b.r, b.b};
    return out;
}

std::optional<FloatBounds> shape_device_bounds(const Shape& shape, const Transform& transform,
                                               const LayerDisplayState& state) {
    const auto path = shape.render_path();
    if (!path) return std::nullopt;
    const auto& pb = path->bounds();
    // The path carries the shape's rotation already.
    float e = 0;
    if (shape.style.stroke) {
        e = std::fmax(shape.style.stroke->width, 0.0f);
        if (state.stroke_width_change) e += std::fmax(*state.stroke_width_change, 0.0f);
        e *= 5;
    }
    const FloatBounds r{pb.left() - e, pb.top() - e, pb.right() + e, pb.bottom() + e};
    const Transform m = neutral(state) ? transform : transform * state_matrix(shape, state);
    return transformed_rect_bounds(r, m);
}

void apply_display_state_to_shape(Shape& shape, const LayerDisplayState& state) {
    if (state.fill_color_override) {
        const std::uint32_t v = *state.fill_color_override;
        const Rgba c{static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
                     static_cast<std::uint8_t>((v >> 16) & 0xFF), static_cast<std::uint8_t>(v >> 24)};
        auto& f = shape.style.fill.v;
        if (auto* s = std::get_if<Rgba>(&f)) *s = c;
        else if (auto* l = std::get_if<Fill::Linear>(&f)) l->c0 = c;
        else if (auto* r = std::get_if<Fill::Radial>(&f)) r->c0 = c;
        else if (auto* g = std::get_if<Gradient>(&f)) {
            if (!g->stops.empty()) g->stops.front().color = c;
        } else f = c;
    }
    if (!shape.style.stroke) return;
    auto& stroke = *shape.style.stroke;
    if (state.stroke_width_change && std::fabs(*state.stroke_width_change) > 0.001f)
        stroke.width = std::max(stroke.width + *state.stroke_width_change, 0.0f);
    if (state.dash_length_change || state.dash_gap_change || state.dash_offset_change) {
        const auto base = stroke.dash.value_or(std::array<float, 2>{0, 0});
        const std::array<float, 2> candidate{std::max(base[0] + state.dash_length_change.value_or(0), 0.0f),
                                             std::max(base[1] + state.dash_gap_change.value_or(0), 0.0f)};
        if (candidate[0] > 0.05f || candidate[1] > 0.05f) stroke.dash = candidate;
        stroke.dash_offset += state.dash_offset_change.value_or(0);
    }
}

std::expected<void, std::string> paint_shape(raster::Pixmap& target, const Shape& shape, const Transform& transform,
                                             raster::BlendMode op, const LayerDisplayState& state,
                                             const raster::Mask* mask, float opacity) {
    if (std::holds_alternative<geom::Text>(shape.geom.kind)) {
        const float o = std::clamp(state.opacity_override.value_or(shape.opacity) * opacity, 0.0f, 1.0f);
        if (!(o > 0)) return {};
        inline_::TextDrawOptions text;
        text.transform = transform * state_matrix(shape, state);
        text.blend_mode = op;
        text.clip = mask;
        text.fill_reveal = state.fill_progress.value_or(1);
        text.stroke_reveal = state.stroke_progress.value_or(1);
        // Text paths are drawn unrotated under the shape's rotation, so paints need no turn.
        text.paint = [o](const Fill& fill, const Geom& box) {
            raster::Paint p = fill_paint(fill, box);
            p.shader = faded(p.shader, o, {});
            return p;
        };
        return inline_::draw_text(target, shape, text);
    }
    const auto path = shape.render_path();
    if (!path) return {};
    const float o = std::clamp(state.opacity_override.value_or(shape.opacity) * opacity, 0.0f, 1.0f);
    if (!(o > 0)) return {};
    const Transform m = transform * state_matrix(shape, state);
    const Transform turn = own_rotation(shape);
    auto with_opacity = [o, &turn](raster::Paint p) {
        p.shader = faded(p.shader, o, turn);
        return p;
    };
    if (!std::holds_alternative<Fill::None>(shape.style.fill.v) && state.fill_progress.value_or(1) > 0) {
        raster::Paint paint = with_opacity(fill_paint(shape.style.fill, shape.geom));
        paint.blend_mode = op;
        raster::fill_path(target, *path, paint, fill_rule(shape.geom), m, mask);
    }
    if (shape.style.stroke && shape.style.stroke->width > 0 && state.stroke_progress.value_or(1) > 0) {
        const auto& s = *shape.style.stroke;
        raster::Stroke stroke;
        stroke.width = s.width;
        stroke.cap = static_cast<raster::LineCap>(s.cap);
        stroke.join = static_cast<raster::LineJoin>(s.join);
        if (s.dash) stroke.dash = raster::StrokeDash::create({(*s.dash)[0], (*s.dash)[1]}, s.dash_offset);
        raster::Paint paint;
        if (s.gradient) {
            const Box box = geom_box(shape.geom);
            paint.shader = gradient_shader(*s.gradient, box);
        } else {
            paint.shader = raster::Shader::solid(color(s.color));
        }
        paint = with_opacity(std::move(paint));
        paint.blend_mode = op;
        if (s.alignment != StrokeAlignment::Center && closed_outline(shape.geom)) {
            // Twice the width through the outline (inside) or its inverse (outside).
            auto clip = raster::Mask::create(target.width(), target.height());
            if (!clip) return std::unexpected("Stroke mask: " + clip.error());
            clip->fill_path(*path, fill_rule(shape.geom), true, m);
            if (s.alignment == StrokeAlignment::Outside) clip->invert();
            if (mask != nullptr) clip->intersect(*mask);
            stroke.width = s.width * 2;
            raster::stroke_path(target, *path, paint, stroke, m, &*clip);
        } else {
            raster::stroke_path(target, *path, paint, stroke, m, mask);
        }
    }
    return {};
}

namespace {

std::array<float, 6> numbers(const Transform& t) { return {t.sx, t.kx, t.ky, t.sy, t.tx, t.ty}; }

// Effects are rendered in document units with a margin and placed through the view.
std::expected<void, std::string> render_shape_with_effects(raster::Pixmap& target, const Shape& shape,
                                                           const Transform& transform, raster::BlendMode op,
                                                           const LayerDisplayState& state, const raster::Mask* mask,
                                                           float opacity, float o) {
    const FilterStack& stack = shape.filters;
    const float m = std::max(std::ceil(effects_bleed_margin(stack)), 8.0f);
    LayerDisplayState still = state;
    still.offset_x = 0;
    still.offset_y = 0;
    auto local = state_bounds(still, shape_bounds(shape));
    if (!local) return {};
    const float left = local->left - m, top = local->top - m;
    const auto side = [](float extent) -> std::uint32_t {
        const float v = std::max(std::ceil(std::max(extent, 0.0f)), 1.0f);
        if (!(v < 4294967296.0f)) return std::isnan(v) ? 0u : 4294967295u;
        return static_cast<std::uint32_t>(v);
    };
    const std::uint32_t w = side(local->right + m - left), h = side(local->bottom + m - top);
    const Transform placement = transform * Transform::translate(state.offset_x + left, state.offset_y + top);
    LayerDisplayState painted_state = still;
    painted_state.opacity_override = 1;
    const Transform into = Transform::translate(-left, -top);
    // A painter refusal (content it cannot draw yet) is reported like on the other routes.
    std::optional<std::string> refused;
    const auto paint_content = [&]() -> std::optional<raster::Pixmap> {
        auto raster = raster::Pixmap::create(w, h);
        if (!raster) return std::nullopt;
        if (auto painted = paint_shape(*raster, shape, into, raster::BlendMode::SourceOver, painted_state, nullptr, 1);
            !painted) {
            refused = painted.error();
            return std::nullopt;
        }
        return std::move(*raster);
    };
    const bool any_style = std::any_of(stack.items.begin(), stack.items.end(), filter::is_layer_style);
    const bool plain_styles = std::all_of(stack.items.begin(), stack.items.end(), [](const Fx& fx) {
        if (!filter::is_layer_style(fx)) return true;
        return std::visit(
            [](const auto& e) {
                if constexpr (requires { e.blend; e.opacity; })
                    return e.blend == BlendMode::Normal && !std::isnan(e.opacity) && std::clamp(e.opacity, 0.0f, 1.0f) == 1;
                return true;
            },
            fx.v);
    });
    const bool fast = shape.fill_opacity >= 1 && !shape.blend_interior &&
                      (stack.legacy_composite || !any_style ||
                       (op == raster::BlendMode::SourceOver && mask == nullptr && plain_styles));
    const ShapeRenderParams params{state.stroke_progress, state.fill_progress,
                                   numbers(into * state_matrix(shape, painted_state)), w, h,
                                   fast ? ShapeRasterKind::Full : ShapeRasterKind::Content};
    if (fast) {
        auto raster = cached_shape_raster(shape, params, [&]() -> std::optional<raster::Pixmap> {
            auto content = paint_content();
            if (!content) return std::nullopt;
            if (!filter::apply_filter_stack(*content, stack)) return std::nullopt;
            return content;
        });
        if (!raster) {
            if (refused) return std::unexpected(std::move(*refused));
            return {};
        }
        raster::draw_pixmap(target, 0, 0, *raster,
                            {std::clamp(opacity * o, 0.0f, 1.0f), op, raster::FilterQuality::Bilinear}, placement, mask);
        return {};
    }
    auto cached = cached_shape_raster(shape, params, [&]() -> std::optional<raster::Pixmap> {
        auto content = paint_content();
        if (!content) return std::nullopt;
        if (stack.enabled) {
            for (const Fx& fx : stack.items) {
                if (filter::is_layer_style(fx)) continue;
                if (!filter::apply_effect(*content, fx)) return std::nullopt;
            }
        }
        return content;
    });
    if (!cached) {
        if (refused) return std::unexpected(std::move(*refused));
        return {};
    }
    // The pipeline owns its content; the shared raster stays untouched.
    auto content = cached->clone();
    if (!content) return {};
    return appearance::composite_with_effects(target, std::move(*content), stack, placement, op, shape.blend_interior,
                                              opacity * o, shape.fill_opacity, mask);
}

}  // namespace

std::expected<void, std::string> render_shape(raster::Pixmap& target, const Shape& original, const Transform& transform,
                                              raster::BlendMode op, const LayerDisplayState& state,
                                              const raster::Mask* mask, float opacity) {
    std::optional<Shape> copy;
    if ((state.gradient_angle_change && std::fabs(*state.gradient_angle_change) > 0.001f) ||
        state.fill_color_override || (state.stroke_width_change && std::fabs(*state.stroke_width_change) > 0.001f) ||
        state.dash_length_change || state.dash_gap_change || state.dash_offset_change) {
        copy = original;
        // Only paint changes: the geometry is the original's, and so is its render path, built
        // on the original (which outlives the copy) so that the raster cache keeps one key
        // while the animated paint changes frame after frame.
        (void)original.render_path();
        copy->render_cache.share_from(original.render_cache);
        apply_display_state_to_shape(*copy, state);
    }
    const Shape& shape = copy ? *copy : original;
    const float o = std::clamp(state.opacity_override.value_or(shape.opacity), 0.0f, 1.0f);
    if (!(o > 0)) return {};
    const bool effects = effects_active(shape.filters);
    const bool aligned = shape.style.stroke && shape.style.stroke->alignment != StrokeAlignment::Center;
    const bool partial_fill = state.fill_progress && *state.fill_progress > 0 && *state.fill_progress < 1;
    if (effects || shape.mask || aligned || partial_fill) {
        if (auto b = shape_device_bounds(shape, transform, state)) {
            const float w = static_cast<float>(target.width()), h = static_cast<float>(target.height());
            if (b->right < -2 || b->bottom < -2 || b->left > w + 2 || b->top > h + 2) return {};
        }
    }
    // The effective mask: the shape's own (with the caller's folded in), else the caller's. One
    // that cannot be rendered fails the shape rather than drawing it unmasked.
    auto own_mask = shape.device_mask(target.width(), target.height(), transform, state, mask);
    if (!own_mask) return std::unexpected(std::move(own_mask.error()));
    if (*own_mask) mask = own_mask->get();
    if (shape.blend != BlendMode::Normal) op = blend_mode_operator(shape.blend);
    if (effects) return render_shape_with_effects(target, shape, transform, op, state, mask, opacity, o);
    if (mask != nullptr || shape.blend != BlendMode::Normal || shape.fill_opacity * o < 1) {
        const float p = shape.style.stroke ? 5 * shape.style.stroke->width + 2 : 2;
        const FloatBounds sb = shape_bounds(shape);
        auto local = state_bounds(state, {sb.left - p, sb.top - p, sb.right + p, sb.bottom + p});
        if (!local) return {};
        auto dev = transformed_rect_bounds(*local, transform);
        if (!dev) return {};
        const float x0 = std::max(std::floor(dev->left), 0.0f), y0 = std::max(std::floor(dev->top), 0.0f);
        const float x1 = std::min(std::ceil(dev->right), static_cast<float>(target.width()));
        const float y1 = std::min(std::ceil(dev->bottom), static_cast<float>(target.height()));
        if (!(x0 < x1 && y0 < y1)) return {};
        const auto rw = static_cast<std::uint32_t>(x1 - x0), rh = static_cast<std::uint32_t>(y1 - y0);
        LayerDisplayState full = state;
        full.opacity_override = 1;
        std::optional<std::string> failure;
        const auto paint_offscreen = [&]() -> std::optional<raster::Pixmap> {
            auto raster = raster::Pixmap::create(rw, rh);
            if (!raster) {
                failure = "Shape buffer: " + raster.error();
                return std::nullopt;
            }
            if (auto painted = paint_shape(*raster, shape, Transform::translate(-x0, -y0) * transform,
                                           raster::BlendMode::SourceOver, full, nullptr, 1);
                !painted) {
                failure = painted.error();
                return std::nullopt;
            }
            return std::move(*raster);
        };
        std::shared_ptr<const raster::Pixmap> raster;
        const auto path = shape.render_path();
        if (path && path->points().size() > 256) {
            // Complex outlines are kept between frames.
            const Transform placed = Transform::translate(-x0, -y0) * transform * state_matrix(shape, state);
            raster = cached_shape_raster(
                shape,
                {state.stroke_progress, state.fill_progress, {placed.sx, placed.kx, placed.ky, placed.sy, placed.tx, placed.ty},
                 rw, rh, ShapeRasterKind::Offscreen},
                paint_offscreen);
        } else if (auto made = paint_offscreen()) {
            raster = std::make_shared<const raster::Pixmap>(std::move(*made));
        }
        if (!raster) {
            if (failure) return std::unexpected(std::move(*failure));
            return {};
        }
        raster::draw_pixmap(target, saturate_i32(x0), saturate_i32(y0), *raster,
                            {std::clamp(opacity * o * shape.fill_opacity, 0.0f, 1.0f), op,
                             raster::FilterQuality::Nearest},
                            {}, mask);
        return {};
    }
    return paint_shape(target, shape, transform, op, state, nullptr, opacity);
}

std::expected<void, std::string> render_vector_layer(raster::Pixmap& target, std::span<const Shape> shapes,
                                                     const Transform& transform, raster::BlendMode op, bool animated,
                                                     float opacity, float time, const Document& document,
                                                     const DisplayStateMap& states,
                                                     std::optional<std::uint64_t> mask_owner,
                                                     const MaskSources& mask_sources) {
    if (uses_layout(shapes)) {
        std::unordered_set<std::uint64_t> skip;
        for (const Shape& shape : shapes)
            if (mask_sources.contains(shape.id) && mask_owner != shape.id) skip.insert(shape.id);
        const auto context = FrameContext::build(shapes, animated, time, document, states, std::move(skip));
        return render_frame_children(context, target, kRootContainer, transform, op, opacity, nullptr, 0);
    }
    for (const Shape& shape : shapes) {
        if (!shape.visible || shape.guide) continue;
        if (mask_sources.contains(shape.id) && mask_owner != shape.id) continue;
        // A shape whose artwork mask cannot be built fails rather than drawing unmasked.
        auto artwork = artwork_masks::combined_mask(shape.artwork_masks, document, transform, target.width(),
                                                    target.height(), animated, time, states);
        if (!artwork) return std::unexpected(std::move(artwork.error()));
        const raster::Mask* mask = *artwork ? &**artwork : nullptr;
        const auto state = object_display_state(shape.id, animated, document, &states, time);
        if (auto done = render_shape(target, shape, transform, op, state.value_or(LayerDisplayState{}), mask, opacity);
            !done) {
            return done;
        }
    }
    return {};
}

void draw_layer_shapes_direct(raster::Pixmap& target, std::span<const Shape> shapes, const Layer& layer,
                              const Transform& transform) {
    if (!layer.visible || !(layer.opacity > 0) || shapes.empty()) return;
    const raster::BlendMode op = blend_mode_operator(layer.blend);
    for (const Shape& shape : shapes) {
        if (!shape.visible || shape.guide) continue;
        // The light path has no error channel: a shape it cannot draw is left out.
        (void)render_shape(target, shape, transform, op, LayerDisplayState{}, nullptr, layer.opacity);
    }
}

std::expected<void, std::string> composite_canvas_layer(raster::Pixmap& target, const Layer& layer,
                                                        const Transform& view, const raster::Pixmap* pending,
                                                        float pending_opacity, bool animated, float time,
                                                        const DisplayStateMap& states, const Document& document,
                                                        float opacity) {
    if (!layer.visible || !(opacity > 0)) return {};
    if (is_plain_white_background(layer)) return {};
    Layer placed = layer;
    placed.opacity = opacity;
    return composite_layer(target, placed, view, pending, pending_opacity, animated, time, document, states,
                           mask_source_ids(document));
}

}  // namespace tsr::compositor

// ---------------------------------------------------------------------------------------
// World transform of a shape inside frames

namespace tsr::compositor {

raster::Transform layer_world_transform(std::span<const Layer> layers, std::size_t layer_index,
                                        std::uint64_t shape_id) {
    Transform world;
    if (layer_index >= layers.size()) return world;
    const Layer& layer = layers[layer_index];
    const Shape* current = layer.find_shape(shape_id);
    for (int step = 0; current != nullptr && current->layout.parent && step < 64; ++step) {
        const Shape* parent = layer.find_shape(*current->layout.parent);
        if (parent == nullptr) break;
        world = own_rotation(*parent) * world;
        current = parent;
    }
    return world;
}

}  // namespace tsr::compositor
