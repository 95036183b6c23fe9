#pragma once
// The studios as the start screen names them, and the entries of a card's "New" submenu.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "document/document.h"
#include "ui/welcome/file_action.h"
#include "ui/welcome/file_action_job.h"

namespace tsr::welcome {

// One-byte studio code: the position of the studio in `Studio`.
inline constexpr std::uint8_t studio_code(Studio s) { return static_cast<std::uint8_t>(s); }

// The lower-case name a document stores ("design", "pixel", ...).
std::string_view studio_serialised_name(Studio s);
// The capitalised kind a studio makes, as the start screen labels it ("Vector", "Raster", ...).
std::string_view studio_kind_name(Studio s);

struct NewMenuEntry {
    std::string_view label;
    Studio studio;
};
// The kinds offered under "New", in menu order.
std::span<const NewMenuEntry> new_document_menu_entries();

// What choosing an entry hands to the start screen's file action: the card's path and the
// entry's studio code.
NewDocumentAction new_document_action(std::string_view card_path, const NewMenuEntry& entry);

// The body of a card's "New" submenu: one menu button per kind; a click starts the
// new-document action for the card's path and closes the menu.
void new_document_menu(std::string_view card_path, ui::Context& ctx, StartState& state);

}  // namespace tsr::welcome
