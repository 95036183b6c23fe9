#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "imgui.h"
#include "ui/context.h"
#include "ui/frame_driver.h"

using namespace tsr;

TEST(InterfaceMemory, EntriesAreKeyedByIdAndType) {
    ui::Context ctx;
    ctx.put<int>("entry", 7);
    ctx.put<std::string>("entry", "text");
    EXPECT_EQ(ctx.get<int>("entry"), 7);
    EXPECT_EQ(ctx.get<std::string>("entry"), "text");
    EXPECT_FALSE(ctx.get<double>("entry"));
    EXPECT_FALSE(ctx.get<int>("other"));

    EXPECT_TRUE(ctx.remove<int>("entry"));
    EXPECT_FALSE(ctx.remove<int>("entry"));
    EXPECT_FALSE(ctx.contains<int>("entry"));
    EXPECT_TRUE(ctx.contains<std::string>("entry"));  // the other type stays
}

TEST(InterfaceMemory, RepaintRequestsFromAnotherThreadWakeAWaiter) {
    ui::Context ctx;
    const std::uint64_t seen = ctx.repaint()->count();
    std::thread t([signal = ctx.repaint()] { signal->request(); });
    EXPECT_TRUE(ctx.repaint()->wait_beyond(seen, std::chrono::seconds(10)));
    t.join();
    EXPECT_FALSE(ctx.repaint()->wait_beyond(seen + 1, std::chrono::milliseconds(1)));

    ctx.request_repaint_after(std::chrono::milliseconds(500));
    ctx.request_repaint_after(std::chrono::milliseconds(40));  // the earlier deadline wins
    const auto deadline = ctx.repaint()->take_deadline();
    ASSERT_TRUE(deadline);
    EXPECT_LE(*deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(40));
    EXPECT_FALSE(ctx.repaint()->take_deadline());
}

TEST(FrameDriver, ClicksAButtonThroughTheInputQueue) {
    ui::Context ctx;
    ui::FrameDriver driver(ctx);
    int clicks = 0;
    auto draw = [&] {
        ImGui::Begin("panel");
        ImGui::Button("Other");
        if (ImGui::Button("Press me")) ++clicks;
        ImGui::End();
    };
    driver.frame(draw);  // a new window fits itself to its content first, drawing nothing
    driver.frame(draw);
    ASSERT_TRUE(driver.find("Press me"));
    EXPECT_FALSE(driver.find("Missing"));
    EXPECT_FALSE(driver.click("Missing", draw));
    EXPECT_TRUE(driver.click("Press me", draw));
    EXPECT_EQ(clicks, 1);
}
