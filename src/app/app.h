#pragma once
// The application object: the active document with its working state, the parked tabs, the
// studio, the settings new objects take, the status line and the closing state. Everything
// that changes a document on the user's behalf is a method of it; it is touched on the main
// thread only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tabs.h"
#include "document/edit.h"
#include "document/style.h"
#include "project/preferences.h"
#include "text/text_records.h"

namespace tsr {

inline constexpr std::string_view kWelcomeStatus =
    "Welcome home. V to move, R for a rectangle, B to paint, or open Photo.";
inline constexpr std::string_view kUpdateCheckStatus = "Check for a newer release.";
// The interface memory id under which an inspector field leaves its change marker.
inline constexpr std::string_view kInspectorFieldChange = "inspector-field-change";
inline constexpr std::size_t kRecentColorLimit = 16;

// The settings new text takes.
struct TypeSettings {
    std::string font;  // a font file path; empty when no default font was found
    float size = 72;
    float tracking = 0;
    float leading = 0;
    bool kern = true;
    bool liga = true;
    bool tnum = false;
    bool smcp = false;
    FeatureSettings features;
};

// Start-up preferences before the preferences file is read.
struct Preferences {
    std::string ui_font;
    float ui_font_size = 13;
    std::uint16_t tracking_step = 20;
    std::uint16_t leading_step = 2;
    std::uint16_t baseline_step = 2;
    bool anonymous_usage = false;
    bool check_updates = true;
    bool guides_locked_by_default = true;
    bool show_rulers = true;
    bool show_key_hud = true;
    std::optional<StartPage> start_page;  // unset: the start screen opens on `last_page`
    StartPage last_page = StartPage::New;
};

struct NewDocumentDefaults {
    float width = 1280;
    float height = 800;
    float dpi = 72;
};

struct UpdateCheck {
    std::string status{kUpdateCheckStatus};
    bool installing = false;  // an update is being installed for a restart
};

// A shape or raster layer as it was when an on-canvas edit started showing live changes.
// With a shape id it names that shape of a vector layer, without one a raster layer.
struct ShapeState {
    std::size_t layer = 0;
    std::optional<std::uint64_t> shape;
    std::optional<Geom> geom;
    float rotation = 0;
    Pt origin;  // raster placement
    Pt size;
};

// The shared on-canvas edit session. Its live changes are in the document already; the
// starting states bring them back when the session is cancelled.
struct EditSession {
    std::vector<ShapeState> starting_shapes;  // empty until live changes show
};

enum class SessionEnd : std::uint8_t { Commit, Cancel };

// The two words an inspector field leaves while the user changes it.
struct FieldChangeMarker {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    friend bool operator==(const FieldChangeMarker&, const FieldChangeMarker&) = default;
};

// The fonts `App::create` starts with: the default font file and the family the user's setup
// names.
struct StartupFonts {
    std::optional<std::string> default_font_path;
    std::optional<std::string> configured_family;
    // The display name of the default font file.
    std::string default_font_name;
};

struct App {
    // 1. The active document and its working state (what a tab switch exchanges).
    DocumentTab live;
    // 2. Tabs; the active tab's record holds a placeholder.
    std::vector<DocumentTab> tabs;
    std::size_t active_tab = 0;
    // 3. Studio, the on-canvas edit session and the revision counter caches compare.
    Studio studio = Studio::Design;
    std::optional<EditSession> edit_session;
    std::uint64_t revision = 0;
    std::uint64_t activation = 0;  // raised at every tab activation
    // 4. Paint and type settings for new objects.
    Rgba fill{0x4F, 0x8C, 0xFF, 255};
    Stroke stroke;
    TypeSettings type;
    std::vector<Rgba> recent_colors;  // most recent first
    std::vector<Rgba> swatches;
    // 5. The status line.
    std::string status{kWelcomeStatus};
    // 7. Closing.
    bool quit_requested = false;
    std::optional<PendingClose> pending_close;
    bool closing = false;  // the window may close
    // 8. States built at start.
    UpdateCheck update_check;
    Preferences preferences;
    // 10, 11. Defaults of the new-document dialog and four texts that panels own.
    NewDocumentDefaults new_document;
    std::array<std::string, 4> panel_texts{"regular", "All", "Phosphor", "All"};
    StartPage start_page = StartPage::New;  // the page the start screen shows
    // Motion playback (the playing flag travels with the tab).
    float playhead = 0;
    double previous_frame_time = 0;
    // The marker slot that stands for the interface memory under "inspector-field-change":
    // a field writes it in the frame it changes, the next edit consumes it.
    std::optional<FieldChangeMarker> inspector_field_change;
    // The revision counter right after the last marked edit.
    std::optional<std::uint64_t> last_field_edit;

    // `App::new`: resolves the default font through the font registry.
    static App create();
    static App create(const StartupFonts& fonts);

    // Refresh after edits.
    void relayout_all_text();
    void revalidate_after_edit();
    void finish_transform_session(SessionEnd mode);

    // Undo and redo. Applying rewrites the edit to what was done; false when nothing applied.
    bool apply_document_edit(DocumentEdit& edit);
    void undo();
    void redo();
    HistoryTarget capture_history_target() const;

    // The edit gateway: every change of the active document passes here.
    void apply_inspector_edit(DocumentEdit edit);
    std::uint64_t selection_fingerprint() const;

    // Tabs.
    void ensure_document_tab();
    void swap_tab_state(std::size_t index);
    void push_tab(DocumentTab tab);
    void replace_active_tab(DocumentTab tab);
    void close_tab(std::size_t index);
    void new_document_tab();
    // Saves the active document; leaves it dirty when the save failed or was cancelled.
    using SaveActive = std::function<void(App&)>;
    void resolve_pending_close(bool save, const SaveActive& save_active);
    // A new "Untitled" tab with the new-document size and the preferred guide lock.
    DocumentTab untitled_tab() const;

    // Ruler and guides.
    void set_ruler_origin(float x, float y);
    void set_guides_locked(bool locked);
    void make_object_guides();
    void release_object_guides();

    // Small commands.
    std::size_t push_recent_color(Rgba color);
    // Returns whether another frame is wanted.
    bool advance_motion_playback(double now_seconds);
    void set_layer_filters(std::size_t layer, FilterStack filters);
    void build_demo_document();

    // After a tab comes live: the revision and activation counters move and the studio
    // follows the document's saved studio.
    void refresh_after_activation();

private:
    void record_edit(DocumentEdit recorded, std::optional<std::uint64_t> key);
    // Applies one undo or redo step and reports it in the status line.
    void apply_history_step(HistoryStep& step, const char* status_text);
};

// The 48 swatches: eight greys, eight ramps of four and eight accents.
std::vector<Rgba> default_swatches();
// The status line after start-up for the default font and the configured family.
std::optional<std::string> default_font_status(const StartupFonts& fonts);

namespace document {
// Puts saved shape states back: a shape's geometry and rotation, a raster layer's placement.
// States whose target is gone are skipped.
void restore_shape_states(std::vector<Layer>& layers, const std::vector<ShapeState>& states);
}  // namespace document

}  // namespace tsr
