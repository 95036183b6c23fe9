#include "compositor/group_clipping.h"

#include <algorithm>
#include <cmath>

#include "compositor/effect_scale.h"
#include "deep_color/composite.h"
#include "document/document.h"
#include "filter/appearance.h"
#include "filter/effects.h"
#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"

namespace tsr::compositor::group_clipping {

namespace {

bool effects_active(const FilterStack& s) { return s.enabled && !s.items.empty(); }

bool pass_through_base(const Layer& base) {
    return base.is_group && base.pass_through && !effects_active(base.filters) && base.artwork_masks.empty() &&
           !base.svg_filter;
}

deep_color::Pixel straight(const std::uint8_t* p) {
    if (p[3] == 0) return {0, 0, 0, 0};
    const float a = p[3];
    return {p[0] / a, p[1] / a, p[2] / a, a / 255.0f};
}

}  // namespace

float render_scale(const raster::Transform& t) { return std::sqrt(t.sx * t.sx + t.kx * t.kx); }

std::expected<void, std::string> composite_buffer_as_layer(raster::Pixmap& target, raster::Pixmap buffer,
                                                           const Layer& layer, float scale) {
    FilterStack stack = layer.filters;
    scale_effects(stack.items, scale);
    if (effects_active(stack)) {
        for (const Fx& fx : stack.items) {
            if (filter::is_layer_style(fx)) continue;
            if (auto done = filter::apply_effect(buffer, fx); !done) return done;
        }
    }
    return appearance::composite_with_effects(target, std::move(buffer), stack, {}, blend_mode_operator(layer.blend),
                                              layer.blend_interior, layer.opacity, layer.fill_opacity, nullptr);
}

std::expected<void, std::string> composite_clipping_run(const LayerRenderContext& context, raster::Pixmap& target,
                                                        std::span<const std::size_t> indices, std::uint32_t depth) {
    const auto& layers = context.document->layers;
    const std::size_t base_index = indices.front();
    const Layer& base = layers[base_index];
    if (!base.visible || !(base.opacity > 0)) return {};
    const bool pass_through = pass_through_base(base);
    const std::uint64_t pixels = std::uint64_t{target.width()} * target.height();
    if (pixels >= (std::uint64_t{1} << 59)) return std::unexpected(std::string("Pixel dimensions overflow addressable memory"));
    auto admission = MemoryLease::acquire(PixelBudget::global(), pixels * 4 * (pass_through ? 5 : 2));
    if (!admission) return std::unexpected(std::move(admission.error()));

    auto created = raster::Pixmap::create(target.width(), target.height());
    if (!created) return std::unexpected(std::string("Could not allocate clipping base"));
    raster::Pixmap base_buffer = std::move(*created);
    Layer plain = base;
    plain.opacity = 1;
    plain.fill_opacity = 1;
    plain.blend = BlendMode::Normal;
    plain.filters = FilterStack{};
    plain.pass_through = false;
    if (auto done = groups::render_layer(context, base_buffer, base_index, depth, plain); !done) return done;

    std::optional<raster::Pixmap> snapshot;
    if (pass_through) {
        auto copy = base_buffer.clone();
        if (!copy) return std::unexpected(std::string("Could not allocate clipping base"));
        snapshot = std::move(*copy);
    }
    auto clip_created = raster::Pixmap::create(target.width(), target.height());
    if (!clip_created) return std::unexpected(std::string("Could not allocate clipped layer"));
    raster::Pixmap clip = std::move(*clip_created);

    for (std::size_t k = 1; k < indices.size(); ++k) {
        const Layer& clipped = layers[indices[k]];
        if (!clipped.visible) continue;
        std::fill(clip.data_mut().begin(), clip.data_mut().end(), std::uint8_t{0});
        if (auto done = groups::render_layer_padded(context, clip, indices[k], depth); !done) return done;
        // The float compositor's modes share the document's byte codes.
        const auto mode = static_cast<composite::BlendMode>(static_cast<std::uint8_t>(clipped.blend));
        auto b = base_buffer.data_mut();
        const auto c = clip.data();
        const std::size_t n = std::min(b.size(), c.size()) / 4;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t* bp = b.data() + i * 4;
            const std::uint8_t ab = bp[3];
            if (ab == 0) {
                bp[0] = bp[1] = bp[2] = 0;
                continue;
            }
            deep_color::Pixel backdrop = straight(bp);
            backdrop[3] = 1;
            const deep_color::Pixel r = composite::blend_pixel(backdrop, straight(c.data() + i * 4), mode, 1);
            for (int ch = 0; ch < 3; ++ch) {
                const float v = std::round(r[ch] * static_cast<float>(ab));
                bp[ch] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, static_cast<float>(ab)));
            }
        }
    }

    const float scale = render_scale(context.transform);
    if (!pass_through) return composite_buffer_as_layer(target, std::move(base_buffer), base, scale);

    // A pass-through base draws its children onto the backdrop; the clipping is added to that
    // render as the difference it makes to the group composited over the untouched backdrop.
    auto before = target.clone();
    if (!before) return std::unexpected(std::move(before.error()));
    auto unclipped = before->clone();
    if (!unclipped) return std::unexpected(std::move(unclipped.error()));
    raster::Pixmap with_clip = std::move(*before);
    if (auto done = groups::render_layer_padded(context, target, base_index, depth); !done) return done;
    if (auto done = composite_buffer_as_layer(with_clip, std::move(base_buffer), base, scale); !done) return done;
    if (auto done = composite_buffer_as_layer(*unclipped, std::move(*snapshot), base, scale); !done) return done;
    auto t = target.data_mut();
    const auto x = with_clip.data();
    const auto y = unclipped->data();
    const std::size_t n = std::min({t.size(), x.size(), y.size()}) / 4;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* tp = t.data() + i * 4;
        const std::uint8_t* xp = x.data() + i * 4;
        const std::uint8_t* yp = y.data() + i * 4;
        const int alpha = std::clamp(int{tp[3]} + xp[3] - yp[3], 0, 255);
        for (int ch = 0; ch < 3; ++ch) {
            const int v = int{tp[ch]} + xp[ch] - yp[ch];
            tp[ch] = static_cast<std::uint8_t>(v < 0 ? 0 : std::min(v, alpha));
        }
        tp[3] = static_cast<std::uint8_t>(alpha);
    }
    return {};
}

}  // namespace tsr::compositor::group_clipping
