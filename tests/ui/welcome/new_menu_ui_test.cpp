#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "imgui.h"
#include "project/native_file.h"
#include "support/temp_dir.h"
#include "ui/context.h"
#include "ui/frame_driver.h"
#include "ui/jobs/jobs.h"
#include "ui/welcome/file_action_job.h"
#include "ui/welcome/new_menu.h"

using namespace tsr;
using namespace tsr::welcome;

namespace {

// A start screen with one card whose context menu holds the "New" submenu, driven frame by
// frame without a window. The file action runs for real, so the card path is a real folder.
struct CardMenu {
    ui::Context ctx;
    ui::FrameDriver driver{ctx};
    StartState state;
    std::string card_path;
    bool open_request = false;
    bool extra_action_after_menu = false;  // a second action in the same frame (a drop)

    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("start-screen");
        if (std::exchange(open_request, false)) ImGui::OpenPopup("card-menu");
        if (ImGui::BeginPopup("card-menu")) {
            if (ImGui::BeginMenu("New")) {
                new_document_menu(card_path, ctx, state);
                ImGui::EndMenu();
            }
            ImGui::EndPopup();
        }
        if (std::exchange(extra_action_after_menu, false)) {
            start_file_action(state, ctx, FileAction{NewDocumentAction{card_path, 0}});
        }
        ImGui::End();
    }
    void frame() {
        driver.frame([this] { draw(); });
    }
    bool click(std::string_view label) {
        return driver.click(label, [this] { draw(); });
    }

    // Opens the card menu, then its "New" submenu by hovering it; returns the labels drawn in
    // the submenu's window, in order.
    std::vector<std::string> open_new_submenu() {
        open_request = true;
        frame();
        frame();
        const auto item = driver.find("New");
        if (!item) return {};
        driver.move_mouse(item->center_x(), item->center_y());
        frame();
        frame();
        for (const ui::DrawnItem& i : driver.items()) {
            if (i.label.starts_with("##Menu_")) return driver.labels_within(i);
        }
        return {};
    }

    // Runs frames, each finishing the file action, until none is pending.
    void run_until_finished() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pending_file_action(ctx) && std::chrono::steady_clock::now() < until) {
            const std::uint64_t seen = ctx.repaint()->count();
            finish_file_action(ctx, state);
            if (pending_file_action(ctx)) ctx.repaint()->wait_beyond(seen, std::chrono::milliseconds(200));
        }
    }
};

}  // namespace

TEST(NewDocumentMenuUi, ShowsVectorRasterLayoutInThisOrder) {
    CardMenu menu;
    EXPECT_EQ(menu.open_new_submenu(), (std::vector<std::string>{"Vector", "Raster", "Layout"}));
    EXPECT_FALSE(menu.driver.find("Photo"));
    EXPECT_FALSE(menu.driver.find("Motion"));
    EXPECT_FALSE(pending_file_action(menu.ctx));  // drawing alone starts nothing
}

TEST(NewDocumentMenuUi, LayoutHandsOverStudioFourAndTheJobReportsBack) {
    test_support::TempDir dir("tsr-new-menu");
    CardMenu menu;
    menu.card_path = dir.path.string();
    ASSERT_FALSE(menu.open_new_submenu().empty());
    ASSERT_TRUE(menu.click("Layout"));

    // The click started the job and closed the menu from the next frame on.
    menu.frame();
    EXPECT_FALSE(menu.driver.find("Layout"));
    EXPECT_FALSE(menu.driver.find("New"));
    EXPECT_EQ(menu.state.status_text, "Working…");
    EXPECT_TRUE(pending_file_action(menu.ctx));
    EXPECT_TRUE(jobs::running_jobs(menu.ctx).contains("welcome-file-action"));

    menu.run_until_finished();
    ASSERT_FALSE(pending_file_action(menu.ctx));
    EXPECT_FALSE(jobs::running_jobs(menu.ctx).contains("welcome-file-action"));
    EXPECT_EQ(menu.state.status_text, "");  // no notes
    ASSERT_EQ(menu.state.open_requests.size(), 1u);
    EXPECT_EQ(menu.state.open_requests[0], dir / "Untitled.tsr");
    const auto doc = project::load_project_file(dir / "Untitled.tsr");
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->workspace, Studio::Layout);  // code 4, not the entry's position 2
}

TEST(NewDocumentMenuUi, AnEmptyCardPathIsPassedOnAndTheFailureShown) {
    CardMenu menu;
    ASSERT_FALSE(menu.open_new_submenu().empty());
    ASSERT_TRUE(menu.click("Vector"));
    EXPECT_TRUE(pending_file_action(menu.ctx));
    menu.run_until_finished();
    EXPECT_EQ(menu.state.status_text, "No destination folder");
    EXPECT_TRUE(menu.state.open_requests.empty());
}

