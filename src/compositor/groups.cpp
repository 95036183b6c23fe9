#include "compositor/groups.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "compositor/bounded_blit.h"
#include "compositor/effect_cache.h"
#include "compositor/artwork_masks.h"
#include "compositor/effect_scale.h"
#include "filter/appearance.h"
#include "filter/effects.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"
#include "compositor/group_clipping.h"
#include "compositor/svg_effects.h"
#include "document/document.h"
#include "raster/draw.h"
#include "svg/render.h"

namespace tsr::compositor {

namespace {

constexpr std::uint32_t kMaxDepth = 64;
constexpr const char* kDepthError = "Layer render group depth exceeds 64";

bool effects_active(const FilterStack& s) { return s.enabled && !s.items.empty(); }

std::uint8_t round_byte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));  // halves away from zero
}

struct PadTexts {
    const char* overflow;
    const char* width;
    const char* height;
    const char* allocate;
};
constexpr PadTexts kLayerPad{"Layer effect padding overflow", "Layer effect width overflow",
                             "Layer effect height overflow", "Could not allocate layer effect padding"};
constexpr PadTexts kClipPad{"Clipping effect padding overflow", "Clipping width overflow", "Clipping height overflow",
                            "Could not allocate clipping effect padding"};

float render_scale_of(const raster::Transform& t) { return std::sqrt(t.sx * t.sx + t.kx * t.kx); }

FilterStack scaled_stack(const Layer& layer, const raster::Transform& transform) {
    FilterStack stack = layer.filters;
    scale_effects(stack.items, render_scale_of(transform));
    return stack;
}

// The bleed margin of the layer's scaled stack in whole pixels; 0 unless its effects are active.
std::uint32_t margin_of(const Layer& layer, const raster::Transform& transform) {
    if (!effects_active(layer.filters)) return 0;
    const float m = std::ceil(effects_bleed_margin(scaled_stack(layer, transform)));
    if (!(m > 0)) return 0;
    if (m >= 4294967295.0f) return 4294967295u;
    return static_cast<std::uint32_t>(m);
}

// Renders through a buffer grown by m on every side, so effects of content just outside the
// target reach into it; the target is left as it was when the inner render fails.
template <class Inner>
std::expected<void, std::string> render_padded(const LayerRenderContext& context, raster::Pixmap& target,
                                               std::uint32_t m, const PadTexts& texts, Inner inner) {
    if (m >= (std::uint32_t{1} << 31)) return std::unexpected(std::string(texts.overflow));
    const std::uint64_t w = std::uint64_t{target.width()} + 2 * std::uint64_t{m};
    const std::uint64_t h = std::uint64_t{target.height()} + 2 * std::uint64_t{m};
    if (w > 4294967295u) return std::unexpected(std::string(texts.width));
    if (h > 4294967295u) return std::unexpected(std::string(texts.height));
    if (w * h >= (std::uint64_t{1} << 59)) return std::unexpected(std::string("Pixel dimensions overflow addressable memory"));
    auto admission = MemoryLease::acquire(PixelBudget::global(), w * h * 4);
    if (!admission) return std::unexpected(std::move(admission.error()));
    auto created = raster::Pixmap::create(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    if (!created) return std::unexpected(std::string(texts.allocate));
    raster::Pixmap padded = std::move(*created);
    // Source copies: every byte replaced, no blending.
    const std::size_t row = target.stride();
    for (std::uint32_t y = 0; y < target.height(); ++y)
        std::memcpy(padded.data_mut().data() + (std::size_t{y} + m) * padded.stride() + std::size_t{m} * 4,
                    target.data().data() + std::size_t{y} * row, row);
    LayerRenderContext shifted = context;
    shifted.transform = raster::Transform::translate(static_cast<float>(m), static_cast<float>(m)) * context.transform;
    if (auto done = inner(shifted, padded); !done) return done;
    for (std::uint32_t y = 0; y < target.height(); ++y)
        std::memcpy(target.data_mut().data() + std::size_t{y} * row,
                    padded.data().data() + (std::size_t{y} + m) * padded.stride() + std::size_t{m} * 4, row);
    return {};
}

}  // namespace

LayerRenderContext LayerRenderContext::build(const Document& document, const raster::Transform& transform,
                                             bool animated, float time, const PendingPixels& pending,
                                             const DisplayStateMap& states) {
    LayerRenderContext c;
    c.animated = animated;
    c.time = time;
    c.document = &document;
    c.pending = pending;
    for (std::size_t i = 0; i < document.layers.size(); ++i) {
        c.children[document.layers[i].parent.value_or(0)].push_back(i);
    }
    c.mask_sources = mask_source_ids(document);
    c.transform = transform;
    c.display_states = states;
    return c;
}

