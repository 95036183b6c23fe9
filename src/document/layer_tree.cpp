#include <algorithm>
#include <unordered_set>

#include "document/descendants.h"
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

namespace tsr::document {

std::vector<std::uint64_t> collect_descendant_shape_ids(const Document& doc, std::size_t layer_index,
                                                        std::uint64_t shape_id) {
    std::vector<std::uint64_t> out;
    if (layer_index >= doc.layers.size()) return out;
    const LayerKind::Vector* vec = doc.layers[layer_index].kind.vector();
    if (vec == nullptr) return out;
    // Level by level; the seen set also ends a cycle of parent links.
    std::unordered_set<std::uint64_t> seen{shape_id};
    std::vector<std::uint64_t> frontier{shape_id};
    while (!frontier.empty()) {
        std::vector<std::uint64_t> children;
        for (const std::uint64_t p : frontier)
            for (const Shape& s : vec->shapes)
                if (s.layout.parent == p && seen.insert(s.id).second) children.push_back(s.id);
        out.insert(out.end(), children.begin(), children.end());
        frontier = std::move(children);
    }
    return out;
}

}  // namespace tsr::document
