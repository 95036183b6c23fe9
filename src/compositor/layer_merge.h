#pragma once
// The rectangle a layer merge covers, in document pixels.
#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "compositor/compositor.h"

namespace tsr {
struct Document;
}

namespace tsr::compositor {

// The document keeps colour the 8-bit path would lose: CMYK, deep samples, a profile, or native
// pixels of a raster, layer mask or shape mask.
bool needs_native_render(const Document& document);

}  // namespace tsr::compositor

namespace tsr::layer_merge {

inline constexpr const char* kInvalidMergeBounds = "The merged layer has invalid pixel dimensions";

// What the sources cover at the playhead, each contribution widened by its effect reach plus 2;
// (0, 0, 1, 1) when nothing contributes. Snapped to whole pixels.
std::expected<compositor::FloatBounds, std::string> merged_content_bounds(const Document& document,
                                                                          std::span<const std::size_t> sources,
                                                                          const Document& scope,
                                                                          const compositor::DisplayStateMap& states,
                                                                          float time);

// Left and top floored, right and bottom ceiled; refused unless each side spans 1 to 2^32 - 2 pixels.
std::expected<compositor::FloatBounds, std::string> snap_merge_bounds(const compositor::FloatBounds& rect);

}  // namespace tsr::layer_merge
