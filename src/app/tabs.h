#pragma once
// One open document with its working state. The active document's record lives in the
// application; the other tabs are parked here and exchanged with it by swapping, so a switch
// never copies a document.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/document.h"
#include "document/history.h"
#include "document/history_target.h"
#include "geom/primitives.h"

namespace tsr {

struct App;

using Clock = std::chrono::steady_clock;

inline constexpr std::string_view kLiveStatusConnecting = "Connecting…";

struct DocumentTab {
    Document document;
    std::optional<std::filesystem::path> path;
    // Names the tab's recovery file and tells background jobs which tab they belong to.
    std::string swap_id;
    bool dirty = false;
    Clock::time_point changed_at = Clock::now();
    std::optional<Clock::time_point> recovery_written_at;
    History history;
    // Selected pairs (layer index, object id; 0 is a whole layer), the chosen layer, the
    // active layer and the group cache.
    SelectionState selection;
    std::optional<std::uint64_t> selected_artboard;  // artboard id
    std::optional<std::uint64_t> remembered_layer;   // layer id
    std::vector<std::size_t> selected_guides;        // indices into the document's guides
    Pt view_offset{0, 0};
    float view_scale = 1.0f;
    bool fit_view = false;  // the canvas fits the view on its next frame
    std::string live_status{kLiveStatusConnecting};
    Clock::time_point live_status_at = Clock::now();
    bool playing = false;       // animation playback
    bool start_screen = false;  // the start screen shows over this tab

    // A tab for a document, with a fresh swap id and the active layer the document's saved
    // studio calls for (`DocumentTab::new`).
    static DocumentTab create(Document document, std::optional<std::filesystem::path> path = std::nullopt);
    // What the active tab's slot holds while its state is live in the application: an empty
    // 1 × 1 document without layers.
    static DocumentTab placeholder();
};

// Nanoseconds since the Unix epoch and a fresh object id, each as at least 16 lower-case
// hexadecimal digits.
std::string make_swap_id();

// The answer the unsaved-changes prompt is waiting for.
struct PendingClose {
    struct CloseTab {
        std::size_t index = 0;
        friend bool operator==(const CloseTab&, const CloseTab&) = default;
    };
    struct Quit {
        std::optional<std::size_t> stopped_at;  // the tab that could not be saved
        friend bool operator==(const Quit&, const Quit&) = default;
    };
    std::variant<CloseTab, Quit> what;
    friend bool operator==(const PendingClose&, const PendingClose&) = default;
};

namespace tabs {
// Makes tab `index` the active one; the active tab or an index past the end changes nothing.
void switch_document(App& app, std::size_t index);
}  // namespace tabs

}  // namespace tsr
