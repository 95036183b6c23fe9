#include "shots/catalogue.h"

#include <vector>

#ifndef TSR_DISTRIBUTION_NAME
#define TSR_DISTRIBUTION_NAME "Debian"
#endif

namespace tsr::shots {

std::span<const SceneEntry> catalogue() {
    static const std::vector<SceneEntry> scenes = {
        {"settings", "Config, Update, About and Docs in one native dialog."},
        {"about", "Refined logo and current semantic version."},
        {"updates", "Release checks and workspace-preserving updates."},
        {"pixel-effects", "Chroma key, color filters and raster effects with live preview."},
        {"design-tools", "Multi-stop gradients, gradient strokes and object blending."},
        {"layout", "Responsive design, reusable components, and interactive preview."},
        {"layout-empty", "Open Layout directly. Start with frames, without creating an artboard."},
        {"photo-folder", "Choose a photo folder. Browse full-width live thumbnails immediately."},
        {"document-tabs", "Three documents, live thumbnail tabs, and arrangement at your fingertips."},
        {"layout-preview", "Interactive responsive preview."},
        {"layout-phone", "One design, responsive phone layout."},
        {"brand-library", "Good taste travels. A portable home for your brand."},
        {"palette-library", "A few good colors. Ready for every project."},
        {"hud-pen", "Your next move, right under your fingertips."},
        {"templates", "52 good starts. An editable design for every size."},
        {"template-window", "A fresh start, without leaving your work behind."},
        {"motion-presets", "Draw, pop, fill, fly. Presets become editable keys."},
        {"object-guides", "Make artwork into a guide, then bring it back."},
        {"plugins", "Lua plugins, editable tools and personal presets."},
        {"welcome", "New document. Your sizes. Your theme. Sit down and work."},
        {"design", std::string("Design \u2014 move, scale, rotate. Phosphor well. ") + TSR_DISTRIBUTION_NAME + " chrome."},
        {"reshape", "Reshape \u2014 nine handles, flowing vector contours, one undo per drag."},
        {"type", "Type you type into. Character studio. Your fonts, live."},
        {"pixel", "Pixel \u2014 brush, clone, wand. Same document, raster layer."},
        {"masking", "Layer masks \u2014 hide, reveal, keep the original pixels."},
        {"healing", "Healing \u2014 clean texture, blended into local color."},
        {"photo", "Photo \u2014 develop, crop, Place in Design."},
        {"colour", "Color \u2014 real picker, palettes, fill and stroke."},
        {"boolean", "Boolean and compound. Union, subtract, combine."},
        {"shapes", "Shape library \u2014 Phosphor on the artboard in one click."},
        {"keys", "F1. The keys already in your fingers."},
        {"poster", "One document. Design, paint, photograph. Native Linux."},
        {"motion", "Motion \u2014 timeline, keys, Lottie out. Space plays."},
        {"cloud-review", "", false},
    };
    return scenes;
}

}  // namespace tsr::shots
