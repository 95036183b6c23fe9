#pragma once
// Parsing SVG text into a render tree and drawing it onto raster pixmaps.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "raster/geometry.h"
#include "raster/mask.h"
#include "raster/paint.h"
#include "raster/path.h"
#include "raster/pixmap.h"

namespace tsr {
struct SvgPattern;
}
namespace tsr::svg_type {
struct FontOptions;
}

namespace tsr::svg {

struct ParseOptions {
    // Bytes of an image reference that is not a data: URL; the default resolves nothing.
    std::function<std::optional<std::vector<std::uint8_t>>(std::string_view href)> resolve_image;
    // The fonts text is laid out with; the shared font database when unset.
    std::shared_ptr<const svg_type::FontOptions> fonts;
};

// An immutable parsed document, shared by reference count.
class RenderTree;

// Options that never read files: image references other than data: URLs resolve to nothing.
ParseOptions parse_options();
std::expected<std::shared_ptr<const RenderTree>, std::string> parse_tree(std::string_view text, const ParseOptions& options);
// Through the calling thread's cache of recently parsed texts.
std::expected<std::shared_ptr<const RenderTree>, std::string> parse_svg_source(std::string_view text);
// Entries in this thread's cache, most recent first (their texts' sizes).
std::vector<std::size_t> source_cache_sizes();

// The document's width and height in user units.
raster::Point tree_size(const RenderTree& tree);
// Everything the tree draws (strokes and filter regions included) in pixels of its viewport
// before any render transform; none when it draws nothing.
std::optional<raster::Rect> tree_bounds(const RenderTree& tree);
// Markup as the render-ready scene the compositor draws: parsed through this thread's cache,
// images only from data: URLs.
std::expected<std::shared_ptr<const RenderTree>, std::string> build_svg_with_assets(std::string_view markup);
// Draws the tree over the target, user units mapped to pixels by the transform.
void render_tree(const RenderTree& tree, const raster::Transform& transform, raster::Pixmap& target);

// A premultiplied pixmap of PNG bytes (at most 2^26 pixels).
std::optional<raster::Pixmap> decode_png_pixmap(std::span<const std::uint8_t> bytes);

// Paints one outline with an SVG pattern by rendering a tiny document around it.
void fill_path_with_pattern(const SvgPattern& pattern, raster::Pixmap& target, const raster::Path& outline,
                            const raster::Rect& bounds, const raster::Transform& transform, float opacity,
                            raster::BlendMode blend, const raster::Mask* mask, bool nonzero);

// The document text that fill_path_with_pattern renders.
std::string pattern_document(const SvgPattern& pattern, std::uint32_t width, std::uint32_t height,
                             const raster::Path& outline, const raster::Rect& bounds, bool nonzero);

}  // namespace tsr::svg
