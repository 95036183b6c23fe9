#include "document/history_target.h"

#include <algorithm>

#include "document/document.h"

namespace tsr::history_target {

HistoryTarget capture(const Document& doc, std::string_view document_key, const SelectionState& state,
                      bool group_cache_valid) {
    const auto& layers = doc.layers;
    HistoryTarget t;
    t.document_key = std::string(document_key);
    if (state.active_layer && *state.active_layer < layers.size()) t.active_layer = layers[*state.active_layer].id;
    t.selected_layer = state.selected_layer;
    if (state.individual_object && state.individual_object->first < layers.size())
        t.individual_object = {{layers[state.individual_object->first].id, state.individual_object->second}};
    for (const auto& [index, object] : state.selection)
        if (index < layers.size()) t.selection.emplace_back(layers[index].id, object);
    if (group_cache_valid && state.group_cache) {
        t.group = HistoryTarget::Group{
            std::vector<std::uint64_t>(state.group_cache->layer_ids.begin(), state.group_cache->layer_ids.end()),
            state.group_cache->anchor};
    }
    return t;
}

std::optional<std::pair<std::size_t, std::uint64_t>> resolve_object(
    const std::unordered_map<std::uint64_t, std::size_t>& index_of, const Document& doc, std::uint64_t layer_id,
    std::uint64_t object_id) {
    auto it = index_of.find(layer_id);
    if (it == index_of.end()) return std::nullopt;
    const Layer& layer = doc.layers[it->second];
    if (object_id == 0) {
        if (layer.is_vector()) return std::nullopt;
    } else if (layer.find_shape(object_id) == nullptr) {
        return std::nullopt;
    }
    return std::pair{it->second, object_id};
}

void restore(const Document& doc, std::string_view document_key, const HistoryTarget& target,
             SelectionState& state) {
    if (target.document_key != document_key) return;
    std::unordered_map<std::uint64_t, std::size_t> index_of;
    index_of.reserve(doc.layers.size());
    for (std::size_t i = 0; i < doc.layers.size(); ++i) index_of.try_emplace(doc.layers[i].id, i);

    auto index = [&](const std::optional<std::uint64_t>& id) -> std::optional<std::size_t> {
        if (!id) return std::nullopt;
        auto it = index_of.find(*id);
        if (it == index_of.end()) return std::nullopt;
        return it->second;
    };
    state.active_layer = index(target.active_layer);
    state.selected_layer = index(target.selected_layer) ? target.selected_layer : std::nullopt;
    state.selection.clear();
    for (const auto& [layer_id, object_id] : target.selection)
        if (auto r = resolve_object(index_of, doc, layer_id, object_id)) state.selection.push_back(*r);
    state.individual_object.reset();
    if (target.individual_object)
        state.individual_object =
            resolve_object(index_of, doc, target.individual_object->first, target.individual_object->second);
    if (target.group) {
        GroupSelectionCache cache;
        cache.document_key = std::string(document_key);
        for (const std::uint64_t id : target.group->layer_ids)
            if (index_of.contains(id)) cache.layer_ids.insert(id);
        for (const auto& [i, object] : state.selection) cache.objects.emplace(doc.layers[i].id, object);
        cache.anchor = target.group->anchor;
        state.group_cache = std::move(cache);
    } else {
        state.group_cache.reset();
    }
}

}  // namespace tsr::history_target
