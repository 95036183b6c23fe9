#include "compositor/queries.h"

#include <cmath>

#include "compositor/groups.h"
#include "document/document.h"
#include "raster/pixmap.h"

namespace tsr::compositor {

namespace {

std::optional<std::size_t> base_of(const Document& document, std::size_t c) {
    const auto& layers = document.layers;
    if (c == 0 || c >= layers.size() || !layers[c].clipped) return std::nullopt;
    const auto& parent = layers[c].parent;
    for (std::size_t i = c; i-- > 0;) {
        if (layers[i].parent == parent && !layers[i].clipped) return i;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::size_t> clip_base_index(const Document& document, std::span<const std::size_t> indices) {
    std::vector<std::size_t> out;
    for (const std::size_t i : indices) {
        if (auto b = base_of(document, i)) out.push_back(*b);
    }
    return out;
}

bool clip_hit(const Document& document, std::size_t layer_index, bool animated, const DisplayStateMap& states,
              float x, float y, float time) {
    std::vector<std::size_t> chain{layer_index};
    if (layer_index < document.layers.size()) {
        const auto ancestors = document.ancestor_indices(layer_index);
        chain.insert(chain.end(), ancestors.begin(), ancestors.end());
    }
    const auto bases = clip_base_index(document, chain);
    for (const std::size_t b : bases) {
        if (!document.layer_is_visible(b)) return false;
        auto pixel = raster::Pixmap::create(1, 1);
        if (!pixel) return false;
        const raster::Transform at{1, 0, 0, 1, 0.5f - x, 0.5f - y};
        if (!render_single_layer(*pixel, document, b, at, animated, time, states)) return false;
        if (pixel->pixel(0, 0).a < 9) return false;
    }
    return true;
}

std::expected<void, std::string> render_single_layer(raster::Pixmap& target, const Document& document,
                                                     std::size_t layer_index, const raster::Transform& transform,
                                                     bool animated, float time, const DisplayStateMap& states) {
    if (layer_index >= document.layers.size()) return std::unexpected(std::string(kMissingClippingBase));
    Layer plain = document.layers[layer_index];
    plain.filters.items.clear();
    plain.filters.enabled = true;
    plain.filters.legacy_composite = false;
    plain.pass_through = false;
    plain.blend = BlendMode::Normal;
    const auto context = LayerRenderContext::build(document, transform, animated, time, {}, states);
    return groups::render_layer(context, target, layer_index, 0, plain);
}

std::optional<std::uint64_t> first_locked_shape(std::span<const Layer> layers, std::size_t layer_index,
                                                std::span<const std::uint64_t> shape_ids) {
    if (layer_index >= layers.size()) return std::nullopt;
    const auto* vector = layers[layer_index].kind.vector();
    if (vector == nullptr) return std::nullopt;
    for (const std::uint64_t id : shape_ids) {
        for (const Shape& shape : vector->shapes) {
            if (shape.id != id) continue;
            if (shape.locked) return id;
            break;
        }
    }
    return std::nullopt;
}

bool any_outside_unit_range(std::span<const float> a, std::span<const float> b) {
    const auto outside = [](float v) { return !std::isfinite(v) || std::fabs(v) > 1.0f; };
    for (const float v : a)
        if (outside(v)) return true;
    for (const float v : b)
        if (outside(v)) return true;
    return false;
}

bool any_without_sibling_below(std::span<const Layer> layers, std::span<const std::size_t> indices) {
    for (const std::size_t i : indices) {
        if (i >= layers.size()) return true;
        bool found = false;
        for (std::size_t j = 0; j < i && !found; ++j) found = layers[j].parent == layers[i].parent;
        if (!found) return true;
    }
    return false;
}

}  // namespace tsr::compositor
