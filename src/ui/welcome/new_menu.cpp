#include "ui/welcome/new_menu.h"

#include <cassert>

#include "imgui.h"
#include "ui/context.h"

namespace tsr::welcome {
namespace {
constexpr std::array<std::string_view, 5> kSerialised = {"design", "pixel", "photo", "motion", "layout"};
constexpr std::array<std::string_view, 5> kKinds = {"Vector", "Raster", "Photo", "Motion", "Layout"};
// Photo and Motion documents start elsewhere, not from a card.
constexpr std::array<NewMenuEntry, 3> kEntries = {
    NewMenuEntry{"Vector", Studio::Design}, NewMenuEntry{"Raster", Studio::Pixel}, NewMenuEntry{"Layout", Studio::Layout}};
}  // namespace

std::string_view studio_serialised_name(Studio s) { return kSerialised.at(studio_code(s)); }
std::string_view studio_kind_name(Studio s) { return kKinds.at(studio_code(s)); }

std::span<const NewMenuEntry> new_document_menu_entries() { return kEntries; }

NewDocumentAction new_document_action(std::string_view card_path, const NewMenuEntry& entry) {
    return NewDocumentAction{std::string(card_path), studio_code(entry.studio)};
}

void new_document_menu(std::string_view card_path, ui::Context& ctx, StartState& state) {
    assert(ImGui::GetCurrentContext() == ctx.imgui());
    for (const NewMenuEntry& entry : new_document_menu_entries()) {
        if (!ImGui::MenuItem(std::string(entry.label).c_str())) continue;
        start_file_action(state, ctx, FileAction{new_document_action(card_path, entry)});
        ImGui::CloseCurrentPopup();
    }
}

}  // namespace tsr::welcome
