#pragma once
// Files that an imported package links to, read only from inside the package's own folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsr::import {

// Bytes of a linked file, or nothing; resolving never fails an import.
using LinkResolver = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view reference)>;

// The canonical folder of the file ("." for a bare file name), or the system error's text.
std::expected<std::filesystem::path, std::string> canonical_folder_of(const std::filesystem::path& file);

// References are "file:" URLs (other URL schemes resolve to nothing) or paths relative to
// `folder`; whatever they name must lie inside `folder` once links are resolved.
LinkResolver linked_file_resolver(std::filesystem::path folder);

}  // namespace tsr::import
