#include <gtest/gtest.h>

#include <fstream>

#include "app/app.h"
#include "app_fixture.h"
#include "project/swap_archive.h"

using namespace tsr;
using test_support::AppFixture;

namespace {

struct Tabs : AppFixture {
    // Three tabs "a", "b", "c"; "c" is active.
    void open_three() {
        app.live.document.name = "a";
        for (const char* name : {"b", "c"}) {
            Document doc = Document::create(name, false, 1, false, 100, 100, 72, false);
            app.push_tab(DocumentTab::create(std::move(doc)));
        }
    }
    std::string active_name() const { return app.live.document.name; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < app.tabs.size(); ++i)
            out.push_back(i == app.active_tab ? app.live.document.name : app.tabs[i].document.name);
        return out;
    }
    // A recovery file for a swap id, as the recovery writer leaves it.
    std::filesystem::path recovery_file(const std::string& swap_id) {
        auto path = project::swap_file_path(swap_id);
        EXPECT_TRUE(path.has_value());
        std::filesystem::create_directories(path->parent_path());
        std::ofstream(*path) << "swap";
        return *path;
    }
    void edit_active() {
        app.apply_inspector_edit(
            DocumentEdit::SetRuler{app.live.document.ruler, RulerSettings{{static_cast<float>(app.revision + 1), 0}}});
    }
};

}  // namespace

TEST_F(Tabs, SwitchingKeepsEachTabsHistoryAndDirtyFlag) {
    open_three();
    ASSERT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(app.active_tab, 2u);
    edit_active();
    edit_active();
    const std::string c_id = app.live.swap_id;

    tabs::switch_document(app, 0);
    EXPECT_EQ(active_name(), "a");
    EXPECT_EQ(app.status, "tab 1");
    EXPECT_FALSE(app.live.dirty);
    EXPECT_TRUE(app.live.history.undo.empty());
    app.undo();  // nothing to undo in "a"
    EXPECT_EQ(app.status, "tab 1");
    // The parked tab holds its own state; the active slot holds the placeholder.
    EXPECT_TRUE(app.tabs[2].dirty);
    EXPECT_EQ(app.tabs[2].history.undo.size(), 2u);
    EXPECT_TRUE(app.tabs[0].document.layers.empty());

    tabs::switch_document(app, 2);
    EXPECT_EQ(app.status, "tab 3");
    EXPECT_EQ(app.live.swap_id, c_id);
    EXPECT_TRUE(app.live.dirty);
    app.undo();
    app.undo();
    EXPECT_EQ(app.live.document.ruler, RulerSettings{});
}

TEST_F(Tabs, SwitchingToTheActiveTabOrPastTheEndChangesNothing) {
    open_three();
    const std::uint64_t revision = app.revision;
    app.status = "kept";
    tabs::switch_document(app, 2);
    tabs::switch_document(app, 3);
    EXPECT_EQ(app.status, "kept");
    EXPECT_EQ(app.revision, revision);
    EXPECT_EQ(active_name(), "c");
}

TEST_F(Tabs, SwitchingRaisesTheRevisionAndFollowsTheSavedStudio) {
    Document pixel = Document::create("p", false, 1, false, 10, 10, 72, false);
    pixel.workspace = Studio::Pixel;
    pixel.layers.push_back(*Layer::new_blank_raster("Paint", 10, 10));
    pixel.layers.push_back(Layer::with_name("Vector on top"));
    const std::uint64_t activations = app.activation;
    app.push_tab(DocumentTab::create(std::move(pixel)));
    EXPECT_EQ(app.studio, Studio::Pixel);
    EXPECT_EQ(app.activation, activations + 1);
    // A pixel document starts on its topmost paintable raster layer.
    EXPECT_EQ(app.live.selection.active_layer, std::optional<std::size_t>(2));
    const std::uint64_t revision = app.revision;
    tabs::switch_document(app, 0);
    EXPECT_GT(app.revision, revision);
    EXPECT_EQ(app.studio, Studio::Pixel);  // "Untitled" has no saved studio
}

