#include "ui/frame_driver.h"

#include <algorithm>

#include "imgui.h"
#include "item_sink.h"
#include "ui/context.h"

namespace tsr::ui {

struct FrameDriver::Log {
    tsr_imgui::ItemSink sink;
    std::vector<DrawnItem> building;  // this frame's controls
    std::vector<DrawnItem> last;      // the finished frame's controls

    static void on_add(void* user, unsigned id, float x0, float y0, float x1, float y1) {
        auto& items = static_cast<Log*>(user)->building;
        items.push_back(DrawnItem{id, {}, x0, y0, x1, y1});
    }
    // The label arrives after the rectangle; a control that reports twice keeps its last label.
    static void on_info(void* user, unsigned id, const char* label, int) {
        auto& items = static_cast<Log*>(user)->building;
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            if (it->id == id) {
                it->label = label;
                return;
            }
        }
    }
};

FrameDriver::FrameDriver(Context& ctx, float width, float height) : ctx_(ctx), log_(std::make_unique<Log>()) {
    ctx_.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    if (!io.Fonts->IsBuilt()) {
        if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    log_->sink.user = log_.get();
    log_->sink.item_add = &Log::on_add;
    log_->sink.item_info = &Log::on_info;
    tsr_imgui::install_item_sink(ctx_.imgui(), &log_->sink);
}

FrameDriver::~FrameDriver() { tsr_imgui::install_item_sink(ctx_.imgui(), nullptr); }

void FrameDriver::frame(const std::function<void()>& draw) {
    ctx_.make_current();
    log_->building.clear();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    log_->last = std::move(log_->building);
    log_->building.clear();
}

void FrameDriver::move_mouse(float x, float y) {
    ctx_.make_current();
    ImGui::GetIO().AddMousePosEvent(x, y);
}

void FrameDriver::mouse_button(int button, bool down) {
    ctx_.make_current();
    ImGui::GetIO().AddMouseButtonEvent(button, down);
}

const std::vector<DrawnItem>& FrameDriver::items() const { return log_->last; }

std::optional<DrawnItem> FrameDriver::find(std::string_view label) const {
    const auto& items = log_->last;
    auto it = std::find_if(items.rbegin(), items.rend(), [&](const DrawnItem& i) { return i.label == label; });
    if (it == items.rend()) return std::nullopt;
    return *it;
}

std::vector<std::string> FrameDriver::labels_within(const DrawnItem& area) const {
    std::vector<std::string> out;
    for (const DrawnItem& i : log_->last) {
        if (i.id == area.id || i.label.empty()) continue;
        if (i.x0 >= area.x0 && i.y0 >= area.y0 && i.x1 <= area.x1 && i.y1 <= area.y1) out.push_back(i.label);
    }
    return out;
}

bool FrameDriver::click(std::string_view label, const std::function<void()>& draw) {
    const auto item = find(label);
    if (!item) return false;
    move_mouse(item->center_x(), item->center_y());
    frame(draw);
    mouse_button(0, true);
    frame(draw);
    mouse_button(0, false);
    frame(draw);
    return true;
}

}  // namespace tsr::ui
