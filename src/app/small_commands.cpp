// Small commands of the application: recent colours, motion playback, a layer's filter stack
// and the demo document.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/demo.h"

namespace tsr {

std::size_t App::push_recent_color(Rgba color) {
    std::erase(recent_colors, color);
    recent_colors.insert(recent_colors.begin(), color);
    if (recent_colors.size() > kRecentColorLimit) recent_colors.resize(kRecentColorLimit);
    return recent_colors.size();
}

bool App::advance_motion_playback(double now_seconds) {
    if (studio != Studio::Motion) {
        live.playing = false;
        return false;
    }
    bool repaint = false;
    if (live.playing) {
        const double elapsed = std::max(0.0, now_seconds - previous_frame_time);
        playhead += static_cast<float>(elapsed);
        const float duration = std::max(live.document.motion.duration, 0.05f);
        if (playhead > duration) {
            if (live.document.motion.looped) {
                playhead = std::fmod(playhead, duration);
            } else {
                playhead = duration;
                live.playing = false;
            }
        }
        repaint = true;
    }
    previous_frame_time = now_seconds;
    return repaint;
}

void App::set_layer_filters(std::size_t layer, FilterStack filters) {
    if (layer >= live.document.layers.size()) return;
    const FilterStack& current = live.document.layers[layer].filters;
    if (current == filters) return;
    apply_inspector_edit(DocumentEdit::SetLayerFilters{layer, current, std::move(filters)});
}

void App::build_demo_document() {
    finish_transform_session(SessionEnd::Cancel);
    live.document = Document::create("tessarine", false, 1, false, 1440, 900, 72, false);
    // The old steps belong to the document that was replaced.
    live.history.clear();
    live.selection = SelectionState{};
    live.selection.active_layer = app::kDemoArtLayer;
    for (Shape& shape : app::demo_shapes(type.font)) apply_inspector_edit(DocumentEdit::AddShape{app::kDemoArtLayer, std::move(shape)});
    // The backdrop layer is a vector layer, so there is no pixel layer for the demo stroke.
    live.selection.selection.clear();
    live.remembered_layer.reset();
    live.fit_view = true;
    relayout_all_text();
    status = "demo";
}

}  // namespace tsr
