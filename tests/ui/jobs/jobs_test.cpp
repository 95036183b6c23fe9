#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "ui/context.h"
#include "ui/jobs/channel.h"
#include "ui/jobs/jobs.h"

using namespace tsr;

TEST(JobChannel, TellsNothingYetFromSenderGone) {
    auto [tx, rx] = jobs::channel<int>();
    EXPECT_EQ(rx.try_recv().error(), jobs::RecvError::Empty);
    EXPECT_TRUE(tx.send(5));
    { auto gone = std::move(tx); }
    // A message sent before the sender went is still delivered, then the end shows.
    EXPECT_EQ(rx.try_recv().value(), 5);
    EXPECT_EQ(rx.try_recv().error(), jobs::RecvError::Disconnected);

    auto [tx2, rx2] = jobs::channel<int>();
    { auto gone = std::move(rx2); }
    EXPECT_FALSE(tx2.send(1));
}

TEST(JobRegistry, RegisterAndUnregisterKeepOtherJobs) {
    ui::Context ctx;
    EXPECT_TRUE(jobs::running_jobs(ctx).empty());
    ctx.write([](ui::Memory& m) {
        jobs::register_job(m, "a-job");
        jobs::register_job(m, "b-job");
    });
    EXPECT_EQ(jobs::running_jobs(ctx), (jobs::JobRegistry{"a-job", "b-job"}));
    ctx.write([](ui::Memory& m) {
        jobs::unregister(m, "a-job");
        jobs::unregister(m, "never-started");
    });
    EXPECT_EQ(jobs::running_jobs(ctx), (jobs::JobRegistry{"b-job"}));

    // A missing registry is first created empty.
    ui::Context fresh;
    fresh.write([](ui::Memory& m) { jobs::unregister(m, "x"); });
    EXPECT_TRUE(fresh.contains<jobs::JobRegistry>(jobs::kBackgroundJobs));
}

TEST(JobProgress, SaturatesCountsAndReportsCancellation) {
    jobs::JobProgress p;
    p.report("Reading", 1ull << 40, 7);
    EXPECT_EQ(p.done(), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(p.total(), 7u);
    EXPECT_EQ(p.status(), "Reading");
    EXPECT_TRUE(p.check_cancelled());
    p.cancel();
    EXPECT_EQ(p.check_cancelled().error(), "Cancelled");
}

namespace {
// Runs a job on its thread and waits for its repaint request.
template <class Work>
jobs::Receiver<jobs::JobResult<int>> run_and_wait(ui::Context& ctx, Work work) {
    auto [tx, rx] = jobs::channel<jobs::JobResult<int>>();
    const std::uint64_t seen = ctx.repaint()->count();
    jobs::spawn_job<int>(std::move(work), std::move(tx), std::make_shared<jobs::JobProgress>(), ctx.repaint());
    EXPECT_TRUE(ctx.repaint()->wait_beyond(seen, std::chrono::seconds(30)));
    return std::move(rx);
}
}  // namespace

TEST(JobThread, SendsOneResultThenAsksForARepaint) {
    ui::Context ctx;
    auto rx = run_and_wait(ctx, [](jobs::JobProgress&) -> jobs::JobResult<int> { return 42; });
    EXPECT_EQ(rx.try_recv().value(), jobs::JobResult<int>(42));
    EXPECT_EQ(rx.try_recv().error(), jobs::RecvError::Disconnected);

    auto failed = run_and_wait(ctx, [](jobs::JobProgress&) -> jobs::JobResult<int> {
        return std::unexpected(std::string("Disk full"));
    });
    EXPECT_EQ(failed.try_recv().value().error(), "Disk full");
}

TEST(JobThread, AWorkThatThrowsEndsOnlyItsJobWithoutAResult) {
    ui::Context ctx;
    auto rx = run_and_wait(ctx, [](jobs::JobProgress&) -> jobs::JobResult<int> { throw std::runtime_error("bug"); });
    EXPECT_EQ(rx.try_recv().error(), jobs::RecvError::Disconnected);
}
