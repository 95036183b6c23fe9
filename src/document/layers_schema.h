#pragma once
// Writers of the layer list beyond the record table: the value-tree form of `layers`.
#include <expected>
#include <string>
#include <vector>

#include "document/layer.h"
#include "json/value.h"

namespace tsr {

// Puts `layers` into a value-tree object under construction, one object per layer in list
// order, replacing an earlier `layers` entry. On failure the object keeps no `layers`.
std::expected<void, std::string> write_layers_value(json::Value& object, const std::vector<Layer>& layers);

}  // namespace tsr
