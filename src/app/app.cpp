#include "app/app.h"

#include "project/swap_archive.h"
#include "typography/default_font.h"
#include "typography/font_registry.h"

namespace tsr {

namespace {

constexpr Rgba hex(std::uint32_t v) {
    return Rgba{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v),
                255};
}

constexpr std::array<std::uint32_t, 48> kSwatches = {
    // greys
    0x000000, 0x1B1B1B, 0x3D3D3D, 0x6B6B6B, 0x9E9E9E, 0xC8C8C8, 0xEDEDED, 0xFFFFFF,
    // ramps: dark, strong, base, light
    0x7A1F1F, 0xC62828, 0xE53935, 0xEF9A9A, 0x7A3A12, 0xEF6C00, 0xFB8C00, 0xFFCC80,  //
    0x7A6A10, 0xF9A825, 0xFDD835, 0xFFF59D, 0x1B5E20, 0x2E7D32, 0x43A047, 0xA5D6A7,  //
    0x004D40, 0x00897B, 0x26A69A, 0x80CBC4, 0x0D47A1, 0x1565C0, 0x1E88E5, 0x90CAF9,  //
    0x4A148C, 0x6A1B9A, 0x8E24AA, 0xCE93D8, 0x880E4F, 0xC2185B, 0xEC407A, 0xF48FB1,  //
    // accents
    0xF47C2E, 0xE5484D, 0x4F8CFF, 0x2EC4B6, 0xFFD166, 0x06D6A0, 0x118AB2, 0x073B4C,
};

}  // namespace

std::vector<Rgba> default_swatches() {
    std::vector<Rgba> out;
    out.reserve(kSwatches.size());
    for (std::uint32_t v : kSwatches) out.push_back(hex(v));
    return out;
}

std::optional<std::string> default_font_status(const StartupFonts& fonts) {
    if (!fonts.configured_family) return std::nullopt;
    if (fonts.default_font_path)
        return "Default font: " + fonts.default_font_name + " (from " + *fonts.configured_family + ")";
    return "Default font: " + *fonts.configured_family + " not installed — open Character → Google Fonts to install";
}

App App::create() {
    StartupFonts fonts;
    fonts.default_font_path = text::choose_default_font_path();
    fonts.configured_family = text::desktop_font_family();
    if (fonts.default_font_path) fonts.default_font_name = text::font_source_display_name(*fonts.default_font_path);
    return create(fonts);
}

App App::create(const StartupFonts& fonts) {
    App app;
    // The working document; the update-check state and the status line start with their
    // defaults.
    app.live.document = Document::create("Untitled", false, 1, false, app.new_document.width,
                                         app.new_document.height, app.new_document.dpi, false);
    app.live.selection.active_layer = app.live.document.layers.size() - 1;
    app.status = std::string(kWelcomeStatus);
    app.type.font = fonts.default_font_path.value_or(std::string());
    app.swatches = default_swatches();
    app.live.swap_id = make_swap_id();
    app.live.changed_at = Clock::now();
    app.preferences = Preferences{};
    app.live.live_status_at = Clock::now();
    app.stroke.color = hex(0x1B2433);
    app.stroke.width = 2;
    app.ensure_document_tab();
    if (auto status = default_font_status(fonts)) app.status = std::move(*status);
    return app;
}

std::string make_swap_id() { return project::unique_token(); }

}  // namespace tsr
