#pragma once
// The float compositor over the document model: documents mapped onto the compositor's input and
// rendered at an integer or export scale.
#include <cstdint>
#include <expected>
#include <string>

#include "deep_color/composite.h"

namespace tsr {
struct Document;
class Pixels;
}  // namespace tsr

namespace tsr::deep_color {

// The compositor's view of the document. Shape gradient fields are built at `render_scale`.
std::expected<composite::FloatDocument, std::string> float_document(const Document& document,
                                                                   float render_scale);
// The raster form the compositor reads (the 8-bit data and native samples copied).
std::expected<Raster, std::string> raster_of(const Pixels& pixels);

// Cancel check, `Document::validate`, then the float compositor.
std::expected<Raster, std::string> render_native_float(const Document& document, std::uint32_t scale,
                                                       const composite::Progress& progress);
std::expected<Raster, std::string> render_native_float_scaled(const Document& document,
                                                              const composite::Progress& progress,
                                                              double export_scale);

}  // namespace tsr::deep_color
