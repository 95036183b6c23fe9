#pragma once
// Export sources cut out of a document: an area of the page, or the selected artwork as a
// self-contained document of its own.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>

#include "document/document.h"

namespace tsr::export_ {

inline constexpr const char* kInvalidExportArea = "The export area has invalid dimensions";

// The document cut down to the area: the area's minimum corner becomes the origin, the page
// becomes the area's size (each side at least 1) and all content moves with it. Pixel
// selection, guides and comment pins only fit the uncut page and are dropped.
std::expected<Document, std::string> validate_export_area(Document doc, float min_x, float min_y, float max_x,
                                                          float max_y);

namespace target {

// (layer index, object id); id 0 stands for the whole layer.
using SelectionEntry = std::pair<std::uint64_t, std::uint64_t>;

inline constexpr const char* kNothingSelected = "Select artwork to export";
inline constexpr const char* kUnboundedStroke = "Could not bound the selected stroke";

// A copy holding only the selected objects and what they need to render as on the canvas,
// cropped to their visible extent, transparent, with one artboard over the whole result.
// The open document is only read.
std::expected<Document, std::string> selection_document(const Document& doc,
                                                        std::span<const SelectionEntry> entries);

}  // namespace target
}  // namespace tsr::export_
