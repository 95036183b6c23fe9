#pragma once
// Layer lists with groups: runs, isolated and pass-through groups, nesting up to 64 levels.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "compositor/compositor.h"

namespace tsr::compositor {

struct LayerRenderContext {
    bool animated = false;
    float time = 0;
    const Document* document = nullptr;
    PendingPixels pending;
    // Child indices per parent key: 0 stands for the top level (object ids are never 0).
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> children;
    MaskSources mask_sources;
    raster::Transform transform;
    DisplayStateMap display_states;

    static LayerRenderContext build(const Document& document, const raster::Transform& transform, bool animated,
                                    float time, const PendingPixels& pending, const DisplayStateMap& states);
};

namespace groups {

std::expected<void, std::string> render_layer_run(const LayerRenderContext& context, raster::Pixmap& target,
                                                  const std::vector<std::size_t>& indices, std::uint32_t depth,
                                                  bool leading_clipped_is_base);
std::expected<void, std::string> render_layer_padded(const LayerRenderContext& context, raster::Pixmap& target,
                                                     std::size_t index, std::uint32_t depth);
// The layer at that index of the document.
std::expected<void, std::string> render_layer(const LayerRenderContext& context, raster::Pixmap& target,
                                              std::size_t index, std::uint32_t depth);
// The same with the given record standing in for the document's layer at that index.
std::expected<void, std::string> render_layer(const LayerRenderContext& context, raster::Pixmap& target,
                                              std::size_t index, std::uint32_t depth, const Layer& layer);
std::expected<void, std::string> render_group_children(const LayerRenderContext& context, raster::Pixmap& target,
                                                       std::uint64_t group_id, std::uint32_t depth);
std::expected<void, std::string> render_layer_list(raster::Pixmap& target, const Document& document,
                                                   const std::vector<std::size_t>& indices,
                                                   const raster::Transform& transform, float time,
                                                   const DisplayStateMap& states);

// One luminance byte per pixel: 0.2126 R + 0.7152 G + 0.0722 B of the premultiplied colour.
std::expected<std::vector<std::uint8_t>, std::string> luminance_bytes(const raster::Pixmap& pixmap);

}  // namespace groups

MaskSources mask_source_ids(const Document& document);
bool is_plain_white_background(const Layer& layer);

}  // namespace tsr::compositor
