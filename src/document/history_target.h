#pragma once
// Selection state taken just before and just after an edit, by ids, so that undo and redo can
// bring back what was selected although layer positions changed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tsr {

struct Document;

struct HistoryTarget {
    struct Group {
        std::vector<std::uint64_t> layer_ids;  // ascending
        std::uint64_t anchor = 0;
        friend bool operator==(const Group&, const Group&) = default;
    };

    std::optional<std::uint64_t> active_layer;
    std::optional<std::uint64_t> selected_layer;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> individual_object;  // (layer id, object id)
    std::string document_key;
    // (layer id, object id) in selection order; object id 0 is a whole raster layer.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> selection;
    std::optional<Group> group;
    friend bool operator==(const HistoryTarget&, const HistoryTarget&) = default;
};

// The application's group selection cache.
struct GroupSelectionCache {
    std::string document_key;
    std::set<std::uint64_t> layer_ids;
    std::set<std::pair<std::uint64_t, std::uint64_t>> objects;  // (layer id, object id)
    std::uint64_t anchor = 0;
    friend bool operator==(const GroupSelectionCache&, const GroupSelectionCache&) = default;
};

// The selection fields of a tab that a target mirrors; layers by index.
struct SelectionState {
    std::optional<std::size_t> active_layer;
    std::optional<std::uint64_t> selected_layer;  // a layer id
    std::optional<std::pair<std::size_t, std::uint64_t>> individual_object;
    std::vector<std::pair<std::size_t, std::uint64_t>> selection;
    std::optional<GroupSelectionCache> group_cache;
    friend bool operator==(const SelectionState&, const SelectionState&) = default;
};

namespace history_target {

// A snapshot of `state` in ids. `group_cache_valid` is the application's own test of its cache.
HistoryTarget capture(const Document& doc, std::string_view document_key, const SelectionState& state,
                      bool group_cache_valid);
// Installs what `target` describes, resolved against `doc`; a target of another tab
// changes nothing.
void restore(const Document& doc, std::string_view document_key, const HistoryTarget& target,
             SelectionState& state);
// (layer index, object id) for a pair of ids: object id 0 needs a layer that is not a vector
// layer, any other id a vector layer holding that shape.
std::optional<std::pair<std::size_t, std::uint64_t>> resolve_object(
    const std::unordered_map<std::uint64_t, std::size_t>& index_of, const Document& doc, std::uint64_t layer_id,
    std::uint64_t object_id);

}  // namespace history_target
}  // namespace tsr
