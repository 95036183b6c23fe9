#pragma once
// Turns a file on disk into a document: kind from the extension, content sniffing where the
// extension does not settle the format, then the format's reader.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/document.h"
#include "photo/photo_entry.h"

namespace tsr::import {

struct ImportError {
    std::string text;  // shown to the user as it is
    friend bool operator==(const ImportError&, const ImportError&) = default;
};

// A photo loaded for development, as the photo loader returned it; the caller develops it.
struct Photo {
    std::shared_ptr<const PhotoEntry> entry;
};

// Deep-colour results join once their reader exists.
using ImportResult = std::variant<Document, ImportError, Photo>;

// Readers that live in other modules, handed in by the caller.
struct Readers {
    // The native project loader; when unset, project files are refused.
    std::function<std::expected<Document, std::string>(const std::filesystem::path&)> project;
};

// Receives each status text of an opening job ("Reading document", ...).
using StatusText = std::function<void(std::string_view)>;

inline constexpr std::uint64_t kMaxDocumentBytes = 512ull * 1024 * 1024;

// The whole file, refused above 512 MiB.
std::expected<std::vector<std::uint8_t>, std::string> read_document_bytes(const std::filesystem::path& path);

// The file name with invalid UTF-8 replaced; the whole path when it has no file name.
std::string document_name_from_path(const std::filesystem::path& path);

// Appends the reader's notes and validates the document.
ImportResult finish_import(Document doc, std::vector<std::string> notes);

ImportResult read_document(const std::filesystem::path& path, const StatusText& status, const Readers& readers = {});
// The same routing without status texts.
ImportResult import_path(const std::filesystem::path& path, const Readers& readers = {});

}  // namespace tsr::import
