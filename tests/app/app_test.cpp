#include <gtest/gtest.h>

#include <set>

#include "app/app.h"
#include "app_fixture.h"

using namespace tsr;
using test_support::AppFixture;

namespace {

using AppStart = AppFixture;

bool is_lower_hex(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

TEST_F(AppStart, OneUntitledTabWithDefaults) {
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.active_tab, 0u);
    // The active tab's slot holds the empty placeholder; the document is live in the app.
    EXPECT_EQ(app.tabs[0].document.name, "");
    EXPECT_TRUE(app.tabs[0].document.layers.empty());

    const Document& doc = app.live.document;
    EXPECT_EQ(doc.name, "Untitled");
    EXPECT_EQ(doc.width, 1280);
    EXPECT_EQ(doc.height, 800);
    EXPECT_EQ(doc.dpi, 72);
    EXPECT_EQ(doc.artboards.size(), 1u);
    ASSERT_EQ(doc.layers.size(), 2u);
    EXPECT_EQ(doc.layers[1].name, "Layer 1");
    EXPECT_EQ(app.live.selection.active_layer, std::optional<std::size_t>(1));

    EXPECT_EQ(app.live.view_scale, 1.0f);
    EXPECT_EQ(app.live.view_offset, (Pt{0, 0}));
    EXPECT_EQ(app.studio, Studio::Design);
    EXPECT_EQ(app.status, "Welcome home. V to move, R for a rectangle, B to paint, or open Photo.");
    EXPECT_EQ(app.live.live_status, "Connecting…");
    EXPECT_FALSE(app.live.dirty);
    EXPECT_FALSE(app.live.path);
    EXPECT_TRUE(app.live.history.undo.empty());
    EXPECT_FALSE(app.live.history.unlimited);
    EXPECT_FALSE(app.quit_requested || app.closing || app.pending_close);
    EXPECT_EQ(app.update_check.status, "Check for a newer release.");
}

TEST_F(AppStart, PaintTypeAndPreferenceDefaults) {
    EXPECT_EQ(app.fill, (Rgba{0x4F, 0x8C, 0xFF, 255}));
    EXPECT_EQ(app.stroke.color, (Rgba{0x1B, 0x24, 0x33, 255}));
    EXPECT_EQ(app.stroke.width, 2);
    EXPECT_EQ(app.type.font, "");
    EXPECT_EQ(app.type.size, 72);
    EXPECT_EQ(app.type.tracking, 0);
    EXPECT_EQ(app.type.leading, 0);
    EXPECT_TRUE(app.type.kern && app.type.liga);
    EXPECT_FALSE(app.type.tnum || app.type.smcp);
    EXPECT_TRUE(app.type.features.empty());
    EXPECT_TRUE(app.recent_colors.empty());

    const Preferences& p = app.preferences;
    EXPECT_EQ(p.ui_font, "");
    EXPECT_EQ(p.ui_font_size, 13);
    EXPECT_EQ(p.tracking_step, 20);
    EXPECT_EQ(p.leading_step, 2);
    EXPECT_EQ(p.baseline_step, 2);
    EXPECT_FALSE(p.anonymous_usage);
    EXPECT_TRUE(p.check_updates && p.guides_locked_by_default && p.show_rulers && p.show_key_hud);

    EXPECT_EQ(app.new_document.width, 1280);
    EXPECT_EQ(app.new_document.height, 800);
    EXPECT_EQ(app.new_document.dpi, 72);
    EXPECT_EQ(app.panel_texts, (std::array<std::string, 4>{"regular", "All", "Phosphor", "All"}));
}

TEST_F(AppStart, FortyEightOpaqueSwatchesInOrder) {
    ASSERT_EQ(app.swatches.size(), 48u);
    for (const Rgba& c : app.swatches) EXPECT_EQ(c.a, 255);
    EXPECT_EQ(app.swatches[0], (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(app.swatches[7], (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(app.swatches[8], (Rgba{0x7A, 0x1F, 0x1F, 255}));   // first ramp, dark
    EXPECT_EQ(app.swatches[23], (Rgba{0xA5, 0xD6, 0xA7, 255}));  // fourth ramp, light
    EXPECT_EQ(app.swatches[39], (Rgba{0xF4, 0x8F, 0xB1, 255}));  // last ramp, light
    EXPECT_EQ(app.swatches[40], (Rgba{0xF4, 0x7C, 0x2E, 255}));
    EXPECT_EQ(app.swatches[47], (Rgba{0x07, 0x3B, 0x4C, 255}));
}

TEST_F(AppStart, SwapIdsAreHexAndDifferBetweenApps) {
    std::set<std::string> ids{app.live.swap_id};
    for (int i = 0; i < 5; ++i) ids.insert(App::create(StartupFonts{}).live.swap_id);
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_GE(app.live.swap_id.size(), 32u);
    EXPECT_TRUE(is_lower_hex(app.live.swap_id)) << app.live.swap_id;
}

TEST(DefaultFontStatus, FollowsTheConfiguredFamily) {
    struct Case {
        StartupFonts fonts;
        std::optional<std::string> status;
    };
    const Case cases[] = {
        {{"/fonts/Inter.ttf", "Inter", "Inter Regular"}, "Default font: Inter Regular (from Inter)"},
        {{std::nullopt, "Fancy Sans", ""},
         "Default font: Fancy Sans not installed — open Character → Google Fonts to install"},
        {{"/fonts/Inter.ttf", std::nullopt, "Inter"}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(default_font_status(c.fonts), c.status);
        const App app = App::create(c.fonts);
        EXPECT_EQ(app.status, c.status.value_or(std::string(kWelcomeStatus)));
        EXPECT_EQ(app.type.font, c.fonts.default_font_path.value_or(""));
    }
}

TEST(AppCreate, ResolvesFontsFromTheSystem) {
    // A private home, so no real projects folder is walked.
    test_support::TempDir home{"tsr-app-home"};
    ::setenv("HOME", home.path.c_str(), 1);
    const App app = App::create();
    EXPECT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.live.document.name, "Untitled");
    EXPECT_TRUE(app.status == kWelcomeStatus || app.status.starts_with("Default font: ")) << app.status;
}
