#include <gtest/gtest.h>

#include "app/app.h"
#include "app/demo.h"
#include "app_fixture.h"

using namespace tsr;
using test_support::AppFixture;

namespace {

using SmallCommands = AppFixture;

Rgba grey(std::uint8_t v) { return Rgba{v, v, v, 255}; }

}  // namespace

TEST_F(SmallCommands, RecentColoursMoveToTheFrontAndKeepSixteen) {
    for (std::uint8_t v = 1; v <= 5; ++v) app.push_recent_color(grey(v));
    EXPECT_EQ(app.push_recent_color(grey(3)), 5u);  // third in the list, moved to the front
    EXPECT_EQ(app.recent_colors, (std::vector<Rgba>{grey(3), grey(5), grey(4), grey(2), grey(1)}));
    for (std::uint8_t v = 10; v < 22; ++v) app.push_recent_color(grey(v));
    EXPECT_EQ(app.recent_colors.size(), 16u);
    EXPECT_EQ(app.recent_colors.back(), grey(2));
    app.push_recent_color(grey(30));
    EXPECT_EQ(app.recent_colors.back(), grey(4));
}

TEST_F(SmallCommands, PlaybackWrapsStopsAndEndsOutsideMotion) {
    app.studio = Studio::Motion;
    app.live.document.motion.duration = 0;  // at least 0.05 s
    app.live.document.motion.looped = true;
    app.advance_motion_playback(10.0);
    app.live.playing = true;
    EXPECT_TRUE(app.advance_motion_playback(10.07));
    EXPECT_NEAR(app.playhead, 0.02f, 1e-5);

    app.live.document.motion.looped = false;
    app.advance_motion_playback(10.2);
    EXPECT_EQ(app.playhead, 0.05f);
    EXPECT_FALSE(app.live.playing);

    app.live.playing = true;
    app.studio = Studio::Design;
    EXPECT_FALSE(app.advance_motion_playback(11.0));
    EXPECT_FALSE(app.live.playing);
    app.studio = Studio::Motion;
    app.advance_motion_playback(12.0);
    EXPECT_FALSE(app.live.playing);  // coming back does not resume
}

TEST_F(SmallCommands, SameFilterStackAddsNoStep) {
    FilterStack filters = app.live.document.layers[1].filters;
    app.set_layer_filters(1, filters);
    app.set_layer_filters(9, FilterStack{});
    EXPECT_TRUE(app.live.history.undo.empty());
    filters.enabled = !filters.enabled;
    app.set_layer_filters(1, filters);
    EXPECT_EQ(app.live.history.undo.size(), 1u);
    EXPECT_EQ(app.live.document.layers[1].filters, filters);
}

TEST_F(SmallCommands, DemoDocumentThroughTheGateway) {
    app.live.selection.selection = {{1, 5}};
    app.build_demo_document();
    EXPECT_EQ(app.status, "demo");
    const Document standalone = app::build_demo_document();
    const Document& doc = app.live.document;
    EXPECT_EQ(doc.name, "tessarine");
    ASSERT_EQ(doc.layers.size(), 2u);
    const auto& shapes = doc.layers[1].kind.vector()->shapes;
    const auto& expected = standalone.layers[1].kind.vector()->shapes;
    ASSERT_EQ(shapes.size(), 5u);
    for (std::size_t i = 0; i < shapes.size(); ++i) EXPECT_EQ(shapes[i].geom, expected[i].geom) << i;
    EXPECT_EQ(app.live.history.undo.size(), 5u);
    EXPECT_EQ(app.live.selection.active_layer, std::optional<std::size_t>(1));
    EXPECT_TRUE(app.live.selection.selection.empty());
    EXPECT_TRUE(app.live.fit_view);
}
