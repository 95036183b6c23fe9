#include "fs/folder.h"

#include <dirent.h>

#include <cerrno>
#include <string_view>

namespace tsr::fs {

std::expected<std::vector<std::string>, int> folder_entry_names(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::unexpected(errno);
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace tsr::fs
