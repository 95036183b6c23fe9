#include "ui/context.h"

#include "imgui.h"

namespace tsr::ui {

void RepaintSignal::request() {
    std::function<void()> waker;
    {
        std::lock_guard lock(mutex_);
        ++count_;
        waker = waker_;
    }
    cv_.notify_all();
    if (waker) waker();
}

void RepaintSignal::request_after(std::chrono::milliseconds delay) {
    const auto at = std::chrono::steady_clock::now() + delay;
    std::lock_guard lock(mutex_);
    if (!deadline_ || at < *deadline_) deadline_ = at;
}

std::uint64_t RepaintSignal::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

bool RepaintSignal::wait_beyond(std::uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return count_ > seen; });
}

std::optional<std::chrono::steady_clock::time_point> RepaintSignal::take_deadline() {
    std::lock_guard lock(mutex_);
    return std::exchange(deadline_, std::nullopt);
}

void RepaintSignal::set_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
}

Context::Context() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    // The program keeps its own settings; the toolkit writes no files of its own.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::SetCurrentContext(previous ? previous : imgui_);
}

Context::~Context() {
    // The toolkit's destroy switches back to no context when this one was current.
    ImGui::DestroyContext(imgui_);
}

void Context::make_current() const { ImGui::SetCurrentContext(imgui_); }

}  // namespace tsr::ui
