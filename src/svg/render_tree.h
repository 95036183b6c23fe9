#pragma once
// The parsed document behind a RenderTree handle (private to the SVG module).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "raster/paint.h"
#include "raster/path.h"
#include "svg/render.h"
#include "svg/text_layout.h"
#include "xml/xml.h"

namespace tsr::svg {

class RenderTree {
public:
    std::string text;
    std::optional<xml::Document> doc;
    std::map<std::string, xml::NodeId, std::less<>> ids;
    raster::Point size;
    raster::Point viewport;  // the root's user-space width and height, for percentages
    raster::Transform view;  // viewBox to the width × height viewport
    ParseOptions options;

    // Laid-out text, document order, with one drawable outline per span (text user space).
    std::vector<TextNodeLayout> texts;
    std::vector<std::vector<std::optional<raster::Path>>> text_paths;
    std::map<xml::NodeId, std::size_t> text_index;
    std::shared_ptr<const svg_type::FontDatabase> fonts;
    std::uint64_t font_generation = 0;
};

// The parser's readings of a transform list and of a colour, shared with the text layout.
raster::Transform transform_attribute(std::string_view value);
std::optional<raster::Color> color_value(std::string_view value);
// The parser's reading of path data; none when it draws nothing.
std::optional<raster::Path> path_attribute(std::string_view d);

// Lays out every `text` element of the parsed tree (called by the parser).
void lay_out_text(RenderTree& tree);

}  // namespace tsr::svg
