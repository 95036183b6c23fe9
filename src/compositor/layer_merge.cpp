#include "compositor/layer_merge.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "compositor/effect_scale.h"
#include "compositor/shapes.h"
#include "compositor/svg_effects.h"
#include "compositor/world_transform.h"
#include "document/document.h"
#include "svg/render.h"
#include "svg/scene.h"

namespace tsr::layer_merge {

namespace {

constexpr std::size_t kMaxParentSteps = 64;

using compositor::FloatBounds;

// Union that keeps a previous coordinate wherever the new one comes out NaN.
void add(std::optional<FloatBounds>& result, const FloatBounds& r, float e) {
    const FloatBounds grown{r.left - e, r.top - e, r.right + e, r.bottom + e};
    if (!result) {
        result = grown;
        return;
    }
    const auto keep = [](float previous, float next) { return std::isnan(next) ? previous : next; };
    result->left = keep(result->left, std::fmin(result->left, grown.left));
    result->top = keep(result->top, std::fmin(result->top, grown.top));
    result->right = keep(result->right, std::fmax(result->right, grown.right));
    result->bottom = keep(result->bottom, std::fmax(result->bottom, grown.bottom));
}

std::optional<std::size_t> group_index(const Document& d, std::uint64_t id) {
    for (std::size_t i = 0; i < d.layers.size(); ++i) {
        if (d.layers[i].id == id && d.layers[i].is_group) return i;
    }
    return std::nullopt;
}

// The chain from j's parent up to and including s; none when s is not an ancestor of j.
std::optional<std::vector<std::size_t>> enclosing(const Document& d, std::size_t j, std::size_t s) {
    std::vector<std::size_t> chain;
    if (j == s) return chain;
    std::vector<std::size_t> visited{j};
    std::optional<std::uint64_t> parent = d.layers[j].parent;
    for (std::size_t step = 0; parent && step < kMaxParentSteps; ++step) {
        const auto g = group_index(d, *parent);
        if (!g || std::find(visited.begin(), visited.end(), *g) != visited.end()) break;
        visited.push_back(*g);
        chain.push_back(*g);
        if (*g == s) return chain;
        parent = d.layers[*g].parent;
    }
    return std::nullopt;
}

compositor::LayerDisplayState pose(const Document& d, std::uint64_t id, const compositor::DisplayStateMap& states,
                                   float time) {
    return compositor::object_display_state(id, true, d, &states, time).value_or(compositor::LayerDisplayState{});
}

}  // namespace

std::expected<FloatBounds, std::string> merged_content_bounds(const Document& d, std::span<const std::size_t> sources,
                                                              const Document& scope,
                                                              const compositor::DisplayStateMap& states, float time) {
    std::optional<FloatBounds> result;
    for (const std::size_t s : sources) {
        if (s >= d.layers.size()) continue;
        for (std::size_t j = 0; j < d.layers.size(); ++j) {
            const auto chain = enclosing(d, j, s);
            if (!chain) continue;
            const Layer& layer = d.layers[j];
            if (!layer.visible) continue;
            if (std::any_of(chain->begin(), chain->end(), [&](std::size_t e) { return !d.layers[e].visible; })) continue;
            float m = compositor::effects_bleed_margin(layer.filters);
            for (const std::size_t e : *chain) m += compositor::effects_bleed_margin(d.layers[e].filters);

            if (const auto* r = layer.kind.raster()) {
                const auto state = pose(d, layer.id, states, time);
                float cx = 0, cy = 0;
                if (auto b = layer.kind.raster_bounds()) {
                    cx = (b->min.x + b->max.x) / 2;
                    cy = (b->min.y + b->max.y) / 2;
                }
                const auto transform =
                    compositor::layer_transform_matrix(state, cx, cy) * compositor::raster_transform(layer.content_transform());
                const FloatBounds px{0, 0, static_cast<float>(r->pixels.width), static_cast<float>(r->pixels.height)};
                if (auto mapped = compositor::transformed_rect_bounds(px, transform)) add(result, *mapped, m + 2);
            } else if (const auto* v = layer.kind.vector()) {
                for (const Shape& shape : v->shapes) {
                    if (!shape.visible || shape.guide) continue;
                    const auto state = pose(d, shape.id, states, time);
                    const auto world = compositor::layer_world_transform(d.layers, j, shape.id);
                    if (auto b = compositor::shape_device_bounds(shape, world, state)) add(result, *b, m + 2);
                }
            }
            if (layer.svg_filter) {
                auto scene = svg_effects::effect_scene(d, j, true, time, &states);
                if (!scene) return std::unexpected(std::move(scene.error()));
                if (auto b = svg::tree_bounds(**scene)) add(result, {b->left(), b->top(), b->right(), b->bottom()}, m + 2);
            }
        }
    }
    // The scope written as SVG catches what the geometry above cannot measure.
    const bool vector_content = std::any_of(scope.layers.begin(), scope.layers.end(), [](const Layer& l) {
        const auto* v = l.kind.vector();
        return v && !v->shapes.empty();
    });
    const bool clipped = std::any_of(scope.layers.begin(), scope.layers.end(), [](const Layer& l) { return l.clipped; });
    if (!compositor::needs_native_render(scope) && !clipped && vector_content) {
        auto markup = svg::scene_svg_markup(scope, svg_effects::svg_display_states(states));
        if (!markup) return std::unexpected(std::move(markup.error()));
        auto scene = svg::build_svg_with_assets(*markup);
        if (!scene) return std::unexpected(std::move(scene.error()));
        if (auto b = svg::tree_bounds(**scene)) add(result, {b->left(), b->top(), b->right(), b->bottom()}, 2);
    }
    return snap_merge_bounds(result.value_or(FloatBounds{0, 0, 1, 1}));
}

std::expected<FloatBounds, std::string> snap_merge_bounds(const FloatBounds& rect) {
    const FloatBounds r{std::floor(rect.left), std::floor(rect.top), std::ceil(rect.right), std::ceil(rect.bottom)};
    if (!std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) || !std::isfinite(r.bottom))
        return std::unexpected(std::string(kInvalidMergeBounds));
    const float w = std::max(r.right - r.left, 0.0f);
    const float h = std::max(r.bottom - r.top, 0.0f);
    if (w == 0 || h == 0 || w >= 4294967295.0f || h >= 4294967295.0f)
        return std::unexpected(std::string(kInvalidMergeBounds));
    return r;
}

}  // namespace tsr::layer_merge

namespace tsr::compositor {

bool needs_native_render(const Document& document) { return svg::has_native_samples(document); }

}  // namespace tsr::compositor
