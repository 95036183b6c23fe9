#include "project/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "json/text_reader.h"

namespace tsr::project {

namespace {

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (!json::valid_utf8(text)) return std::nullopt;
    return text;
}

std::optional<std::string> passwd_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16'384);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0')
            return std::nullopt;
        return std::string(found->pw_dir);
    }
}

// The XDG variable's value followed by `tail`, else the home folder followed by `fallback`.
std::expected<std::filesystem::path, std::string> xdg_path(const char* variable, std::string_view tail,
                                                           std::string_view fallback) {
    if (auto base = utf8_env(variable); base && !base->empty()) return std::filesystem::path(*base + std::string(tail));
    auto home = home_folder();
    if (!home) return std::unexpected(std::move(home.error()));
    return std::filesystem::path(*home + std::string(fallback) + std::string(tail));
}

}  // namespace

std::expected<std::string, std::string> home_folder() {
    if (auto home = utf8_env("HOME")) return *home;
    if (auto home = passwd_home()) return *home;
    return std::unexpected(std::string(kNoHomeFolder));
}

std::expected<std::filesystem::path, std::string> app_data_dir() {
    return xdg_path("XDG_DATA_HOME", "/tessarine", "/.local/share");
}

std::expected<std::filesystem::path, std::string> recent_list_path() {
    return xdg_path("XDG_CONFIG_HOME", "/tessarine/recent.json", "/.config");
}

std::expected<std::filesystem::path, std::string> font_recents_path() {
    return xdg_path("XDG_CONFIG_HOME", "/tessarine/font-recents.json", "/.config");
}

}  // namespace tsr::project
