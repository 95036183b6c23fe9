#pragma once
// Photo settings files: a photo's develop settings kept beside it as "<photo>.tsrphoto", together
// with the size and modification time of the photo they were made for.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "document/photo_records.h"
#include "document/settings_records.h"

namespace tsr::photo {

inline constexpr std::uint64_t kSettingsFileLimit = 2'097'152;

// The photo path's bytes followed by ".tsrphoto"; links are not resolved.
std::filesystem::path settings_sidecar_path(const std::filesystem::path& photo);
// The last component's extension is "tsrphoto" in any ASCII case.
bool is_settings_file(const std::filesystem::path& path);
// The settings path without its extension, when that is a regular file.
std::expected<std::filesystem::path, std::string> original_for_settings_file(const std::filesystem::path& settings);

// Nothing when the photo has no settings file beside it.
std::expected<std::optional<DevelopParams>, std::string> read_settings_for_photo(const std::filesystem::path& photo,
                                                                                 const SourceIdentity& identity);
std::expected<DevelopParams, std::string> read_settings_file(const std::filesystem::path& settings,
                                                             const SourceIdentity& identity);
// Indented JSON of the lowest format version that holds the settings.
std::expected<std::vector<std::uint8_t>, std::string> encode_settings_file(const SourceIdentity& identity,
                                                                           const DevelopParams& develop);

// "Could not read photo settings: " + error.
std::string settings_read_error(const std::string& error);

}  // namespace tsr::photo
