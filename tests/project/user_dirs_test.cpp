#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "project/user_dirs.h"

using namespace tsr;

namespace {

// Sets (or unsets, with nullopt) the variables for one test and puts them back after it.
class Env {
public:
    Env(std::optional<std::string> home, std::optional<std::string> data, std::optional<std::string> config) {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const char* v = ::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        set("HOME", home);
        set("XDG_DATA_HOME", data);
        set("XDG_CONFIG_HOME", config);
    }
    ~Env() {
        for (const auto& [name, value] : saved_) set(name, value);
    }

private:
    static void set(const char* name, const std::optional<std::string>& v) {
        if (v) ::setenv(name, v->c_str(), 1);
        else ::unsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

std::string passwd_home() {
    struct passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

}  // namespace

TEST(UserDirs, DataConfigAndHomeRules) {
    const std::string bad_utf8 = "/x\xff\xfe";
    const std::string pw = passwd_home();
    ASSERT_FALSE(pw.empty());
    struct Case {
        std::optional<std::string> home, data, config;
        std::string data_dir, recent, fonts;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"/h", "/d", "/c", "/d/tessarine", "/c/tessarine/recent.json", "/c/tessarine/font-recents.json"},
             // Empty or non-UTF-8 XDG variables count as unset.
             {"/h", "", "", "/h/.local/share/tessarine", "/h/.config/tessarine/recent.json",
              "/h/.config/tessarine/font-recents.json"},
             {"/h", bad_utf8, bad_utf8, "/h/.local/share/tessarine", "/h/.config/tessarine/recent.json",
              "/h/.config/tessarine/font-recents.json"},
             // No normalisation: a trailing slash doubles the separator.
             {"/h", "/d/", "/cfg/", "/d//tessarine", "/cfg//tessarine/recent.json",
              "/cfg//tessarine/font-recents.json"},
             // An empty HOME is used as it is.
             {"", std::nullopt, std::nullopt, "/.local/share/tessarine", "/.config/tessarine/recent.json",
              "/.config/tessarine/font-recents.json"},
             // Without a usable HOME the user database names the home folder, never /tmp.
             {std::nullopt, std::nullopt, std::nullopt, pw + "/.local/share/tessarine",
              pw + "/.config/tessarine/recent.json", pw + "/.config/tessarine/font-recents.json"},
             {bad_utf8, std::nullopt, std::nullopt, pw + "/.local/share/tessarine",
              pw + "/.config/tessarine/recent.json", pw + "/.config/tessarine/font-recents.json"},
         }) {
        Env env(c.home, c.data, c.config);
        auto data = project::app_data_dir();
        auto recent = project::recent_list_path();
        auto fonts = project::font_recents_path();
        ASSERT_TRUE(data && recent && fonts);
        EXPECT_EQ(data->string(), c.data_dir);
        EXPECT_EQ(recent->string(), c.recent);
        EXPECT_EQ(fonts->string(), c.fonts);
        EXPECT_FALSE(data->string().starts_with("/tmp/.local"));
    }
}

TEST(UserDirs, ReadsTheEnvironmentOnEveryCall) {
    Env env("/first", std::nullopt, std::nullopt);
    EXPECT_EQ(project::app_data_dir()->string(), "/first/.local/share/tessarine");
    ::setenv("XDG_DATA_HOME", "/second", 1);
    EXPECT_EQ(project::app_data_dir()->string(), "/second/tessarine");
}
