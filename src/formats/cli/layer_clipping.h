#pragma once
// Exchange writers that cannot represent layer clipping refuse it instead of dropping it.
#include <expected>
#include <string>
#include <string_view>

namespace tsr {
struct Document;
}  // namespace tsr

namespace tsr::export_ {

// Fails with "LayerClippingUnsupported: {format} cannot retain layer clipping yet. ..." at the
// first clipped layer of the document or its nested compositions, or with the composition
// tree's own limit message.
std::expected<void, std::string> reject_layer_clipping(const Document& doc, std::string_view format);

}  // namespace tsr::export_
