#pragma once
// Spot inks laid over a composite, and documents whose spot inks become a raster layer.
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "raster/geometry.h"
#include "raster/pixmap.h"

namespace tsr {
struct Document;
struct Channel;
}  // namespace tsr

namespace tsr::channels {

void draw_spot_channels(raster::Pixmap& image, std::span<const Channel> channels, const raster::Transform& transform);

// None: the document has no spot ink and is used as it is.
std::expected<std::optional<Document>, std::string> flatten_spot_inks(const Document& document);

}  // namespace tsr::channels
