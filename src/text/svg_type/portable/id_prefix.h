#pragma once
// References to the ids of a text's definitions made to follow those ids once they carry a
// per-object prefix: in attribute values of a stored text tree and of the flow sources that
// the tree keeps as JSON.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_records.h"

namespace tsr::svg_type {

// An attribute value with its references to `ids` prefixed: a value that is exactly "#" and
// an id, and every "url(#" id ")" inside it.
std::string prefix_id_value(std::string_view value, const std::vector<std::string>& ids, std::string_view prefix);

// Prefixes the id references of every element of the tree, and of the trees stored in its
// "data-tsr-flow-source" attributes (read and written back even when nothing changes).
// Fails with the JSON reader's or writer's message; changes made before stay.
std::expected<void, std::string> prefix_id_references(TextNode& tree, const std::vector<std::string>& ids,
                                                       std::string_view prefix);

}  // namespace tsr::svg_type
