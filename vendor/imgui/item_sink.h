#pragma once
// Where the toolkit's item hooks report: each item's id and rectangle as it is laid out, then
// its label. Installed per toolkit context; nothing is reported while none is installed.
struct ImGuiContext;

namespace tsr_imgui {

struct ItemSink {
    void* user = nullptr;
    void (*item_add)(void* user, unsigned id, float x0, float y0, float x1, float y1) = nullptr;
    void (*item_info)(void* user, unsigned id, const char* label, int status_flags) = nullptr;
};

// Pass nullptr to stop reporting. The sink must outlive its installation.
void install_item_sink(ImGuiContext* ctx, ItemSink* sink);

}  // namespace tsr_imgui
