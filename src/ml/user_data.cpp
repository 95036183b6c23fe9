#include "ml/user_data.h"

#include <cstdlib>

namespace tsr::ml {

std::expected<std::filesystem::path, std::string> user_data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::filesystem::path(xdg) / "tessarine";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr) {
        return std::filesystem::path(home) / ".local/share/tessarine";
    }
    return std::unexpected(std::string(kNoUserDataDir));
}

}  // namespace tsr::ml
