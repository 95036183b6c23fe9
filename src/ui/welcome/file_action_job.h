#pragma once
// Starting and finishing start-screen file actions: one action at a time runs as the job
// "welcome-file-action"; the frame loop takes its result without waiting.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ui/jobs/jobs.h"
#include "ui/welcome/file_action.h"

namespace tsr::welcome {

inline constexpr std::string_view kFileActionJob = "welcome-file-action";
inline constexpr std::string_view kWaitForFiles = "Wait for the current files to finish opening or saving";
inline constexpr std::string_view kWorking = "Working…";
// Jobs of the library whose files a start-screen action must not race.
inline constexpr std::string_view kLibraryFileJobs[] = {"palette-action", "brand-action", "brand-typography-action"};

// The start screen's state, kept by the application from frame to frame.
struct StartState {
    // The status line.
    std::string status_text;
    // Documents or photos are being opened or saved, or a file chooser waits for its answer;
    // the application sets it before the start screen is drawn.
    bool file_work_pending = false;
    // Files the start screen asks the application to open, oldest first.
    std::vector<std::filesystem::path> open_requests;
};

using FileActionResult = jobs::JobResult<FileActionOutcome>;

// Kept in the interface memory under "welcome-file-action" while an action runs.
struct PendingFileAction {
    struct LockedReceiver {
        explicit LockedReceiver(jobs::Receiver<FileActionResult> r) : receiver(std::move(r)) {}
        std::mutex mutex;
        jobs::Receiver<FileActionResult> receiver;
    };
    std::shared_ptr<LockedReceiver> receiver;
    std::shared_ptr<jobs::JobProgress> progress;
};

// True while a start-screen file action runs.
bool pending_file_action(const ui::Context& ctx);

// Starts the action as a background job, or refuses it with "Wait for the current files to
// finish opening or saving" while file work is pending. The action is consumed either way.
void start_file_action(StartState& state, ui::Context& ctx, FileAction action);

// Once per frame: takes the running action's result when it has arrived, ends the job and
// applies the result to the state.
void finish_file_action(ui::Context& ctx, StartState& state);

}  // namespace tsr::welcome
