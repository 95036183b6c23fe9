#include "main/command_line.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "app/demo.h"
#include "deep_color/cms.h"
#include "formats/cli/file_command.h"
#include "shots/catalogue.h"
#include "text/outline/measures.h"

namespace tsr::main {
namespace {

bool has(const std::vector<std::string>& args, std::string_view option) {
    return std::find(args.begin(), args.end(), option) != args.end();
}

// A decimal integer with at most one leading '+'.
std::optional<long> parse_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
    long v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

constexpr const char* kSizeUsage = "use --shot SCENE --size WIDTHxHEIGHT (320\u20138192 \u00d7 240\u20138192)";
constexpr const char* kModifiersUsage = "use --shot SCENE --shot-modifiers ctrl, shift, alt, or a + combination";

}  // namespace

int export_demo(std::FILE* out, std::FILE* err) {
    // A fresh application without a window, so the demo's text takes the font new text gets.
    App app = App::create();
    app.build_demo_document();
    if (auto written = app::export_demo_image(app.live.document, kDemoExportFile); !written) {
        std::fprintf(err, "export failed: %s\n", written.error().c_str());
        return 1;
    }
    std::fprintf(out, "wrote %s\n", kDemoExportFile);
    return 0;
}

std::optional<std::string> value_of(const std::vector<std::string>& args, const std::string& option) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option) return args[i + 1];
    return std::nullopt;
}

std::optional<std::pair<float, float>> parse_size(const std::string& text) {
    std::size_t x = text.find('x');
    if (x == std::string::npos) return std::nullopt;
    auto w = parse_number(std::string_view(text).substr(0, x));
    auto h = parse_number(std::string_view(text).substr(x + 1));
    if (!w || !h || *w < 320 || *w > 8192 || *h < 240 || *h > 8192) return std::nullopt;
    return std::pair{static_cast<float>(*w), static_cast<float>(*h)};
}

std::optional<Modifiers> parse_modifiers(const std::string& text) {
    Modifiers m;
    std::size_t start = 0;
    for (;;) {
        std::size_t plus = text.find('+', start);
        std::string_view piece = std::string_view(text).substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (piece == "ctrl") {
            m.ctrl = true;
            m.command = true;
        } else if (piece == "shift") {
            m.shift = true;
        } else if (piece == "alt") {
            m.alt = true;
        } else {
            return std::nullopt;
        }
        if (plus == std::string::npos) return m;
        start = plus + 1;
    }
}

std::vector<std::string> collect_startup_paths(const std::vector<std::string>& args,
                                               const std::optional<std::string>& restore_session) {
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (!a.empty() && a.front() == '-') continue;
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::path(a), ec) || ec) continue;
        // Compared component by component, so repeated slashes make no difference.
        if (restore_session && std::filesystem::path(a).lexically_normal() == std::filesystem::path(*restore_session).lexically_normal())
            continue;
        files.push_back(a);
    }
    return files;
}

int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    text::install_text_measures();
    if (has(args, "--color-runtime-check")) return cms::run_color_runtime_check(out, err);
    // The brush, plug-in and agent front ends come first once they exist; they decline for now.
    const FrontEndOutcome file = cli::file_command(args, out, err);
    if (file.kind == FrontEndOutcome::Kind::Handled) return 0;
    if (file.kind == FrontEndOutcome::Kind::Failed) {
        std::fprintf(err, "%s\n", file.message.c_str());
        return 1;
    }
    if (has(args, "--version") || has(args, "-V")) {
        std::fputs("tessarine 0.6.8\n", out);
        return 0;
    }
    if (has(args, "--export-demo")) return export_demo(out, err);
    if (has(args, "--list-shots")) {
        for (const shots::SceneEntry& s : shots::catalogue()) {
            if (!s.listed) continue;
            std::fprintf(out, "%.*s\t%s\n", static_cast<int>(s.id.size()), s.id.data(), s.description.c_str());
        }
        return 0;
    }
    ShotRequest shot;
    shot.restore_session = value_of(args, "--restore-session");
    shot.shot_file = value_of(args, "--shot-file");
    auto scene = value_of(args, "--shot");
    if (!scene && shot.shot_file) scene = "imported";
    if (has(args, "--size")) {
        auto size_text = value_of(args, "--size");
        auto size = size_text ? parse_size(*size_text) : std::nullopt;
        if (!size || !scene) {
            std::fprintf(err, "%s\n", kSizeUsage);
            return 2;
        }
        shot.width = size->first;
        shot.height = size->second;
    }
    if (has(args, "--shot-modifiers")) {
        auto text = value_of(args, "--shot-modifiers");
        auto mods = text ? parse_modifiers(*text) : std::nullopt;
        if (!mods || !scene) {
            std::fprintf(err, "%s\n", kModifiersUsage);
            return 2;
        }
        shot.modifiers = *mods;
    }
    // The window layer, the editor and the screenshot scenes are not part of this build.
    std::fputs("Error: the editor window is not available in this build\n", err);
    return 1;
}

}  // namespace tsr::main
