#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>

#include "compositor/bounded_blit.h"
#include "compositor/effect_cache.h"
#include "compositor/compositor.h"
#include "compositor/effect_scale.h"
#include "compositor/motion_scene.h"
#include "compositor/shapes.h"
#include "document/document.h"
#include "raster/draw.h"
#include "raster/mask.h"
#include "compositor/artwork_masks.h"
#include "filter/appearance.h"
#include "filter/effects.h"

namespace tsr::compositor {

namespace {

using raster::Transform;

bool effects_active(const FilterStack& s) { return s.enabled && !s.items.empty(); }

bool is_layer_style(const Fx& fx) { return fx.v.index() >= 1 && fx.v.index() <= 5; }

BlendMode layer_style_blend(const Fx& fx) {
    return std::visit(
        [](const auto& e) -> BlendMode {
            if constexpr (requires { e.blend; }) {
                return e.blend;
            } else {
                return BlendMode::Normal;
            }
        },
        fx.v);
}

// Render images copied into rasteriser pixmaps, kept per thread so that a frame does not copy
// (and fault in) every layer again. An entry pins the image's storage, so its address stays
// unique while the entry lives.
struct SourceCache {
    struct Entry {
        PixelBuffer pin;
        const std::uint8_t* data;
        std::size_t size;
        std::uint32_t width, height;
        std::shared_ptr<const raster::Pixmap> pixmap;
        std::optional<std::optional<ContentBounds>> bounds;  // computed on first use
    };
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 30;
    static constexpr std::size_t kMaxEntries = 64;
    std::list<Entry> entries;  // most recently used first
    std::size_t bytes = 0;
};
thread_local SourceCache t_sources;

// The layer's (or mask's) premultiplied render image as a pixmap; none when it has no image.
std::expected<std::shared_ptr<const raster::Pixmap>, std::string> pixmap_of(const Pixels& pixels) {
    if (auto fresh = pixels.refresh_pixmap(); !fresh) return std::unexpected(std::move(fresh.error()));
    const RenderImage* image = pixels.render_image();
    if (image == nullptr || image->width == 0 || image->height == 0) return nullptr;
    const auto bytes = image->pixels.bytes();
    auto& cache = t_sources;
    for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
        if (it->data == bytes.data() && it->size == bytes.size() && it->width == image->width &&
            it->height == image->height) {
            cache.entries.splice(cache.entries.begin(), cache.entries, it);
            return cache.entries.front().pixmap;
        }
    }
    auto pixmap = raster::Pixmap::create(image->width, image->height);
    if (!pixmap) return std::unexpected(std::move(pixmap.error()));
    auto out = pixmap->data_mut();
    if (bytes.size() != out.size()) return std::unexpected(std::string("Render image size mismatch"));
    std::memcpy(out.data(), bytes.data(), out.size());
    auto shared = std::make_shared<const raster::Pixmap>(std::move(*pixmap));
    if (bytes.size() <= SourceCache::kMaxBytes) {
        while (!cache.entries.empty() &&
               (cache.bytes + bytes.size() > SourceCache::kMaxBytes || cache.entries.size() >= SourceCache::kMaxEntries)) {
            cache.bytes -= cache.entries.back().size;
            cache.entries.pop_back();
        }
        cache.entries.push_front({image->pixels, bytes.data(), bytes.size(), image->width, image->height, shared, {}});
        cache.bytes += bytes.size();
    }
    return shared;
}

// Content bounds of a cached source pixmap, scanned once per cache entry.
std::optional<ContentBounds> source_bounds(const std::shared_ptr<const raster::Pixmap>& pixmap) {
    for (auto& e : t_sources.entries) {
        if (e.pixmap == pixmap) {
            if (!e.bounds) e.bounds = content_bounds(*pixmap);
            return *e.bounds;
        }
    }
    return content_bounds(*pixmap);
}

float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Bilinear sampling at whole-pixel offsets reads exactly the source pixels: take the fast path.
raster::FilterQuality sampling_for(const Transform& t) {
    const bool whole = t.sx == 1 && t.kx == 0 && t.ky == 0 && t.sy == 1 && std::isfinite(t.tx) &&
                       std::isfinite(t.ty) && t.tx == std::round(t.tx) && t.ty == std::round(t.ty);
    return whole ? raster::FilterQuality::Nearest : raster::FilterQuality::Bilinear;
}

}  // namespace

std::optional<LayerDisplayState> object_display_state(std::uint64_t id, bool animated,
                                                      const Document& document,
                                                      const DisplayStateMap* states, float time) {
    if (states != nullptr && !states->empty()) {
        if (auto it = states->find(id); it != states->end()) return it->second;
    }
    if (animated) return sample_object_state(document, id, time);
    return LayerDisplayState{};
}

