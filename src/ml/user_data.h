#pragma once
// The per-user data folder where offline models and the runtime library may live.
#include <expected>
#include <filesystem>
#include <string>

namespace tsr::ml {

inline constexpr const char* kNoUserDataDir = "No user data directory is available";

// XDG_DATA_HOME/tessarine when that is an absolute path, else HOME/.local/share/tessarine.
// Creates nothing.
std::expected<std::filesystem::path, std::string> user_data_dir();

}  // namespace tsr::ml
