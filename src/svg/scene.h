#pragma once
// A whole document as one SVG document, and the entries that export, the compositor and
// layout export use.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/artwork_mask.h"
#include "document/effects.h"
#include "document/svg_filter_graph.h"
#include "geom/primitives.h"

namespace tsr {
struct Document;
struct Layer;
struct Shape;
}  // namespace tsr

namespace tsr::svg {

struct SvgWriteOptions {
    bool animate = false;
    bool outline_text = false;
    bool prepare_text = false;
};

struct SceneSvg {
    std::string svg;
    std::vector<std::string> warnings;
};

// Finished fragment per layer id.
using FragmentMap = std::map<std::uint64_t, std::string>;

// Offset, rotation (degrees), scale and opacity of an object for the frame being rendered.
struct LayerDisplayState {
    Pt offset;
    float rotation = 0;
    float scale = 1;
    float opacity = 1;
};

std::expected<SceneSvg, std::string> write_scene_svg(const Document& document, const SvgWriteOptions& options);

std::expected<SceneSvg, std::string> export_svg(const Document& document);
std::expected<std::string, std::string> exchange_svg(const Document& document);
std::expected<std::string, std::string> animated_svg_markup(const Document& document, bool animate, bool outline_text);
// The layout frame on its own (the layout export's isolated frame document), text as outlines.
std::expected<std::string, std::string> frame_svg_markup(const Document& document, std::size_t layer_index,
                                                         std::uint64_t frame_id);
std::expected<std::string, std::string> scene_svg_markup(const Document& document,
                                                         const std::map<std::uint64_t, LayerDisplayState>& overrides);

// Wraps every element whose id is "tsr-{shape id}" with an override in a group carrying the
// override's matrix about the shape's bounds centre. Fails when the markup does not parse.
std::expected<std::string, std::string> apply_display_overrides(std::string markup, const Document& document,
                                                                const std::map<std::uint64_t, LayerDisplayState>& overrides);

// Affine transforms below are six numbers in SVG order: (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
using Affine = std::array<float, 6>;

// Layer writers other parts reuse.
std::expected<std::optional<std::string>, std::string> write_layer_mask(std::string& defs, const Layer& layer);
std::string wrap_artwork_masks(std::string& defs, const Document& document, const std::vector<ArtworkMask>& masks,
                               std::string content, std::string_view prefix, const Affine& content_transform);
std::string apply_filter_graph(const SvgFilterGraph& graph, std::string& defs, std::string content);

// The effect stack as a source in defs and an appearance group that stacks it.
std::string compose_appearance(float opacity, float fill_opacity, std::string& defs, std::string_view base_id,
                               std::string_view content, const Bounds& bounds, const FilterStack& stack,
                               BlendMode blend, bool blend_interior);

// The CSS keyframe rules `{name}` (transform) and `{name}-opacity` of an animated object; none
// when nothing animates it.
std::optional<std::string> css_keyframes(const Document& document, std::uint64_t object, std::string_view name,
                                         float base_opacity);
// The fragment inside the groups that run a layer's keyframes; unchanged without keyframes.
std::string wrap_layer_animation(const std::optional<std::string>& keyframes, const Layer& layer, std::string fragment);

// Services of the document model computed here.
Bounds shape_bounds(const Shape& shape);
Affine shape_frame_transform(const std::vector<Layer>& layers, std::size_t layer_index, std::uint64_t shape_id);
bool has_native_samples(const Document& document);
Affine layer_transform_matrix(const LayerDisplayState& state, Pt origin);

}  // namespace tsr::svg
