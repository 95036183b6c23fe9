#pragma once
// Photoshop documents written from native documents: PSD (version 1) and PSB (version 2, the
// large-document variant), with the notes that say what had to be flattened.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "resources/leased_buffer.h"

namespace tsr {
struct Document;
}

namespace tsr::psd {

struct PsdExport {
    std::vector<std::string> notes;  // each text once, in the order first raised
    SampleStorage bytes;             // the whole file, charged to the pixel budget
};

// Leaves the document unchanged; nothing is produced unless the whole file could be written.
std::expected<PsdExport, std::string> export_psd(const Document& document, bool psb);

// Appends the text unless exactly the same text is already in the list.
void push_note(std::vector<std::string>& notes, std::string_view text);
inline void add_note(std::vector<std::string>& notes, std::string_view text) { push_note(notes, text); }

}  // namespace tsr::psd