Transform layer_transform_matrix(const LayerDisplayState& s, float cx, float cy) {
    const bool neutral = std::fabs(s.offset_x) < 1e-5f && std::fabs(s.offset_y) < 1e-5f &&
                         std::fabs(s.rotation) < 1e-5f && std::fabs(s.scale - 1) < 1e-5f &&
                         std::fabs(s.scale_x - 1) < 1e-5f && std::fabs(s.scale_y - 1) < 1e-5f &&
                         !s.opacity_override && !s.stroke_progress && !s.fill_progress &&
                         !s.gradient_angle_change && !s.stroke_width_change &&
                         !s.dash_length_change && !s.dash_gap_change && !s.dash_offset_change &&
                         !s.fill_color_override;
    if (neutral) return {};
    Transform m = Transform::scale(s.scale * s.scale_x, s.scale * s.scale_y) *
                  Transform::translate(-cx, -cy);
    if (std::fabs(s.rotation * 180.0f / static_cast<float>(M_PI)) > 1e-5f) {
        const float c = std::cos(s.rotation), n = std::sin(s.rotation);
        m = Transform{c, -n, n, c, 0, 0} * m;
    }
    return Transform::translate(cx + s.offset_x, cy + s.offset_y) * m;
}

std::optional<FloatBounds> transformed_rect_bounds(const FloatBounds& r, const Transform& t) {
    const raster::Point corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.left, r.bottom}, {r.right, r.bottom}};
    FloatBounds b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const auto& c : corners) {
        const raster::Point p = t.map(c);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
        b = {std::min(b.left, p.x), std::min(b.top, p.y), std::max(b.right, p.x), std::max(b.bottom, p.y)};
    }
    return b;
}

bool mask_outside_target(const Layer& layer, const Transform& transform, std::uint32_t width,
                         std::uint32_t height) {
    if (effects_active(layer.filters) || layer.svg_filter || !layer.mask) return false;
    const Transform t = transform * raster_transform(layer.content_transform());
    const float mw = static_cast<float>(layer.mask->width), mh = static_cast<float>(layer.mask->height);
    const raster::Point corners[4] = {{-1, -1}, {mw + 1, -1}, {-1, mh + 1}, {mw + 1, mh + 1}};
    bool left = true, above = true, right = true, below = true;
    for (const auto& c : corners) {
        const raster::Point p = t.map(c);
        left = left && p.x < 0;
        above = above && p.y < 0;
        right = right && p.x > static_cast<float>(width);
        below = below && p.y > static_cast<float>(height);
    }
    return left || above || right || below;
}

std::expected<void, std::string> draw_layer_content(
    raster::Pixmap& target, const Layer& layer, const Transform& transform,
    const raster::Pixmap* pending, float pending_opacity, raster::BlendMode op, float opacity,
    float time, bool animated, const Document& document, const DisplayStateMap& states,
    const MaskSources& mask_sources) {
    if (const auto* v = layer.kind.vector()) {
        return render_vector_layer(target, v->shapes, transform, op, animated, opacity, time, document, states,
                                   std::nullopt, mask_sources);
    }
    const auto* r = layer.kind.raster();
    const Transform placed = transform * raster_transform(layer.content_transform());
    float progress = 1;
    if (auto state = object_display_state(layer.id, animated, document, &states, time);
        state && state->fill_progress) {
        progress = clamp01(*state->fill_progress);
    }
    if (progress <= 0) return {};
    std::optional<raster::Mask> reveal;
    if (progress < 1) {
        auto mask = raster::Mask::create(target.width(), target.height());
        if (!mask) return std::unexpected(std::move(mask.error()));
        const float w = static_cast<float>(r->pixels.width), h = static_cast<float>(r->pixels.height);
        raster::PathBuilder b;
        if (auto rect = raster::Rect::from_xywh(0, (1 - progress) * h, w, progress * h)) b.push_rect(*rect);
        if (auto path = std::move(b).finish()) {
            mask->fill_path(*path, raster::FillRule::NonZero, true, placed);
        }
        reveal = std::move(*mask);
    }
    const raster::Mask* reveal_mask = reveal ? &*reveal : nullptr;
    auto own = pixmap_of(r->pixels);
    if (!own) return std::unexpected(std::move(own.error()));
    if (*own) {
        if (reveal_mask == nullptr && op == raster::BlendMode::SourceOver &&
            sampling_for(placed) == raster::FilterQuality::Nearest) {
            // Whole-pixel placement: only the content rectangle is composited.
            blit_layer_buffer(target, **own, source_bounds(*own), BlendMode::Normal, placed, clamp01(opacity));
        } else {
            raster::draw_pixmap(target, 0, 0, **own, {clamp01(opacity), op, sampling_for(placed)}, placed,
                                reveal_mask);
        }
    }
    if (pending != nullptr) {
        raster::draw_pixmap(target, 0, 0, *pending,
                            {clamp01(pending_opacity * opacity), op, raster::FilterQuality::Nearest},
                            placed, reveal_mask);
    }
    return {};
}

