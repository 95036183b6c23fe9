#include "channels/layer_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tsr::masking {

namespace {

constexpr std::uint64_t kMaxDocumentGridPixels = 64'000'000;

// Rounded up, at least 1, saturated; NaN gives 1.
std::uint32_t grid_extent(float v) {
    const double c = std::ceil(static_cast<double>(v));
    if (!(c >= 1.0)) return 1;
    if (c >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(c);
}

bool ancestors_unlocked(const Document& document, std::size_t layer) {
    for (const std::size_t g : document.ancestor_indices(layer))
        if (document.layers[g].locked) return false;
    return true;
}

bool takes_new_selection(const Document& document, std::size_t i) {
    const Layer& layer = document.layers[i];
    return layer.visible && !layer.locked && layer.is_raster() && document.layer_is_editable(i);
}

}  // namespace

std::optional<RasterPlacement> raster_size(const Layer& layer) {
    const auto* r = layer.kind.raster();
    if (r == nullptr) return std::nullopt;
    const bool stored = std::fabs(r->size.x) > 0.5f && std::fabs(r->size.y) > 0.5f;
    const Pt size = stored ? r->size : Pt{static_cast<float>(r->pixels.width), static_cast<float>(r->pixels.height)};
    return RasterPlacement{r->origin, size, r->rotation};
}

PixelGrid document_grid(const Document& document) {
    return {{1, 0, 0, 1, 0, 0}, grid_extent(document.width), grid_extent(document.height)};
}

std::optional<PixelGrid> layer_pixel_grid(const Document& document, std::size_t i) {
    if (i >= document.layers.size()) return std::nullopt;
    const Layer& layer = document.layers[i];
    if (layer.locked || !ancestors_unlocked(document, i)) return std::nullopt;
    PixelGrid grid;
    if (const auto* r = layer.kind.raster()) {
        grid.width = r->pixels.width;
        grid.height = r->pixels.height;
    } else if (layer.mask_size.x > 0 && layer.mask_size.y > 0) {
        if (layer.mask) {
            grid.width = layer.mask->width;
            grid.height = layer.mask->height;
        } else {
            grid.width = grid_extent(layer.mask_size.x);
            grid.height = grid_extent(layer.mask_size.y);
        }
    } else {
        const PixelGrid doc = document_grid(document);
        grid.width = doc.width;
        grid.height = doc.height;
    }
    grid.transform = channels::from_affine(layer.content_transform());
    return grid;
}

// The layer grid the rule picks; none means the document grid.
static std::optional<PixelGrid> chosen_layer_grid(const Document& document, std::optional<std::size_t> active_layer) {
    const auto& layers = document.layers;
    if (active_layer) {
        if (*active_layer >= layers.size() || !takes_new_selection(document, *active_layer)) return std::nullopt;
        return layer_pixel_grid(document, *active_layer);
    }
    for (std::size_t i = layers.size(); i-- > 0;) {
        if (takes_new_selection(document, i)) return layer_pixel_grid(document, i);
    }
    return std::nullopt;
}

PixelGrid new_selection_grid(const Document& document, std::optional<std::size_t> active_layer) {
    if (auto grid = chosen_layer_grid(document, active_layer)) return *grid;
    return document_grid(document);
}

std::optional<PixelGrid> selection_grid(const Document& document, std::optional<std::size_t> active_layer) {
    if (auto grid = chosen_layer_grid(document, active_layer)) return grid;
    const PixelGrid grid = document_grid(document);
    if (std::uint64_t{grid.width} * grid.height > kMaxDocumentGridPixels) return std::nullopt;
    return grid;
}

Pt document_to_layer_pixel(const Document& document, std::size_t layer, Pt point) {
    if (layer >= document.layers.size()) return point;
    const auto inverse = channels::to_raster_transform(channels::from_affine(document.layers[layer].content_transform())).invert();
    if (!inverse) return point;
    const raster::Point p = inverse->map({point.x, point.y});
    return {p.x, p.y};
}

}  // namespace tsr::masking
