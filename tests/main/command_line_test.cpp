#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/decode_image.h"
#include "main/command_line.h"
#include "support/run_main.h"
#include "support/temp_dir.h"

using namespace tsr::main;

namespace {
using Outcome = tsr::test_support::Ran;

Outcome run_with(const std::vector<std::string>& args) { return tsr::test_support::run_main(args); }

const std::string kSizeUsage = "use --shot SCENE --size WIDTHxHEIGHT (320\u20138192 \u00d7 240\u20138192)\n";
const std::string kModsUsage = "use --shot SCENE --shot-modifiers ctrl, shift, alt, or a + combination\n";
}  // namespace

TEST(CommandLine, Modes) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_prefix, err;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{"--version"}, 0, "tessarine 0.6.8\n", ""},
             {{"--version", "--color-runtime-check"}, 0, "Little CMS 2140 \u00b7 ", ""},
             {{"a", "-V"}, 0, "tessarine 0.6.8\n", ""},
             {{"--list-shots", "--version"}, 0, "tessarine 0.6.8\n", ""},
             {{"--list-shots"}, 0, "settings\tConfig, Update, About and Docs in one native dialog.\nabout\t", ""},
             {{"--size", "800x600"}, 2, "", kSizeUsage},
             {{"--shot", "about", "--size", "800X600"}, 2, "", kSizeUsage},
             {{"--shot", "about", "--size", "319x600"}, 2, "", kSizeUsage},
             {{"--shot", "about", "--size"}, 2, "", kSizeUsage},
             {{"--size", "800x600", "--shot"}, 2, "", kSizeUsage},
             {{"--shot", "about", "--shot-modifiers", "ctrl+"}, 2, "", kModsUsage},
             {{"--shot", "about", "--shot-modifiers", "Ctrl"}, 2, "", kModsUsage},
             {{"--shot", "about", "--shot-modifiers", ""}, 2, "", kModsUsage},
             {{"--shot-modifiers", "ctrl"}, 2, "", kModsUsage},
         }) {
        Outcome r = run_with(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.out.substr(0, c.out_prefix.size()), c.out_prefix);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(CommandLine, SceneListHasThirtyThreeLines) {
    Outcome r = run_with({"--list-shots"});
    std::size_t lines = 0;
    for (char ch : r.out) lines += ch == '\n';
    EXPECT_EQ(lines, 33u);
    EXPECT_NE(r.out.find("design\tDesign \u2014 move, scale, rotate. Phosphor well. "), std::string::npos);
    EXPECT_EQ(r.out.find("cloud-review"), std::string::npos);
}

TEST(CommandLine, SizesAndModifiers) {
    EXPECT_EQ(parse_size("8192x8192"), (std::pair<float, float>{8192, 8192}));
    EXPECT_EQ(parse_size("320x240"), (std::pair<float, float>{320, 240}));
    EXPECT_EQ(parse_size("+800x+600"), (std::pair<float, float>{800, 600}));
    for (const char* bad : {"319x600", "800x239", "800X600", "800", "x600", "800x", "++800x600", "800x600x1", " 800x600"})
        EXPECT_FALSE(parse_size(bad)) << bad;
    Modifiers cs = *parse_modifiers("ctrl+shift");
    EXPECT_TRUE(cs.ctrl && cs.command && cs.shift);
    EXPECT_FALSE(cs.alt || cs.mac_cmd);
    EXPECT_TRUE(parse_modifiers("alt+alt"));
    for (const char* bad : {"", "+ctrl", "ctrl++shift", "ctrl+", "Ctrl", "cmd", "ctrl + shift"})
        EXPECT_FALSE(parse_modifiers(bad)) << bad;
}

TEST(CommandLine, ValuesAndStartupFiles) {
    EXPECT_EQ(value_of({"--out", "--shot", "x"}, "--shot"), "x");
    EXPECT_EQ(value_of({"--out", "-weird"}, "--out"), "-weird");
    EXPECT_FALSE(value_of({"a", "--shot"}, "--shot"));

    const tsr::test_support::TempDir tmp("tsr-cli");
    const auto& dir = tmp.path;
    auto a = (dir / "a.tsr").string(), session = (dir / "session").string();
    std::ofstream(a) << "x";
    std::ofstream(session) << "x";
    auto files = collect_startup_paths({"", a, "-x", (dir / "missing").string(), dir.string() + "//session", "--out", a},
                                       session);
    EXPECT_EQ(files, (std::vector<std::string>{a, a}));
}

namespace {

// Runs the entry point with a fresh, private working directory.
struct InTempDir {
    tsr::test_support::TempDir tmp{"tsr-demo-cli"};
    std::filesystem::path dir = tmp.path, previous = std::filesystem::current_path();
    InTempDir() { std::filesystem::current_path(dir); }
    ~InTempDir() { std::filesystem::current_path(previous); }
    std::vector<std::string> entries() const { return tsr::test_support::names_in(dir); }
};

// The demo's text needs the text renderer; until the compositor draws text the export stops
// with the compositor's refusal. Either way the outcome is exact and no partial file stays.

}  // namespace

TEST(CommandLine, ExportDemoWritesThePngWithItsText) {
    InTempDir cwd;
    Outcome r = run_with({"file.tsr", "--export-demo"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote tessarine-demo-export.png\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(cwd.entries(), std::vector<std::string>{"tessarine-demo-export.png"});
    std::ifstream png(cwd.dir / "tessarine-demo-export.png", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    const auto decoded = tsr::formats::decode_image(bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    const tsr::Pixels& px = decoded->pixels;
    ASSERT_EQ(px.width, 1440u);
    ASSERT_EQ(px.height, 900u);
    // The title's light ink (#F4EDE4) covers part of its line, right of the star.
    std::size_t inked = 0;
    const auto rgba = px.rgba.bytes();
    for (std::uint32_t y = 380; y < 470; ++y)
        for (std::uint32_t x = 560; x < 1000; ++x) {
            const std::size_t i = (std::size_t{y} * px.width + x) * 4;
            inked += rgba[i] > 230 && rgba[i + 1] > 220 && rgba[i + 2] > 210;
        }
    EXPECT_GT(inked, 2000u);
    // The version line wins over the demo export.
    Outcome v = run_with({"--export-demo", "--version"});
    EXPECT_EQ(v.out, "tessarine 0.6.8\n");
}

TEST(CommandLine, ExportDemoFailureLeavesTheFolderAsItWas) {
    InTempDir cwd;
    // A folder where the image belongs cannot be replaced by a file.
    std::filesystem::create_directory(cwd.dir / "tessarine-demo-export.png");
    Outcome r = run_with({"--export-demo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "export failed: Is a directory\n");
    EXPECT_EQ(cwd.entries(), std::vector<std::string>{"tessarine-demo-export.png"});
    EXPECT_TRUE(std::filesystem::is_directory(cwd.dir / "tessarine-demo-export.png"));
}
