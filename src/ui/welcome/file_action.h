#pragma once
// Start-screen file actions: what a card menu asks for, and what doing it on disk gives back.
// Running an action touches only the file system and documents it loads or makes itself, so
// it runs on a job thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/document.h"

namespace tsr::welcome {

// A new document of a studio kind inside a project folder (the card's path).
struct NewDocumentAction {
    std::string path;
    std::uint8_t studio = 0;  // the studio's code
};

using FileAction = std::variant<NewDocumentAction>;

struct FileActionOutcome {
    std::vector<std::string> notes;
    std::optional<std::filesystem::path> open;  // opened once the outcome is applied
};

inline constexpr std::string_view kNoDestinationFolder = "No destination folder";
inline constexpr std::string_view kTooManyNames = "Too many files with that name";
inline constexpr std::string_view kUnknownStudio = "Unknown studio";

std::expected<FileActionOutcome, std::string> run_file_action(const FileAction& action);

// Writes the document into the folder under the first free name of the form base + ".tsr" or
// base + " " + N + ".tsr" (N from 1 to 9999), never replacing a file; returns that path.
std::expected<std::filesystem::path, std::string> save_document_into(const Document& doc,
                                                                     const std::filesystem::path& folder,
                                                                     std::string_view base);

}  // namespace tsr::welcome
