#include "compositor/layout_frames.h"

#include <algorithm>
#include <cmath>

#include "compositor/artwork_masks.h"
#include "compositor/effect_scale.h"
#include "compositor/shapes.h"
#include "document/document.h"
#include "filter/appearance.h"
#include "filter/effects.h"
#include "raster/draw.h"

namespace tsr::compositor {

namespace {

using raster::Transform;

constexpr std::uint64_t kMaxIsolatedBytes = 268'435'456;

bool stack_active(const FilterStack& stack) { return stack.enabled && !stack.items.empty(); }

bool style_blend_not_normal(const Shape& shape) {
    if (!shape.filters.enabled) return false;
    for (const Fx& fx : shape.filters.items) {
        if (!filter::is_layer_style(fx)) continue;
        const bool odd = std::visit(
            [](const auto& e) {
                if constexpr (requires { e.blend; }) return e.blend != BlendMode::Normal;
                return false;
            },
            fx.v);
        if (odd) return true;
    }
    return false;
}

FloatBounds unite(const FloatBounds& a, const FloatBounds& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

float unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Byte-wise product (a b + 127) / 255 into `into`, over the shorter of the two.
void multiply_masks(raster::Mask& into, const raster::Mask& other) {
    auto a = into.data_mut();
    const auto b = other.data();
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) a[i] = static_cast<std::uint8_t>((unsigned{a[i]} * b[i] + 127) / 255);
}

LayerDisplayState state_of(const FrameContext& c, const Shape& shape) {
    static const DisplayStateMap kNone;
    return object_display_state(shape.id, c.animated, *c.document, c.states ? c.states : &kNone, c.time)
        .value_or(LayerDisplayState{});
}

// Chained effects in place, then the content and its style planes onto the target.
std::expected<void, std::string> filter_and_composite(raster::Pixmap& target, raster::Pixmap content,
                                                      const FilterStack& stack, const Transform& placement,
                                                      raster::BlendMode op, bool blend_interior, float opacity,
                                                      float fill_opacity, const raster::Mask* mask) {
    if (stack_active(stack)) {
        for (const Fx& fx : stack.items) {
            if (filter::is_layer_style(fx)) continue;
            if (auto done = filter::apply_effect(content, fx); !done) return done;
        }
    }
    return appearance::composite_with_effects(target, std::move(content), stack, placement, op, blend_interior,
                                              opacity, fill_opacity, mask);
}

}  // namespace

bool uses_layout(std::span<const Shape> shapes) {
    return std::any_of(shapes.begin(), shapes.end(), [](const Shape& s) { return s.layout.frame || s.layout.parent; });
}

FrameContext FrameContext::build(std::span<const Shape> shapes, bool animated, float time, const Document& document,
                                 const DisplayStateMap& states, std::unordered_set<std::uint64_t> skip) {
    FrameContext c;
    c.animated = animated;
    c.time = time;
    c.states = &states;
    c.document = &document;
    c.skip = std::move(skip);
    std::unordered_map<std::uint64_t, std::optional<std::uint64_t>> frame_parent;
    for (const Shape& s : shapes)
        if (s.layout.frame) frame_parent[s.id] = s.layout.parent;
    for (const Shape& s : shapes) {
        if (s.blend != BlendMode::Normal || style_blend_not_normal(s)) {
            std::optional<std::uint64_t> p = s.layout.parent;
            for (int step = 0; p && frame_parent.contains(*p) && step < 64; ++step) {
                c.isolation.insert(*p);
                p = frame_parent[*p];
            }
        }
        const bool framed = s.layout.parent && frame_parent.contains(*s.layout.parent);
        c.children[framed ? *s.layout.parent : kRootContainer].push_back(&s);
    }
    return c;
}

std::optional<FloatBounds> frame_subtree_bounds(const FrameContext& c, const Shape& frame, const Transform& transform,
                                                const LayerDisplayState& state, std::uint64_t depth) {
    if (depth >= kMaxFrameDepth) return std::nullopt;
    auto bounds = shape_device_bounds(frame, transform, state);
    if (!bounds || frame.layout.clip) return bounds;
    const Transform inner = transform * shape_state_matrix(frame, state) * shape_own_rotation(frame);
    auto it = c.children.find(frame.id);
    if (it == c.children.end()) return bounds;
    for (const Shape* child : it->second) {
        if (!child->visible || child->guide || c.skip.contains(child->id) || !(child->opacity > 0)) continue;
        const LayerDisplayState cs = state_of(c, *child);
        auto cb = child->layout.frame ? frame_subtree_bounds(c, *child, inner, cs, depth + 1)
                                      : shape_device_bounds(*child, inner, cs);
        if (!cb) return std::nullopt;
        if (stack_active(child->filters)) {
            const float m = std::max(std::ceil(effects_bleed_margin(child->filters)), 8.0f) *
                            std::sqrt(inner.sx * inner.sx + inner.kx * inner.kx + inner.ky * inner.ky +
                                      inner.sy * inner.sy);
            *cb = {cb->left - m, cb->top - m, cb->right + m, cb->bottom + m};
        }
        *bounds = unite(*bounds, *cb);
    }
    return bounds;
}

std::expected<void, std::string> render_frame(const FrameContext& c, raster::Pixmap& target, const Shape& frame,
                                              const Transform& transform, raster::BlendMode op,
                                              const LayerDisplayState& state, float opacity, const raster::Mask* mask,
                                              std::uint64_t depth) {
    LayerDisplayState own = state;
    own.opacity_override = 1;
    if (auto painted = paint_shape(target, frame, transform, op, own, mask, opacity); !painted) return painted;
    const Transform inner = transform * shape_state_matrix(frame, state) * shape_own_rotation(frame);
    if (!frame.layout.clip) return render_frame_children(c, target, frame.id, inner, op, opacity, mask, depth + 1);
    const auto path = frame.render_path();
    if (!path) return {};
    auto clip = raster::Mask::create(target.width(), target.height());
    if (!clip) return {};
    // The render path carries the frame's own rotation already.
    clip->fill_path(*path, raster::FillRule::NonZero, true, transform * shape_state_matrix(frame, state));
    if (mask != nullptr) clip->intersect(*mask);
    return render_frame_children(c, target, frame.id, inner, op, opacity, &*clip, depth + 1);
}

std::expected<void, std::string> render_frame_children(const FrameContext& c, raster::Pixmap& target,
                                                       std::uint64_t container, const Transform& transform,
                                                       raster::BlendMode op, float opacity,
                                                       const raster::Mask* incoming, std::uint64_t depth) {
    if (depth >= kMaxFrameDepth) return {};
    auto it = c.children.find(container);
    if (it == c.children.end()) return {};
    const float tw = static_cast<float>(target.width()), th = static_cast<float>(target.height());
    for (const Shape* child_ptr : it->second) {
        const Shape& child = *child_ptr;
        if (!child.visible || child.guide || c.skip.contains(child.id)) continue;
        static const DisplayStateMap kNone;
        auto artwork = artwork_masks::combined_mask(child.artwork_masks, *c.document, transform, target.width(),
                                                    target.height(), c.animated, c.time, c.states ? *c.states : kNone);
        if (!artwork) return std::unexpected(std::move(artwork.error()));
        std::optional<raster::Mask> own_mask = std::move(*artwork);
        if (own_mask && incoming != nullptr) multiply_masks(*own_mask, *incoming);
        const raster::Mask* child_mask = own_mask ? &*own_mask : incoming;
        const LayerDisplayState state = state_of(c, child);

        if (!child.layout.frame) {
            if (auto done = render_shape(target, child, transform, op, state, child_mask, opacity); !done) return done;
            continue;
        }
        const bool effects = stack_active(child.filters);
        if (child.layout.clip && !effects) {
            const FloatBounds b = shape_bounds(child);
            const Transform m = transform * shape_state_matrix(child, state);
            const raster::Point corners[4] = {m.map({b.left, b.top}), m.map({b.right, b.top}),
                                              m.map({b.right, b.bottom}), m.map({b.left, b.bottom})};
            const auto all = [&](auto pred) { return std::all_of(std::begin(corners), std::end(corners), pred); };
            if (all([](raster::Point p) { return p.x < -2; }) || all([](raster::Point p) { return p.y < -2; }) ||
                all([&](raster::Point p) { return p.x > tw + 2; }) || all([&](raster::Point p) { return p.y > th + 2; }))
                continue;
        }
        // The frame's own mask with the child mask folded in; one that cannot be rendered fails
        // the frame rather than drawing it unmasked.
        auto frame_own = child.device_mask(target.width(), target.height(), transform, state, child_mask);
        if (!frame_own) return std::unexpected(std::move(frame_own.error()));
        const raster::Mask* frame_mask = *frame_own ? frame_own->get() : child_mask;
        const float o = unit(state.opacity_override.value_or(child.opacity));
        if (!(o > 0)) continue;
        const raster::BlendMode frame_op = child.blend != BlendMode::Normal ? blend_mode_operator(child.blend) : op;

        if (effects) {
            // Isolated route: the subtree in document units with a margin for its effects.
            LayerDisplayState local = state;
            local.opacity_override = 1;
            local.offset_x = 0;
            local.offset_y = 0;
            std::optional<raster::Pixmap> raster;
            float x0 = 0, y0 = 0;
            if (auto b = frame_subtree_bounds(c, child, {}, local, depth); b && transform.invert()) {
                const float m = std::max(std::ceil(effects_bleed_margin(child.filters)), 8.0f);
                x0 = b->left - m;
                y0 = b->top - m;
                const float w = std::max(std::ceil(std::max(b->right + m - x0, 0.0f)), 1.0f);
                const float h = std::max(std::ceil(std::max(b->bottom + m - y0, 0.0f)), 1.0f);
                if (std::isfinite(w) && std::isfinite(h) && double(w) * double(h) * 4 <= double(kMaxIsolatedBytes)) {
                    // Admitted against the pixel budget; a refusal falls back to the target-sized route.
                    if (auto made = raster::Pixmap::create(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)))
                        raster = std::move(*made);
                }
            }
            if (raster) {
                if (auto done = render_frame(c, *raster, child, Transform::translate(-x0, -y0),
                                             raster::BlendMode::SourceOver, local, 1, nullptr, depth);
                    !done)
                    return done;
                const Transform placement = transform * Transform::translate(state.offset_x + x0, state.offset_y + y0);
                if (auto done = filter_and_composite(target, std::move(*raster), child.filters, placement, frame_op,
                                                     child.blend_interior, o * opacity, child.fill_opacity, frame_mask);
                    !done)
                    return done;
                continue;
            }
        }
        // Fallback route.
        if (frame_mask == nullptr && o >= 1 && child.fill_opacity >= 1 && !effects &&
            child.blend == BlendMode::Normal && !c.isolation.contains(child.id)) {
            if (auto done = render_frame(c, target, child, transform, op, state, opacity, nullptr, depth); !done)
                return done;
            continue;
        }
        auto full = raster::Pixmap::create(target.width(), target.height());
        if (!full) continue;
        if (auto done = render_frame(c, *full, child, transform, raster::BlendMode::SourceOver, state, 1, nullptr, depth);
            !done)
            return done;
        const bool styled = effects && !child.filters.legacy_composite &&
                            std::any_of(child.filters.items.begin(), child.filters.items.end(), filter::is_layer_style);
        if (styled || child.fill_opacity < 1 || child.blend_interior) {
            if (auto done = filter_and_composite(target, std::move(*full), child.filters, {}, frame_op,
                                                 child.blend_interior, o * opacity, child.fill_opacity, frame_mask);
                !done)
                return done;
            continue;
        }
        if (effects) {
            if (auto done = filter::apply_filter_stack(*full, child.filters); !done) return done;
        }
        raster::draw_pixmap(target, 0, 0, *full, {unit(o * opacity), frame_op, raster::FilterQuality::Nearest}, {},
                            frame_mask);
    }
    return {};
}

}  // namespace tsr::compositor