namespace groups {

std::expected<std::vector<std::uint8_t>, std::string> luminance_bytes(const raster::Pixmap& pixmap) {
    std::vector<std::uint8_t> out;
    try {
        out.resize(std::size_t{pixmap.width()} * pixmap.height());
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("Not enough memory for the layer mask"));
    }
    const auto px = pixmap.data();
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double v = 0.2126 * px[i * 4] + 0.7152 * px[i * 4 + 1] + 0.0722 * px[i * 4 + 2];
        out[i] = static_cast<std::uint8_t>(std::trunc(std::clamp(v, 0.0, 255.0)));
    }
    return out;
}

std::expected<void, std::string> render_layer_run(const LayerRenderContext& context, raster::Pixmap& target,
                                                  const std::vector<std::size_t>& indices, std::uint32_t depth,
                                                  bool leading_clipped_is_base) {
    const auto& layers = context.document->layers;
    const std::size_t n = indices.size();
    std::size_t v = 0;
    while (v < n) {
        const Layer& base = layers[indices[v]];
        std::size_t e = v + 1;
        if (!base.clipped || (v == 0 && leading_clipped_is_base)) {
            while (e < n && layers[indices[e]].clipped) ++e;
        }
        if (!context.mask_sources.contains(base.id) && base.visible) {
            if (e - v == 1) {
                if (auto done = render_layer_padded(context, target, indices[v], depth); !done) return done;
            } else {
                const std::span<const std::size_t> run(indices.data() + v, e - v);
                const std::uint32_t m = margin_of(base, context.transform);
                auto clip = [&](const LayerRenderContext& c, raster::Pixmap& into) {
                    return group_clipping::composite_clipping_run(c, into, run, depth);
                };
                auto done = m == 0 ? clip(context, target) : render_padded(context, target, m, kClipPad, clip);
                if (!done) return done;
            }
        }
        v = e;
    }
    return {};
}

std::expected<void, std::string> render_layer_padded(const LayerRenderContext& context, raster::Pixmap& target,
                                                     std::size_t index, std::uint32_t depth) {
    const Layer& layer = context.document->layers[index];
    if (!layer.visible || depth > kMaxDepth) return {};
    const std::uint32_t m = (layer.is_group || layer.svg_filter) ? margin_of(layer, context.transform) : 0;
    if (m == 0) return render_layer(context, target, index, depth);
    return render_padded(context, target, m, kLayerPad, [&](const LayerRenderContext& c, raster::Pixmap& into) {
        return render_layer(c, into, index, depth);
    });
}

std::expected<void, std::string> render_group_children(const LayerRenderContext& context, raster::Pixmap& target,
                                                       std::uint64_t group_id, std::uint32_t depth) {
    if (depth > kMaxDepth) return std::unexpected(std::string(kDepthError));
    const auto it = context.children.find(group_id);
    if (it == context.children.end()) return {};
    return render_layer_run(context, target, it->second, depth, false);
}

std::expected<void, std::string> render_layer(const LayerRenderContext& context, raster::Pixmap& target,
                                              std::size_t index, std::uint32_t depth) {
    return render_layer(context, target, index, depth, context.document->layers[index]);
}

