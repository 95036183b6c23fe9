#pragma once
// The native project file: encoding a document into its `.tsr` text, the atomic save,
// loading with version checks, and the resource folders beside a project.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "project/native.h"
#include "resources/leased_output.h"

namespace tsr::project {

inline constexpr std::string_view kSourceRefPrefix = "@tsr-svg-source-";
inline constexpr std::string_view kUnsupportedVersion = "Unsupported tessarine project version";

// Saving.
std::expected<resources::LeasedOutput, std::string> encode_project(const Document& doc);
std::expected<void, std::string> write_project_file(const Document& doc, const std::filesystem::path& target,
                                                    std::span<const std::uint8_t> encoded);
std::expected<void, std::string> save_project_file(const Document& doc, const std::filesystem::path& target);

// The project text for callers that hand it on (clipboard, upload, agent): the bytes stay
// charged to the pixel budget while the storage is held.
struct ProjectText {
    std::shared_ptr<const std::vector<std::uint8_t>> storage;
    MemoryLease lease;
    std::string_view text() const { return {reinterpret_cast<const char*>(storage->data()), storage->size()}; }
};
std::expected<ProjectText, std::string> encode_project_shared(const Document& doc);

// Pixel records between memory (raw RGBA) and file (bytes of base64 PNG text).
std::expected<Pixels, std::string> encode_pixel_payload(const Pixels& pixels);
std::expected<void, std::string> encode_pixel_payloads(Document& doc);
std::expected<Pixels, std::string> decode_pixel_payload(const Pixels& pixels);
std::expected<void, std::string> decode_pixel_payloads(Document& doc);

// Replaces every SVG text of the tree by its reference and returns the texts by reference.
std::expected<SvgSources, std::string> collect_resource_refs(Document& doc);
// Puts the texts back; "Missing vector source " and the reference when one is unknown.
std::expected<void, std::string> resolve_vector_sources(Document& doc, const SvgSources& sources);

// Loading.
std::expected<Document, std::string> load_project_file(const std::filesystem::path& path);
std::expected<PixelBuffer, std::string> read_project_bytes(const std::filesystem::path& path);
std::expected<Document, std::string> decode_project(std::string_view text);
std::expected<Document, std::string> decode_project_bytes(std::span<const std::uint8_t> bytes);
std::expected<void, std::string> check_retained_version(std::string_view text);
std::expected<void, std::string> check_declared_version(const Document& doc, std::uint32_t declared,
                                                        bool has_vector_sources);
std::expected<Document, std::string> adopt_project_document(Document doc, std::uint32_t version,
                                                            const SvgSources& sources);
std::expected<Document, std::string> validate_project(Document doc, std::uint32_t version);
// A JSON array of shapes (project fragments), in the array's order.
std::expected<std::vector<Shape>, std::string> parse_shape_list(std::string_view text);

// Resource folders: the folder whose resource entries a save beside `folder` uses.
std::filesystem::path resource_root(const std::filesystem::path& folder);
// Removes folder/.tsrbrand/fonts, folder/.tsrbrand and folder, each only when empty.
void remove_empty_resource_folders(const std::filesystem::path& folder);

}  // namespace tsr::project