TEST(NewDocumentMenuUi, RefusedWhileFileWorkIsPending) {
    test_support::TempDir dir("tsr-new-menu");
    const struct {
        const char* name;
        void (*make_busy)(CardMenu&);
    } cases[] = {
        {"documents opening or saving", [](CardMenu& m) { m.state.file_work_pending = true; }},
        {"a file waiting to open", [](CardMenu& m) { m.state.open_requests.push_back("/tmp/x.tsr"); }},
        {"a library palette job", [](CardMenu& m) { m.ctx.write([](ui::Memory& mem) { jobs::register_job(mem, "palette-action"); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CardMenu menu;
        menu.card_path = dir.path.string();
        c.make_busy(menu);
        ASSERT_FALSE(menu.open_new_submenu().empty());
        ASSERT_TRUE(menu.click("Raster"));
        EXPECT_TRUE(menu.driver.find("Layout"));  // the rest of the pass is still drawn
        menu.frame();
        EXPECT_EQ(menu.state.status_text, "Wait for the current files to finish opening or saving");
        EXPECT_FALSE(pending_file_action(menu.ctx));
        EXPECT_FALSE(jobs::running_jobs(menu.ctx).contains("welcome-file-action"));
        EXPECT_FALSE(menu.driver.find("Raster"));  // the menu closes all the same
    }
    EXPECT_TRUE(test_support::names_in(dir.path).empty());
}

TEST(NewDocumentMenuUi, ASecondActionInTheSameFrameIsRefused) {
    test_support::TempDir dir("tsr-new-menu");
    CardMenu menu;
    menu.card_path = dir.path.string();
    ASSERT_FALSE(menu.open_new_submenu().empty());
    const auto item = menu.driver.find("Raster");
    ASSERT_TRUE(item);
    menu.driver.move_mouse(item->center_x(), item->center_y());
    menu.frame();
    menu.driver.mouse_button(0, true);
    menu.frame();
    menu.driver.mouse_button(0, false);
    menu.extra_action_after_menu = true;
    menu.frame();
    EXPECT_EQ(menu.state.status_text, "Wait for the current files to finish opening or saving");
    EXPECT_TRUE(pending_file_action(menu.ctx));

    // Once the first has finished, a new one starts.
    menu.run_until_finished();
    EXPECT_EQ(menu.state.status_text, "");
    menu.state.open_requests.clear();  // the application took the file
    menu.extra_action_after_menu = true;
    menu.frame();
    EXPECT_EQ(menu.state.status_text, "Working…");
    menu.run_until_finished();
    EXPECT_EQ(test_support::names_in(dir.path), (std::vector<std::string>{"Untitled 1.tsr", "Untitled.tsr"}));
}

TEST(FinishFileAction, NothingPendingChangesNothing) {
    ui::Context ctx;
    StartState state{"kept", false, {}};
    finish_file_action(ctx, state);
    EXPECT_EQ(state.status_text, "kept");
}

TEST(FinishFileAction, AJobThatEndsWithoutAResultReadsAsStopped) {
    ui::Context ctx;
    StartState state;
    auto progress = std::make_shared<jobs::JobProgress>();
    auto [tx, rx] = jobs::channel<FileActionResult>();
    auto locked = std::make_shared<PendingFileAction::LockedReceiver>(std::move(rx));
    { auto gone = std::move(tx); }  // the sender is gone unsent
    ctx.write([&](ui::Memory& m) {
        jobs::register_job(m, kFileActionJob);
        m.put(kFileActionJob, PendingFileAction{locked, progress});
    });
    finish_file_action(ctx, state);
    EXPECT_EQ(state.status_text, "The request stopped. Please try again.");
    EXPECT_FALSE(pending_file_action(ctx));
    EXPECT_TRUE(progress->is_cancelled());
    EXPECT_TRUE(jobs::running_jobs(ctx).empty());
}

TEST(FinishFileAction, AppliesTheJobsResult) {
    const struct {
        const char* name;
        FileActionResult result;
        std::string status;
        std::size_t opened;
    } cases[] = {
        {"two notes", FileActionOutcome{{"Created a.tsr", "Created b.tsr"}, std::nullopt}, "Created a.tsr · Created b.tsr", 0},
        {"no notes, a file to open", FileActionOutcome{{}, std::filesystem::path("/p/Untitled.tsr")}, "", 1},
        {"failure", std::unexpected(std::string("Permission denied")), "Permission denied", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Context ctx;
        StartState state{"Working…", false, {}};
        auto [tx, rx] = jobs::channel<FileActionResult>();
        auto locked = std::make_shared<PendingFileAction::LockedReceiver>(std::move(rx));
        ctx.write([&](ui::Memory& m) {
            jobs::register_job(m, kFileActionJob);
            m.put(kFileActionJob, PendingFileAction{locked, std::make_shared<jobs::JobProgress>()});
        });
        finish_file_action(ctx, state);  // nothing sent yet: still pending
        EXPECT_TRUE(pending_file_action(ctx));
        EXPECT_EQ(state.status_text, "Working…");

        tx.send(c.result);
        finish_file_action(ctx, state);
        EXPECT_FALSE(pending_file_action(ctx));
        EXPECT_EQ(state.status_text, c.status);
        EXPECT_EQ(state.open_requests.size(), c.opened);
    }
}