std::expected<void, std::string> composite_layer(raster::Pixmap& target, const Layer& layer,
                                                 const Transform& view,
                                                 const raster::Pixmap* pending,
                                                 float pending_opacity, bool animated, float time,
                                                 const Document& document,
                                                 const DisplayStateMap& states,
                                                 const MaskSources& mask_sources) {
    // 1. Placement.
    Transform transform = view;
    float opacity = layer.opacity;
    if (layer.is_raster()) {
        if (auto state = object_display_state(layer.id, animated, document, &states, time)) {
            if (auto b = layer.kind.raster_bounds()) {
                const float cx = (b->min.x + b->max.x) / 2, cy = (b->min.y + b->max.y) / 2;
                transform = view * layer_transform_matrix(*state, cx, cy);
            }
            if (state->opacity_override) opacity = *state->opacity_override;
        }
    }
    if (!(opacity > 0)) return {};
    if (mask_outside_target(layer, transform, target.width(), target.height())) return {};
    const bool effects = effects_active(layer.filters);
    const bool interior = layer.fill_opacity < 1 || layer.blend_interior;
    // 4. Effect distances at the render's pixel scale.
    FilterStack scaled = layer.filters;
    scale_effects(scaled.items, std::sqrt(transform.sx * transform.sx + transform.kx * transform.kx));
    // 5. Direct draw.
    bool plain = !effects && !layer.mask && layer.artwork_masks.empty() && opacity >= 1 &&
                 layer.fill_opacity >= 1 && layer.blend == BlendMode::Normal;
    if (const auto* v = layer.kind.vector(); plain && v) {
        for (const Shape& s : v->shapes) {
            if (s.blend != BlendMode::Normal) plain = false;
            if (s.filters.enabled)
                for (const Fx& fx : s.filters.items)
                    if (is_layer_style(fx) && layer_style_blend(fx) != BlendMode::Normal) plain = false;
        }
    }
    if (plain) {
        return draw_layer_content(target, layer, transform, pending, pending_opacity,
                                  raster::BlendMode::SourceOver, opacity, time, animated, document,
                                  states, mask_sources);
    }
    // A plain raster layer at a whole-pixel offset: its layer buffer would be an exact copy of
    // its pixels, so they are blitted as they are.
    if (const auto* r = layer.kind.raster();
        r && !effects && !layer.mask && layer.artwork_masks.empty() && pending == nullptr && !interior) {
        const Transform placed = transform * raster_transform(layer.content_transform());
        const auto state = object_display_state(layer.id, animated, document, &states, time);
        const bool revealed = !state || !state->fill_progress || clamp01(*state->fill_progress) >= 1;
        if (revealed && sampling_for(placed) == raster::FilterQuality::Nearest) {
            auto source = pixmap_of(r->pixels);
            if (!source) return std::unexpected(std::move(source.error()));
            if (*source) blit_layer_buffer(target, **source, source_bounds(*source), layer.blend, placed, opacity);
            return {};
        }
    }
    // 6. Buffer rectangle.
    const float tw = static_cast<float>(target.width()), th = static_cast<float>(target.height());
    std::optional<FloatBounds> area;
    if (effects) {
        area = FloatBounds{0, 0, tw, th};
    } else if (const auto* r = layer.kind.raster()) {
        float w = static_cast<float>(r->pixels.width), h = static_cast<float>(r->pixels.height);
        if (pending) {
            w = std::max(w, static_cast<float>(pending->width()));
            h = std::max(h, static_cast<float>(pending->height()));
        }
        area = transformed_rect_bounds({-1, -1, w + 1, h + 1}, transform * raster_transform(layer.content_transform()));
        if (!area) area = FloatBounds{0, 0, tw, th};
    } else {
        const auto& shapes = layer.kind.vector()->shapes;
        const bool layout = std::any_of(shapes.begin(), shapes.end(),
                                        [](const Shape& s) { return s.layout.frame || s.layout.parent; });
        if (layout) {
            area = FloatBounds{0, 0, tw, th};
        } else {
            for (const Shape& s : shapes) {
                if (!s.visible || s.guide) continue;
                const auto state = object_display_state(s.id, animated, document, &states, time);
                const float o = state && state->opacity_override ? *state->opacity_override : s.opacity;
                if (!(o > 0)) continue;
                auto b = shape_device_bounds(s, transform, state.value_or(LayerDisplayState{}));
                if (!b) continue;
                area = area ? FloatBounds{std::min(area->left, b->left), std::min(area->top, b->top),
                                          std::max(area->right, b->right), std::max(area->bottom, b->bottom)}
                            : *b;
            }
            if (!area) return {};
            if (area->left <= 2 && area->top <= 2 && area->right >= tw - 2 && area->bottom >= th - 2)
                area = FloatBounds{0, 0, tw, th};
        }
    }
    const float x0 = std::clamp(std::floor(area->left - 2), 0.0f, tw);
    const float y0 = std::clamp(std::floor(area->top - 2), 0.0f, th);
    const float x1 = std::clamp(std::ceil(area->right + 2), 0.0f, tw);
    const float y1 = std::clamp(std::ceil(area->bottom + 2), 0.0f, th);
    if (!(x1 > x0 && y1 > y0)) return {};
    // 7. A refused or failed buffer fails the render rather than crashing.
    auto created = raster::Pixmap::create(static_cast<std::uint32_t>(x1 - x0),
                                          static_cast<std::uint32_t>(y1 - y0));
    if (!created) return std::unexpected("Layer buffer: " + created.error());
    raster::Pixmap buffer = std::move(*created);
    const Transform to_buffer = Transform::translate(-x0, -y0) * transform;
    if (auto drawn = draw_layer_content(buffer, layer, to_buffer, pending, pending_opacity,
                                        raster::BlendMode::SourceOver, 1, time, animated, document,
                                        states, mask_sources);
        !drawn) {
        return drawn;
    }
    // 9. Layer mask: a mask that cannot be rendered fails the layer, never draws it unmasked.
    if (layer.mask) {
        auto image = pixmap_of(*layer.mask);
        if (!image) return std::unexpected("Layer mask: " + image.error());
        if (*image) {
            auto placed = raster::Pixmap::create(buffer.width(), buffer.height());
            if (!placed) return std::unexpected("Layer mask: " + placed.error());
            raster::draw_pixmap(*placed, 0, 0, **image, {1, raster::BlendMode::SourceOver, raster::FilterQuality::Bilinear},
                                to_buffer * raster_transform(layer.content_transform()));
            auto mask = raster::Mask::from_pixmap(*placed, raster::MaskType::Luminance);
            if (!mask) return std::unexpected("Layer mask: " + mask.error());
            raster::apply_mask(buffer, *mask);
        }
    }
    // 10. Artwork mask: one that cannot be built fails the layer, never draws it unmasked.
    auto artwork = artwork_masks::combined_mask(layer.artwork_masks, document, transform, target.width(),
                                                target.height(), animated, time, states);
    if (!artwork) return std::unexpected(std::move(artwork.error()));
    const raster::Mask* artwork_mask = *artwork ? &**artwork : nullptr;
    const Transform placement = Transform::translate(x0, y0);
    // 11. Effects: chained ones in place, then layer-style planes through the appearance route;
    // otherwise the whole stack in place.
    const bool styled = effects && !scaled.legacy_composite &&
                        std::any_of(scaled.items.begin(), scaled.items.end(), filter::is_layer_style);
    if (styled || interior) {
        if (effects) {
            for (const Fx& fx : scaled.items) {
                if (filter::is_layer_style(fx)) continue;
                if (auto done = filter::apply_effect(buffer, fx); !done) return done;
            }
        }
        return appearance::composite_with_effects(target, std::move(buffer), scaled, placement,
                                                  blend_mode_operator(layer.blend), layer.blend_interior, opacity,
                                                  layer.fill_opacity, artwork_mask);
    }
    // Whole stack in place, reused across frames while input and stack stay the same.
    std::shared_ptr<const raster::Pixmap> result;
    if (effects) {
        auto cached = cached_group_effects(layer.id, std::move(buffer), scaled);
        if (!cached) return std::unexpected(std::move(cached.error()));
        result = std::move(*cached);
    }
    const raster::Pixmap& finished = result ? *result : buffer;
    if (artwork_mask != nullptr) {
        raster::draw_pixmap(target, 0, 0, finished,
                            {std::min(1.0f, opacity), blend_mode_operator(layer.blend), raster::FilterQuality::Nearest},
                            placement, artwork_mask);
        return {};
    }
    blit_layer_buffer(target, finished,
                      result ? cached_content_bounds(layer.id, result) : content_bounds(finished), layer.blend, placement, opacity);
    return {};
}

}  // namespace tsr::compositor
