#include "formats/cli/layer_clipping.h"

#include "document/document.h"
#include "project/revision.h"

namespace tsr::export_ {

std::expected<void, std::string> reject_layer_clipping(const Document& doc, std::string_view format) {
    auto docs = project::collect_compositions(doc);
    if (!docs) return std::unexpected(std::move(docs.error()));
    for (const Document* d : *docs) {
        for (const Layer& layer : d->layers) {
            if (layer.clipped) {
                return std::unexpected("LayerClippingUnsupported: " + std::string(format) +
                                       " cannot retain layer clipping yet. Save .tsr or export PSD/PSB, PNG or TIFF.");
            }
        }
    }
    return {};
}

}  // namespace tsr::export_
