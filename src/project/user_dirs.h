#pragma once
// Where the program keeps per-user files: the data directory (recovery swap files, plug-ins,
// fonts, stores) and the configuration files, after the XDG base directory convention.
// Nothing here creates a folder; each writer creates what it needs.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tsr::project {

inline constexpr std::string_view kNoHomeFolder =
    "Cannot find your home folder: HOME is not set and the user database has no entry for you";

// $XDG_DATA_HOME/tessarine when that is set, UTF-8 and not empty, else
// <home>/.local/share/tessarine. Reads the environment on every call.
std::expected<std::filesystem::path, std::string> app_data_dir();

// $XDG_CONFIG_HOME/tessarine/<file> when usable, else <home>/.config/tessarine/<file>.
std::expected<std::filesystem::path, std::string> recent_list_path();
std::expected<std::filesystem::path, std::string> font_recents_path();

// The home folder: HOME when it is set and UTF-8 (even when empty), else the user
// database's entry for the real user. Never a shared folder such as /tmp in its place.
std::expected<std::string, std::string> home_folder();

}  // namespace tsr::project
