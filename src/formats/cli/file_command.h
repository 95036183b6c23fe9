#pragma once
// `--inspect FILE` and `--convert INPUT --output OUTPUT`: one file, no window.
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "document/document.h"
#include "photo/photo_entry.h"
#include "json/value.h"

namespace tsr {

// What a command-line front end made of the arguments.
struct FrontEndOutcome {
    enum class Kind { Declined, Handled, Failed };
    Kind kind = Kind::Declined;
    std::string message;  // for Failed

    static FrontEndOutcome declined() { return {Kind::Declined, {}}; }
    static FrontEndOutcome handled() { return {Kind::Handled, {}}; }
    static FrontEndOutcome failed(std::string m) { return {Kind::Failed, std::move(m)}; }
    friend bool operator==(const FrontEndOutcome&, const FrontEndOutcome&) = default;
};

namespace document {
// A page-sized document: white "Background" rectangle, empty "Layer 1", one artboard.
Document new_document_with_layers(std::string name, float width, float height, float resolution);
}  // namespace document

namespace cli {

// Inspection JSON goes to `out`; notes and summaries as documented to `err` and `out`.
FrontEndOutcome file_command(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
FrontEndOutcome run_file_command(const std::vector<std::string>& args, std::size_t option, bool inspect,
                                 std::FILE* out, std::FILE* err);

std::expected<Document, std::string> open_as_document(const std::filesystem::path& path);
// The conversion notes, or the failure; the output is written whole or not at all.
std::expected<std::vector<std::string>, std::string> convert_document(const Document& doc,
                                                                     const std::filesystem::path& output);

// The document inspection object.
json::Value inspect_document(const Document& doc);
// The photo inspection object: the camera RAW form when the photo carries a RAW image.
json::Value inspect_photo(const PhotoEntry& photo);
// The value after the first "--output" that has one.
std::optional<std::string> find_output(const std::vector<std::string>& args);

}  // namespace cli
}  // namespace tsr
