#pragma once
// Documents written as PDF in memory: one page per artboard, layers as optional-content groups,
// vector artwork as page content, pixels as images with soft masks.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tsr {
struct Document;
}

namespace tsr::pdf {

struct PdfExport {
    std::vector<std::uint8_t> bytes;  // the whole file
    std::vector<std::string> notes;   // export notes, each once, in the order first raised
};

// Leaves the document unchanged and touches no file.
std::expected<PdfExport, std::string> export_pdf(const Document& document);

}  // namespace tsr::pdf
