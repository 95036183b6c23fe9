#include "ui/welcome/file_action.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "document/layer.h"
#include "document/object_id.h"
#include "project/native_file.h"

namespace tsr::welcome {
namespace {

constexpr std::uint32_t kNewWidth = 1280;
constexpr std::uint32_t kNewHeight = 800;

std::expected<FileActionOutcome, std::string> create_document(const NewDocumentAction& action) {
    // An empty card path would otherwise land the file in the working folder.
    if (action.path.empty()) return std::unexpected(std::string(kNoDestinationFolder));
    if (action.studio > static_cast<std::uint8_t>(Studio::Layout)) return std::unexpected(std::string(kUnknownStudio));
    const auto studio = static_cast<Studio>(action.studio);

    Document doc = Document::create("Untitled", false, 1, false, kNewWidth, kNewHeight, 72, false);
    if (studio == Studio::Pixel) {
        auto raster = Layer::new_blank_raster("Layer 1", kNewWidth, kNewHeight);
        if (!raster) return std::unexpected(std::move(raster.error()));
        doc.layers.at(1) = std::move(*raster);
    }
    doc.workspace = studio;

    auto path = save_document_into(doc, action.path, "Untitled");
    if (!path) return std::unexpected(std::move(path.error()));
    FileActionOutcome outcome;
    outcome.open = std::move(*path);
    return outcome;
}

}  // namespace

std::expected<FileActionOutcome, std::string> run_file_action(const FileAction& action) {
    return std::visit([](const auto& a) { return create_document(a); }, action);
}

std::expected<std::filesystem::path, std::string> save_document_into(const Document& doc,
                                                                     const std::filesystem::path& folder,
                                                                     std::string_view base) {
    const std::filesystem::path temp =
        folder / (".tsr-browser-" + std::to_string(::getpid()) + "-" + std::to_string(document::next_object_id()) + ".tsr");
    if (auto saved = project::save_project_file(doc, temp); !saved) return std::unexpected(std::move(saved.error()));

    auto stop = [&](std::string text) -> std::expected<std::filesystem::path, std::string> {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return std::unexpected(std::move(text));
    };
    for (int i = 0; i <= 9999; ++i) {
        const std::string name = i == 0 ? std::string(base) + ".tsr" : std::string(base) + " " + std::to_string(i) + ".tsr";
        const std::filesystem::path candidate = folder / name;
        // The no-replace rename claims the name atomically, so a file that appears meanwhile
        // is skipped, never overwritten.
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
        if (errno == EEXIST) continue;
        return stop(std::system_category().message(errno));
    }
    return stop(std::string(kTooManyNames));
}

}  // namespace tsr::welcome
