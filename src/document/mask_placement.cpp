#include "document/mask_placement.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "document/document.h"

namespace tsr::artwork_mask {

std::vector<MaskSource> mask_source_ids(const Document& document) {
    std::unordered_map<std::uint64_t, std::uint64_t> holder;
    for (const Layer& layer : document.layers)
        if (const auto* vec = layer.kind.vector())
            for (const Shape& s : vec->shapes) holder.try_emplace(s.id, layer.id);
    std::vector<MaskSource> out;
    auto add = [&](const std::vector<ArtworkMask>& masks) {
        for (const ArtworkMask& m : masks) {
            MaskSource node = m.source;
            if (node.shape)
                if (auto it = holder.find(*node.shape); it != holder.end()) node.layer = it->second;
            if (std::find(out.begin(), out.end(), node) == out.end()) out.push_back(node);
        }
    };
    for (const Layer& layer : document.layers) {
        add(layer.artwork_masks);
        if (const auto* vec = layer.kind.vector())
            for (const Shape& s : vec->shapes) add(s.artwork_masks);
    }
    return out;
}

}  // namespace tsr::artwork_mask

namespace tsr::placement {

namespace {

using Affine = std::array<float, 6>;

// a ∘ b: b first.
Affine compose(const Affine& a, const Affine& b) {
    return {a[0] * b[0] + a[2] * b[1], a[1] * b[0] + a[3] * b[1], a[0] * b[2] + a[2] * b[3],
            a[1] * b[2] + a[3] * b[3], a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5]};
}

Affine inverse_or_identity(const Affine& m) {
    const float det = m[0] * m[3] - m[1] * m[2];
    if (det == 0 || !std::isfinite(det)) return {1, 0, 0, 1, 0, 0};
    const float r = 1 / det;
    return {m[3] * r, -m[1] * r, -m[2] * r, m[0] * r, (m[2] * m[5] - m[3] * m[4]) * r, (m[1] * m[4] - m[0] * m[5]) * r};
}

}  // namespace

void remap_ids(ArtworkMask& mask, const IdMap& layers, const IdMap& objects, const std::array<float, 6>& moved) {
    MaskSource& src = mask.source;
    if (src.shape ? !objects.contains(*src.shape) : !layers.contains(src.layer)) return;
    if (auto it = layers.find(src.layer); it != layers.end()) src.layer = it->second;
    if (src.shape) src.shape = objects.at(*src.shape);
    mask.transform = compose(compose(moved, mask.transform), inverse_or_identity(moved));
    mask.region_transform = compose(moved, mask.region_transform);
}

}  // namespace tsr::placement
