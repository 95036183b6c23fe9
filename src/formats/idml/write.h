#pragma once
// Documents written as IDML packages in memory: designmap, spreads, stories, resources and the
// page-layout data kept from an imported package.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tsr {
struct Document;
}  // namespace tsr

namespace tsr::idml {

struct IdmlPackage {
    std::vector<std::uint8_t> bytes;  // the whole ZIP archive
    std::vector<std::string> notes;   // export notes, each once, in the order first raised
};

// Leaves the document unchanged and touches no file. A refused document gives one error text
// and neither bytes nor notes.
std::expected<IdmlPackage, std::string> write_idml(const Document& document);

// The name the export pipeline knows the writer by.
inline std::expected<IdmlPackage, std::string> export_idml(const Document& document) { return write_idml(document); }

}  // namespace tsr::idml
