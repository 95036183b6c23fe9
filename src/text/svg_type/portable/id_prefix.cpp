#include "text/svg_type/portable/id_prefix.h"

#include "text/svg_type/stored_records.h"
#include "text/svg_type_records.h"

namespace tsr::svg_type {

namespace {

std::expected<void, std::string> prefix_node(TextNode& node, const std::vector<std::string>& ids,
                                             std::string_view prefix);

std::expected<void, std::string> prefix_flow_source(std::string& value, const std::vector<std::string>& ids,
                                                    std::string_view prefix) {
    auto record = FlowSource::deserialize_json(value);
    if (!record) return std::unexpected(record.error());
    if (auto r = prefix_node(record->root, ids, prefix); !r) return r;
    auto json = write_flow_source(*record);
    if (!json) return std::unexpected(json.error());
    value = std::move(*json);
    return {};
}

std::expected<void, std::string> prefix_node(TextNode& node, const std::vector<std::string>& ids,
                                             std::string_view prefix) {
    auto* element = std::get_if<text_node::Element>(&node.v);
    if (element == nullptr) return {};
    if (!ids.empty())
        for (auto& [name, value] : element->attributes) value = prefix_id_value(value, ids, prefix);
    if (auto it = element->attributes.find("data-tsr-flow-source"); it != element->attributes.end())
        if (auto r = prefix_flow_source(it->second, ids, prefix); !r) return r;
    for (TextNode& child : element->children)
        if (auto r = prefix_node(child, ids, prefix); !r) return r;
    return {};
}

}  // namespace

std::string prefix_id_value(std::string_view value, const std::vector<std::string>& ids, std::string_view prefix) {
    std::string out(value);
    for (const std::string& id : ids) {
        if (out.size() == id.size() + 1 && out[0] == '#' && std::string_view(out).substr(1) == id) {
            out = "#" + std::string(prefix) + id;
        }
        const std::string from = "url(#" + id + ")";
        const std::string to = "url(#" + std::string(prefix) + id + ")";
        for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
            out.replace(at, from.size(), to);
    }
    return out;
}

std::expected<void, std::string> prefix_id_references(TextNode& tree, const std::vector<std::string>& ids,
                                                      std::string_view prefix) {
    return prefix_node(tree, ids, prefix);
}

}  // namespace tsr::svg_type
