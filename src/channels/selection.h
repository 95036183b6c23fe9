#pragma once
// The active pixel selection of a document tab: how strongly each pixel of one placed grid is
// selected, read by every pixel operation on the grid it works on.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "channels/coverage.h"
#include "document/document.h"

namespace tsr {

// One resampled read, keyed so that a replaced selection never matches.
struct CoverageCacheEntry {
    std::uint64_t generation = 0;
    PixelGrid source;
    PixelGrid target;
    const void* storage = nullptr;  // identity of the selection's list
    std::size_t length = 0;
    SelectionCoverage value;
};

struct PixelSelection {
    std::optional<SelectionCoverage> coverage;  // none: nothing selected
    // None: the selection lies on whatever grid it is read for. With both present the coverage
    // holds width × height values when the checked installer put it there.
    std::optional<PixelGrid> grid;
    std::uint64_t generation = 0;  // raised by every install and clear
    // Touched only on the main thread while the selection is read.
    mutable std::optional<CoverageCacheEntry> resample_cache;
};

// The selection as read for one layer: a view of the selection's own list (valid until the
// selection next changes) or a list resampled onto the layer's grid.
struct LayerCoverage {
    std::variant<std::span<const float>, SelectionCoverage> v;

    bool borrowed() const { return v.index() == 0; }
    std::span<const float> values() const {
        if (const auto* s = std::get_if<std::span<const float>>(&v)) return *s;
        return std::get<SelectionCoverage>(v).get();
    }
};

namespace masking {

// Checked install. On a failed check the status text gets its message, the selection stays as
// it was and false is returned; on success the status reads "{} pixels selected".
bool set_pixel_selection_coverage(PixelSelection& selection, std::string& status, SelectionCoverage coverage,
                                  const PixelGrid& grid);

// No mask clears the selection ("Pixel selection cleared"). A mask (v / 255 per byte) is
// installed unchecked on the grid for a new selection of the document and its active layer.
void set_pixel_selection(PixelSelection& selection, std::string& status, const Document& document,
                         std::optional<std::size_t> active_layer, std::optional<std::span<const std::uint8_t>> mask);

// Selects the whole grid for a new selection; false with nothing changed when there is none.
// A live paint stroke must have been committed first by the caller.
bool select_all_pixels(PixelSelection& selection, std::string& status, const Document& document,
                       std::optional<std::size_t> active_layer);

// The selection on layer i's grid: borrowed when the grids are equal, else resampled and kept in
// the one-entry cache. None without a selection, for a layer without a grid, or when the
// selection cannot be matched to it.
std::optional<LayerCoverage> selection_coverage_for_layer(const Document& document, const PixelSelection& selection,
                                                          std::size_t layer);
// As above; a resampled list comes back as an owned copy.
std::optional<std::variant<std::span<const float>, std::vector<float>>> selection_coverage_for_layer_owned(
    const Document& document, const PixelSelection& selection, std::size_t layer);
// As above, always shared (the selection's own list where the plain reader borrows).
std::optional<SelectionCoverage> shared_selection_coverage_for_layer(const Document& document,
                                                                     const PixelSelection& selection,
                                                                     std::size_t layer);

// The values resampled from one grid onto another; none on any failure.
std::optional<std::vector<float>> resample_coverage(std::span<const float> values, const PixelGrid& from,
                                                    const PixelGrid& to);

}  // namespace masking
}  // namespace tsr