TEST_F(Tabs, ClosingTheOnlyTabLeavesAFreshUntitledOnTheStartScreen) {
    app.preferences.guides_locked_by_default = false;
    app.preferences.last_page = StartPage::Recents;
    const auto swap = recovery_file(app.live.swap_id);
    edit_active();
    app.close_tab(0);
    EXPECT_FALSE(std::filesystem::exists(swap));
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(active_name(), "Untitled");
    EXPECT_EQ(app.live.document.width, 1280);
    EXPECT_EQ(app.live.document.height, 800);
    EXPECT_FALSE(app.live.document.ruler.guides_locked);
    EXPECT_FALSE(app.live.dirty);
    EXPECT_TRUE(app.live.history.undo.empty());
    EXPECT_TRUE(app.live.start_screen);
    EXPECT_EQ(app.start_page, StartPage::Recents);
}

TEST_F(Tabs, ClosingKeepsTheRightTabActive) {
    open_three();
    const auto a_swap = recovery_file(app.tabs[0].swap_id);
    app.close_tab(0);  // another tab, before the active one
    EXPECT_FALSE(std::filesystem::exists(a_swap));
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(app.active_tab, 1u);
    EXPECT_EQ(active_name(), "c");

    app.push_tab(DocumentTab::create(Document::create("d", false, 1, false, 10, 10, 72, false)));
    app.close_tab(2);  // the active last tab
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(app.active_tab, 1u);
    EXPECT_EQ(active_name(), "c");

    app.close_tab(5);  // past the end
    EXPECT_EQ(app.tabs.size(), 2u);
}

TEST_F(Tabs, NewReusesAPristineStartScreenDocument) {
    app.live.start_screen = true;
    app.new_document_tab();
    EXPECT_EQ(app.status, "new document");
    EXPECT_EQ(app.tabs.size(), 1u);
    EXPECT_FALSE(app.live.start_screen);

    app.live.start_screen = true;
    edit_active();
    app.new_document_tab();
    EXPECT_EQ(app.status, "new tab");
    ASSERT_EQ(app.tabs.size(), 2u);
    EXPECT_EQ(app.active_tab, 1u);
    EXPECT_EQ(active_name(), "Untitled");
    EXPECT_FALSE(app.live.dirty);
}

TEST_F(Tabs, QuitWithSaveStopsOnTheTabThatCannotBeSaved) {
    open_three();
    for (std::size_t i : {0u, 1u}) app.tabs[i].dirty = true;
    app.live.dirty = true;
    app.pending_close = PendingClose{PendingClose::Quit{}};
    std::vector<std::string> saved;
    auto save = [&](App& a) {
        saved.push_back(a.live.document.name);
        if (a.live.document.name != "b") a.live.dirty = false;
    };
    app.resolve_pending_close(true, save);
    EXPECT_EQ(saved, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(app.pending_close, (PendingClose{PendingClose::Quit{1}}));
    EXPECT_FALSE(app.closing);
    EXPECT_EQ(app.active_tab, 1u);
    EXPECT_TRUE(app.tabs[2].dirty);  // nothing was discarded
}

TEST_F(Tabs, QuitWithDiscardRemovesEveryRecoveryFileAndCloses) {
    open_three();
    std::vector<std::filesystem::path> swaps;
    for (std::size_t i : {0u, 1u}) {
        app.tabs[i].dirty = true;
        swaps.push_back(recovery_file(app.tabs[i].swap_id));
    }
    app.live.dirty = true;
    swaps.push_back(recovery_file(app.live.swap_id));
    app.pending_close = PendingClose{PendingClose::Quit{}};
    app.resolve_pending_close(false, nullptr);
    EXPECT_TRUE(app.closing);
    EXPECT_FALSE(app.pending_close);
    for (const auto& swap : swaps) EXPECT_FALSE(std::filesystem::exists(swap)) << swap;
    EXPECT_FALSE(app.live.dirty || app.tabs[0].dirty || app.tabs[1].dirty);
}

TEST_F(Tabs, CloseTabAnswer) {
    open_three();
    app.tabs[0].dirty = true;
    auto failing = [](App&) {};
    app.pending_close = PendingClose{PendingClose::CloseTab{0}};
    app.resolve_pending_close(true, failing);
    EXPECT_EQ(app.pending_close, (PendingClose{PendingClose::CloseTab{0}}));
    EXPECT_EQ(app.tabs.size(), 3u);
    EXPECT_EQ(active_name(), "a");

    app.resolve_pending_close(true, [](App& a) { a.live.dirty = false; });
    EXPECT_FALSE(app.pending_close);
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "c"}));

    app.pending_close = PendingClose{PendingClose::CloseTab{1}};
    app.resolve_pending_close(false, nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"b"}));
    EXPECT_FALSE(app.closing);
}
