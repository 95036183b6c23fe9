#include <algorithm>

#include "document/document.h"

namespace tsr {

namespace {

constexpr std::size_t kMaxAncestors = 64;

}  // namespace

std::vector<std::size_t> Document::ancestor_indices(std::size_t index) const {
    std::vector<std::size_t> out;
    if (index >= layers.size()) return out;
    std::optional<std::uint64_t> parent = layers[index].parent;
    while (parent) {
        const std::uint64_t p = *parent;
        auto it = std::find_if(layers.begin(), layers.end(), [&](const Layer& l) { return l.id == p && l.is_group; });
        if (it == layers.end()) break;
        const auto found = static_cast<std::size_t>(it - layers.begin());
        if (found == index || std::find(out.begin(), out.end(), found) != out.end() || out.size() >= kMaxAncestors)
            break;
        out.push_back(found);
        parent = it->parent;
    }
    return out;
}

std::optional<std::size_t> Document::clipping_base(std::size_t index) const {
    if (index >= layers.size()) return std::nullopt;
    const std::optional<std::uint64_t>& parent = layers[index].parent;
    for (std::size_t i = index; i-- > 0;) {
        if (layers[i].parent == parent && !layers[i].clipped) return i;
    }
    return std::nullopt;
}

bool Document::layer_is_visible(std::size_t index) const {
    if (index >= layers.size() || !layers[index].visible) return false;
    auto base_hidden = [&](std::size_t i) {
        if (i == 0 || !layers[i].clipped) return false;
        const auto base = clipping_base(i);
        return base && !layers[*base].visible;
    };
    if (base_hidden(index)) return false;
    for (const std::size_t g : ancestor_indices(index)) {
        if (!layers[g].visible || base_hidden(g)) return false;
    }
    return true;
}

bool Document::layer_is_editable(std::size_t index) const {
    if (index >= layers.size()) return false;
    const Layer& layer = layers[index];
    if (!layer.visible || layer.locked || layer.is_group || !layer_is_visible(index)) return false;
    for (const std::size_t g : ancestor_indices(index)) {
        if (!layers[g].visible || layers[g].locked) return false;
    }
    return true;
}

}  // namespace tsr
