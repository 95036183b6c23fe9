#pragma once
// Grow, shrink and feather of a selection coverage by a radius in pixels of its grid.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "channels/coverage.h"

namespace tsr {

enum class SelectionAdjustKind : std::uint32_t { Grow = 0, Shrink = 1, Feather = 2 };

namespace pixel_selection {

// A moving maximum (grow), minimum (shrink) or average (feather) over a (2r + 1) square, r capped
// at 1024, with the area outside the grid counted as unselected. None for an empty selection.
// Pure; safe on any thread.
std::expected<std::optional<std::pair<SelectionCoverage, PixelGrid>>, std::string> adjust_coverage(
    std::span<const float> coverage, const PixelGrid& grid, SelectionAdjustKind kind, std::uint32_t radius);

}  // namespace pixel_selection
}  // namespace tsr
