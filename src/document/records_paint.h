#pragma once
// Path lists read straight from JSON text by readers that walk their record by hand: the
// selection path of a restored tab and the contours of polygon geometry and text frames.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "geom/geom.h"

namespace tsr::json {
class TextReader;
}  // namespace tsr::json

namespace tsr {

namespace anchor {
// The next value as an optional list of anchors: null is no list, an array its anchors in
// order. The reader is left after the value; errors carry the reader's position.
std::expected<std::optional<std::vector<Anchor>>, std::string> deserialize_optional_list_json(json::TextReader& r);
}  // namespace anchor

// The next value as a list of contours, each a list of points.
std::expected<std::vector<std::vector<Pt>>, std::string> read_contour_list_json(json::TextReader& r);

}  // namespace tsr
