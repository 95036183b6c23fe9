#pragma once
// One layout frame as a document of its own, for frame export and preview.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "document/document.h"

namespace tsr::layout_export {

// A transparent document exactly the frame's size holding the frame with its contents moved to
// the origin, the group layers around its layer, the artwork its masks need and the design
// tokens its shapes use. `source` is never changed.
std::expected<Document, std::string> export_isolated_frame(const Document& source, std::size_t layer_index,
                                                           std::uint64_t frame_id);

// The name the SVG writer knows it by.
inline std::expected<Document, std::string> isolated_frame_document(const Document& source, std::size_t layer_index,
                                                                    std::uint64_t frame_id) {
    return export_isolated_frame(source, layer_index, frame_id);
}

// Copies into `isolated` the sources its artwork masks name, from `source`, moved by `offset`,
// then moves every mask's placement by `offset` and checks the masks.
std::expected<void, std::string> bring_mask_sources(Document& isolated, const Document& source, Pt offset);

}  // namespace tsr::layout_export
