#include "document/layers_schema.h"

#include "document/records_schema.h"

namespace tsr {

std::expected<void, std::string> write_layers_value(json::Value& object, const std::vector<Layer>& layers) {
    auto& entries = object.as_object();
    entries.erase("layers");
    json::ValueBuilder builder;
    if (!schema::Codec<std::vector<Layer>>::write(builder, layers)) return std::unexpected(builder.error());
    entries.insert_or_assign("layers", builder.take());
    return {};
}

}  // namespace tsr