std::expected<void, std::string> render_layer(const LayerRenderContext& context, raster::Pixmap& target,
                                              std::size_t index, std::uint32_t depth, const Layer& layer) {
    if (depth > kMaxDepth) return std::unexpected(std::string(kDepthError));
    if (!layer.visible) return {};
    if (layer.is_vector() && !(layer.opacity > 0)) return {};
    if (layer.is_vector() && mask_outside_target(layer, context.transform, target.width(), target.height())) return {};
    if (!layer.is_group && !layer.svg_filter) {
        if (is_plain_white_background(layer)) return {};
        const raster::Pixmap* pending =
            context.pending.pixels && context.pending.layer_index == index ? context.pending.pixels : nullptr;
        return composite_layer(target, layer, context.transform, pending, context.pending.opacity, context.animated,
                               context.time, *context.document, context.display_states, context.mask_sources);
    }
    const bool effects = effects_active(layer.filters);
    const FilterStack scaled = scaled_stack(layer, context.transform);

    // 1. Working buffer.
    const bool filtered = static_cast<bool>(layer.svg_filter);
    if (layer.pass_through && layer.opacity >= 1 && layer.fill_opacity >= 1 && !layer.mask &&
        layer.artwork_masks.empty() && !effects && !filtered) {
        return render_group_children(context, target, layer.id, depth + 1);
    }
    const bool backdrop = layer.pass_through && layer.artwork_masks.empty() && !effects && !filtered;
    auto created = backdrop ? target.clone() : raster::Pixmap::create(target.width(), target.height());
    if (!created) return std::unexpected(std::string("Could not allocate isolated layer pixels"));
    raster::Pixmap buffer = std::move(*created);
    // 2. Children, or the filter graph's rendering of them through the SVG form.
    bool drawn = false;
    if (filtered) {
        auto scene = svg_effects::effect_scene(*context.document, index, context.animated, context.time,
                                               &context.display_states);
        if (scene) {
            auto viewport = raster::Pixmap::create(target.width(), target.height());
            if (!viewport) return std::unexpected(std::string("Could not allocate SVG effect viewport"));
            svg::render_tree(**scene, context.transform, *viewport);
            buffer = std::move(*viewport);
            drawn = true;
        } else if (scene.error().find("LayerClippingUnsupported") != std::string::npos) {
            return std::unexpected(std::move(scene.error()));
        } else {
            std::cerr << "SVG effect graph: " << scene.error() << "\n";
        }
    }
    if (!drawn)
        if (auto done = render_group_children(context, buffer, layer.id, depth + 1); !done) return done;
    // 3. Layer mask: one that cannot be rendered fails the group instead of drawing it unmasked.
    std::optional<std::vector<std::uint8_t>> mask;
    if (layer.mask) {
        if (auto fresh = layer.mask->refresh_pixmap(); !fresh) return std::unexpected("Layer mask: " + fresh.error());
        const RenderImage* image = layer.mask->render_image();
        if (image != nullptr && image->width > 0 && image->height > 0) {
            auto source = raster::Pixmap::create(image->width, image->height);
            if (!source) return std::unexpected("Layer mask: " + source.error());
            std::memcpy(source->data_mut().data(), image->pixels.bytes().data(), source->data().size());
            auto placed = raster::Pixmap::create(target.width(), target.height());
            if (!placed) return std::unexpected("Layer mask: " + placed.error());
            raster::draw_pixmap(*placed, 0, 0, *source,
                                {1, raster::BlendMode::SourceOver, raster::FilterQuality::Nearest},
                                context.transform * raster_transform(layer.content_transform()));
            auto bytes = luminance_bytes(*placed);
            if (!bytes) return std::unexpected("Layer mask: " + bytes.error());
            mask = std::move(*bytes);
        }
    }
    // 4. Artwork mask; one that cannot be built fails the group rather than drawing it unmasked.
    auto artwork = artwork_masks::combined_mask(layer.artwork_masks, *context.document, context.transform,
                                                target.width(), target.height(), context.animated, context.time,
                                                context.display_states);
    if (!artwork) return std::unexpected(std::move(artwork.error()));
    // 5. Backdrop mode: mix the composed buffer into the target byte by byte.
    if (backdrop) {
        const double a = std::clamp(static_cast<double>(layer.opacity) * layer.fill_opacity, 0.0, 1.0);
        auto out = target.data_mut();
        const auto in = buffer.data();
        const std::size_t pixels = std::min(out.size(), in.size()) / 4;
        for (std::size_t i = 0; i < pixels; ++i) {
            const double alpha = mask ? a * (*mask)[i] / 255.0 : a;
            for (int k = 0; k < 4; ++k) {
                const std::size_t j = i * 4 + k;
                out[j] = round_byte(in[j] * alpha + out[j] * (1 - alpha));
            }
        }
        return {};
    }
    // 6. Isolated buffer.
    if (mask) {
        auto px = buffer.data_mut();
        for (std::size_t i = 0; i < mask->size(); ++i) {
            const std::uint32_t m = (*mask)[i];
            for (int k = 0; k < 4; ++k) {
                const std::uint32_t t = px[i * 4 + k] * m + 128;
                px[i * 4 + k] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
            }
        }
    }
    const raster::Mask* artwork_mask = *artwork ? &**artwork : nullptr;
    const bool styled = effects && !scaled.legacy_composite &&
                        std::any_of(scaled.items.begin(), scaled.items.end(), filter::is_layer_style);
    if (styled || layer.fill_opacity < 1 || layer.blend_interior) {
        if (effects) {
            for (const Fx& fx : scaled.items) {
                if (filter::is_layer_style(fx)) continue;
                if (auto done = filter::apply_effect(buffer, fx); !done) return done;
            }
        }
        return appearance::composite_with_effects(target, std::move(buffer), scaled, {},
                                                  blend_mode_operator(layer.blend), layer.blend_interior,
                                                  layer.opacity, layer.fill_opacity, artwork_mask);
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
                            {std::clamp(layer.opacity, 0.0f, 1.0f), blend_mode_operator(layer.blend),
                             raster::FilterQuality::Nearest},
                            {}, artwork_mask);
        return {};
    }
    blit_layer_buffer(target, finished,
                      result ? cached_content_bounds(layer.id, result) : content_bounds(finished), layer.blend, {}, layer.opacity);
    return {};
}

std::expected<void, std::string> render_layer_list(raster::Pixmap& target, const Document& document,
                                                   const std::vector<std::size_t>& indices,
                                                   const raster::Transform& transform, float time,
                                                   const DisplayStateMap& states) {
    const auto context = LayerRenderContext::build(document, transform, true, time, {}, states);
    return render_layer_run(context, target, indices, 0, true);
}

}  // namespace groups
}  // namespace tsr::compositor
