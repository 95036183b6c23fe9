#pragma once
// Model files chosen by the user: read from disk with their side files confined to the
// model's own folder, then imported and validated.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "document/scene_records.h"
#include "scene3d/import.h"

namespace tsr::import {

// The bytes of a regular file of at most 64 MiB; nothing for directories, devices, FIFOs,
// larger files or failed reads.
std::optional<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path);

// Serves relative paths from inside `directory` only (symbolic links followed first).
scene3d::ResourceLoader model_resource_loader(std::filesystem::path directory);

// The imported model, or the text of the first failure.
std::expected<Model, std::string> import_model_from_path(const std::filesystem::path& path);

}  // namespace tsr::import
