#include "ui/welcome/file_action_job.h"

#include "ui/context.h"

namespace tsr::welcome {
namespace {

bool file_work_busy(const StartState& state, const ui::Context& ctx) {
    if (state.file_work_pending || !state.open_requests.empty()) return true;
    if (pending_file_action(ctx)) return true;
    const jobs::JobRegistry running = jobs::running_jobs(ctx);
    for (std::string_view id : kLibraryFileJobs) {
        if (running.contains(id)) return true;
    }
    return false;
}

std::string join_notes(const std::vector<std::string>& notes) {
    std::string out;
    for (const std::string& note : notes) {
        if (!out.empty()) out += " · ";
        out += note;
    }
    return out;
}

}  // namespace

bool pending_file_action(const ui::Context& ctx) { return ctx.contains<PendingFileAction>(kFileActionJob); }

void start_file_action(StartState& state, ui::Context& ctx, FileAction action) {
    if (file_work_busy(state, ctx)) {
        state.status_text = kWaitForFiles;
        return;
    }
    state.status_text = kWorking;

    auto progress = std::make_shared<jobs::JobProgress>();
    auto [tx, rx] = jobs::channel<FileActionResult>();
    auto locked = std::make_shared<PendingFileAction::LockedReceiver>(std::move(rx));
    ctx.write([&](ui::Memory& memory) {
        jobs::register_job(memory, kFileActionJob);
        memory.put(kFileActionJob, PendingFileAction{std::move(locked), progress});
    });

    jobs::spawn_job<FileActionOutcome>(
        [action = std::move(action)](jobs::JobProgress&) { return run_file_action(action); }, std::move(tx),
        std::move(progress), ctx.repaint());
}

void finish_file_action(ui::Context& ctx, StartState& state) {
    const auto pending = ctx.get<PendingFileAction>(kFileActionJob);
    if (!pending) return;

    FileActionResult result = std::unexpected(std::string(jobs::kRequestStopped));
    {
        std::lock_guard lock(pending->receiver->mutex);
        auto received = pending->receiver->receiver.try_recv();
        if (!received && received.error() == jobs::RecvError::Empty) return;
        if (received) result = std::move(*received);
    }

    pending->progress->cancel();
    ctx.write([&](ui::Memory& memory) {
        memory.remove<PendingFileAction>(kFileActionJob);
        jobs::unregister(memory, kFileActionJob);
    });

    if (!result) {
        state.status_text = std::move(result.error());
        return;
    }
    state.status_text = join_notes(result->notes);
    if (result->open) state.open_requests.push_back(std::move(*result->open));
}

}  // namespace tsr::welcome
