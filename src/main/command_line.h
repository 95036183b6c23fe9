#pragma once
// The command line: which mode runs, and the values the modes are given.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tsr::main {

struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    bool command = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct ShotRequest {
    std::string scene;
    std::string out;
    std::optional<std::string> restore_session;
    std::optional<std::string> shot_file;
    float width = 1600;
    float height = 1000;
    Modifiers modifiers;
};

struct StartupRequest {
    std::vector<std::string> files;
    std::optional<std::string> restore_session;
};

// The argument after the first occurrence of `option` that has one.
std::optional<std::string> value_of(const std::vector<std::string>& args, const std::string& option);

// "WIDTHxHEIGHT" within 320..=8192 x 240..=8192, each number with an optional leading '+'.
std::optional<std::pair<float, float>> parse_size(const std::string& text);
// "ctrl", "shift", "alt" joined by '+'.
std::optional<Modifiers> parse_modifiers(const std::string& text);

// Arguments that name existing files, in order, except the restore-session file.
std::vector<std::string> collect_startup_paths(const std::vector<std::string>& args,
                                               const std::optional<std::string>& restore_session);

inline constexpr const char* kDemoExportFile = "tessarine-demo-export.png";
// `--export-demo`: the demo artwork as a PNG file in the working directory.
int export_demo(std::FILE* out, std::FILE* err);

// Runs the mode the arguments ask for; returns the exit status.
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace tsr::main
