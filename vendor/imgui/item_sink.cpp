// The toolkit's item hooks, forwarded to the sink installed on the context.
#include "item_sink.h"

#include "imgui.h"
#include "imgui_internal.h"

namespace tsr_imgui {

void install_item_sink(ImGuiContext* ctx, ItemSink* sink) {
    ctx->TestEngine = sink;
    ctx->TestEngineHookItems = sink != nullptr;
}

}  // namespace tsr_imgui

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb, const ImGuiLastItemData*) {
    auto* sink = static_cast<tsr_imgui::ItemSink*>(ctx->TestEngine);
    if (sink && sink->item_add) sink->item_add(sink->user, id, bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    auto* sink = static_cast<tsr_imgui::ItemSink*>(ctx->TestEngine);
    if (sink && sink->item_info) sink->item_info(sink->user, id, label ? label : "", flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
