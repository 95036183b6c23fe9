#pragma once
// A group's SVG filter graph, rendered through the SVG form of the group and of what it uses.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compositor/compositor.h"
#include "svg/scene.h"

namespace tsr::xml {
class Document;
}
namespace tsr::svg {
class RenderTree;
}

namespace tsr::svg_effects {

inline constexpr const char* kMissingGroup = "Missing SVG effect group";

// The group at `group_index` (children, and the layers their artwork masks name) as a stand-alone
// SVG scene, the group itself neutralised but for its filter graph.
std::expected<std::shared_ptr<const svg::RenderTree>, std::string> effect_scene(const Document& document,
                                                                               std::size_t group_index, bool animate,
                                                                               float time,
                                                                               const compositor::DisplayStateMap* states);

// The markup that effect_scene parses.
std::expected<std::string, std::string> effect_markup(const Document& document, std::size_t group_index, bool animate,
                                                      float time, const compositor::DisplayStateMap* states);

// One attribute value to replace: bytes [start, end) of the parsed text.
struct IsolationRewrite {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string value;
    friend bool operator==(const IsolationRewrite&, const IsolationRewrite&) = default;
};

// The styles of the layer groups ("tsr-layer-" ids) with "isolation:isolate" switched to
// "isolation:auto", in document order.
std::vector<IsolationRewrite> isolation_rewrites(const xml::Document& markup);

// The poses in the form the SVG writer takes (uniform scale; rotation in degrees).
std::map<std::uint64_t, svg::LayerDisplayState> svg_display_states(const compositor::DisplayStateMap& states);

}  // namespace tsr::svg_effects
