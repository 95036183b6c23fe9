#pragma once
// Rebuilding the selection coverage from an edited outline, off the main thread: a closed path is
// filled, an envelope warps the initial coverage or carries the path the selection came from.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "channels/coverage.h"
#include "channels/envelope.h"

namespace tsr {

namespace selection_shape {
struct Path {
    std::vector<Anchor> nodes;
    bool closed = false;
};
}  // namespace selection_shape

// The edited outline of the selection, in pixel coordinates of the selection's grid.
struct SelectionShape {
    using Path = selection_shape::Path;
    std::variant<Envelope, Path> v;
};

// Where a preview worker posts its one result: an absent coverage means the shape could not be
// turned into a selection.
struct SelectionEditSlot {
    std::mutex mutex;
    std::optional<std::optional<SelectionCoverage>> result;
};

// Everything a preview job needs, copied or shared, so the worker never touches the application.
struct SelectionEditRequest {
    SelectionShape shape;
    std::optional<std::vector<Anchor>> saved_path;
    SelectionCoverage initial_coverage;  // one value per pixel of `grid`
    PixelGrid grid;
    std::shared_ptr<SelectionEditSlot> result_slot;
    std::function<void()> repaint;  // asks the interface for a new frame; safe from any thread
};

namespace pixel_edit {

// A closed outline of cubic segments through the nodes, filled anti-aliased with the even-odd
// rule into width × height coverage bytes. None outside 3..4096 nodes, for a zero size, or an
// outline the rasteriser refuses.
std::optional<std::vector<std::uint8_t>> rasterize_closed_path(const std::vector<Anchor>& nodes, std::uint32_t width,
                                                               std::uint32_t height);

// The coverage the request's shape yields, or none.
std::optional<SelectionCoverage> rebuild_selection_coverage(const SelectionEditRequest& request);

// Body of the preview worker: computes the coverage, posts it into the slot and asks for a repaint.
void run_selection_edit_job(SelectionEditRequest request);

}  // namespace pixel_edit
}  // namespace tsr
