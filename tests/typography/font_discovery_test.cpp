#include "typography/font_discovery.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "typography/font_fixture.h"
#include "typography/font_paths.h"
#include "support/scoped_env.h"

using namespace tsr;
using test_fonts::Name;
using test_support::TempDir;
using test_support::write_file;
namespace fsys = std::filesystem;

namespace {

std::vector<std::string> labels(const std::vector<text::FontEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.label);
    return out;
}

void touch(const fsys::path& p) { write_file(p, std::string_view("not a font")); }

}  // namespace

TEST(FontLabels, FamilyAndStyleFromTheNameTable) {
    struct Case {
        std::vector<Name> names;
        std::string label;
    };
    const std::vector<Case> cases = {
        {{{3, 1, 1, "Inter"}, {3, 1, 2, "Regular"}}, "Inter"},
        {{{3, 1, 1, "Inter"}, {3, 1, 2, "Bold Italic"}}, "Inter Bold Italic"},
        {{{3, 1, 1, "Inter"}, {3, 1, 2, "Inter Display Bold"}}, "Inter Display Bold"},
        // "regular" in any case is no style; white space is trimmed; later records win.
        {{{0, 3, 1, " Old "}, {3, 1, 1, "  Inter  "}, {3, 1, 2, "REGULAR"}}, "Inter"},
        {{{3, 1, 2, "Bold"}, {3, 1, 2, "Black"}, {3, 1, 1, "Inter"}}, "Inter Black"},
        // Names of other platforms and encodings are not read; blank ones are ignored.
        {{{1, 0, 1, "Mac Family"}, {3, 10, 1, "Full"}, {3, 1, 1, "Win"}, {3, 1, 1, "   "}}, "Win"},
    };
    for (const Case& c : cases) {
        auto font = test_fonts::renamed_font(c.names);
        if (!font) GTEST_SKIP() << "DejaVu Sans is not installed";
        EXPECT_EQ(text::font_label_from_bytes(*font), c.label) << c.label;
    }
}

TEST(FontLabels, FilesWithoutAFamilyUseTheirName) {
    TempDir dir("tsr-font-labels");
    touch(dir / "Open_Sans-Bold.ttf");
    EXPECT_EQ(text::font_label_from_file((dir / "Open_Sans-Bold.ttf").string()), "Open Sans Bold");
    EXPECT_EQ(text::font_label_from_file((dir / "missing-font.otf").string()), "missing font");
    auto mac_only = test_fonts::renamed_font({{1, 0, 1, "Mac Family"}});
    if (mac_only) {
        write_file(dir / "Mac_Only.ttf", *mac_only);
        EXPECT_EQ(text::font_label_from_file((dir / "Mac_Only.ttf").string()), "Mac Only");
    }
    EXPECT_EQ(text::font_label_from_stem("/fonts/_-Wide-_.ttf"), "Wide");
    EXPECT_EQ(text::font_label_from_stem("/"), "Font");
    EXPECT_EQ(text::font_label_from_stem("/fonts/.."), "Font");
    EXPECT_EQ(text::font_label_from_stem("/fonts/.hidden"), ".hidden");
}

TEST(FontLabels, CollectionsAreLabelledByTheirFirstFace) {
    auto bold = test_fonts::dejavu("DejaVuSans-Bold.ttf");
    auto plain = test_fonts::dejavu();
    if (!bold || !plain) GTEST_SKIP() << "DejaVu Sans is not installed";
    EXPECT_EQ(text::font_label_from_bytes(test_fonts::collection({*bold, *plain})), "DejaVu Sans Bold");
    EXPECT_EQ(text::font_label_from_bytes(test_fonts::collection({*plain, *bold})), "DejaVu Sans Book");
}

TEST(FcList, OutputLinesBecomeSortedFontPaths) {
    const std::string output =
        "/f/b.ttf\r\n"
        "  /f/a-b.TTF  \n"
        "\n"
        "/f/a/b.otc\n"
        "/f/readme.txt\n"
        "/f//b.ttf/\n"
        "/f/noext\n"
        "/f/x.ttc\n"
        "/f/\xff.otf";
    EXPECT_EQ(text::fc_list_font_paths(output),
              (std::vector<std::string>{"/f/a/b.otc", "/f/a-b.TTF", "/f/b.ttf", "/f/x.ttc", "/f/\xEF\xBF\xBD.otf"}));
    EXPECT_TRUE(text::fc_list_font_paths("").empty());
}

TEST(FontPaths, CompareComponentByComponent) {
    EXPECT_TRUE(text::paths_equal("/a//b/", "/a/b"));
    EXPECT_TRUE(text::paths_equal("/a/./b", "/a/b"));
    EXPECT_FALSE(text::paths_equal("/a/b", "a/b"));
    EXPECT_FALSE(text::paths_equal("/a/../b", "/b"));
    EXPECT_TRUE(text::compare_paths("/f/a/b", "/f/a-b") < 0);  // bytewise '-' would sort first
    EXPECT_TRUE(text::compare_paths("/a", "/a/b") < 0);
    EXPECT_EQ(text::path_key("tsrtype:00ff"), "tsrtype:00ff");
    EXPECT_EQ(text::file_stem("/x/archive.tar.ttf"), "archive.tar");
    EXPECT_EQ(text::file_extension("/x/.ttf"), std::nullopt);
    EXPECT_TRUE(text::is_font_file_kind("/x/A.OtF"));
    EXPECT_FALSE(text::is_font_file_kind("/x/A.woff"));
}

TEST(Discovery, SourcesAreTakenOnceInOrderAndSortedByLabel) {
    TempDir dir("tsr-discovery");
    fsys::create_directories(dir / "folder" / "sub");
    fsys::create_directories(dir / "data");
    touch(dir / "fallback-zeta.ttf");
    touch(dir / "folder" / "Listed.ttf");
    touch(dir / "folder" / "sub" / "alpha.otf");
    touch(dir / "folder" / "notes.txt");
    touch(dir / "data" / "Beta.ttc");

    text::FontDiscoverySources sources;
    sources.fallback_files = {(dir / "fallback-zeta.ttf").string(), (dir / "missing.ttf").string()};
    sources.fc_list_output = (dir / "folder" / "Listed.ttf").string() + "\n" + (dir / "fallback-zeta.ttf").string();
    sources.folders = {(dir / "folder").string(), "", (dir / "nowhere").string()};
    sources.data_folder = (dir / "data").string();

    const auto list = text::discover_fonts(sources);
    EXPECT_EQ(labels(list), (std::vector<std::string>{"alpha", "Beta", "fallback zeta", "Listed"}));
    // Listed was found by fc-list first, in the folder again: once, under the fc-list path.
    for (const auto& e : list) {
        if (e.label == "Listed") {
            EXPECT_EQ(e.path, (dir / "folder" / "Listed.ttf").string());
        }
    }
}

TEST(Discovery, EqualLabelsKeepTheirDiscoveryOrder) {
    TempDir dir("tsr-discovery-order");
    fsys::create_directories(dir / "a");
    fsys::create_directories(dir / "b");
    touch(dir / "b" / "Same.ttf");
    touch(dir / "a" / "same.otf");
    text::FontDiscoverySources sources;
    sources.fc_list_output = (dir / "b" / "Same.ttf").string();
    sources.folders = {(dir / "a").string()};
    const auto list = text::discover_fonts(sources);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, (dir / "b" / "Same.ttf").string());
    EXPECT_EQ(list[1].path, (dir / "a" / "same.otf").string());
}

TEST(Discovery, LinkLoopsEndAtDepthEight) {
    TempDir dir("tsr-discovery-loop");
    fsys::create_directories(dir / "fonts");
    touch(dir / "fonts" / "Loop.ttf");
    fsys::create_directory_symlink(dir / "fonts", dir / "fonts" / "again");
    std::vector<text::FontEntry> list;
    text::FontPathSet set;
    text::scan_font_folder((dir / "fonts").string(), list, set, 0);
    // fonts/Loop.ttf, fonts/again/Loop.ttf, ... down to eight links deep.
    EXPECT_EQ(list.size(), 9u);
    text::scan_font_folder((dir / "fonts").string(), list, set, 9);
    EXPECT_EQ(list.size(), 9u);
}

TEST(Discovery, TwoThousandFontsAtMost) {
    TempDir dir("tsr-discovery-many");
    fsys::create_directories(dir / "many");
    fsys::create_directories(dir / "more");
    std::string output;
    for (int i = 0; i < 2500; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d.ttf", 2499 - i);
        touch(dir / "many" / name);
        output += (dir / "many" / name).string() + "\n";
    }
    touch(dir / "zz-fallback.ttf");
    touch(dir / "more" / "a-walked.ttf");

    text::FontDiscoverySources sources;
    sources.fallback_files = {(dir / "zz-fallback.ttf").string()};
    sources.fc_list_output = output;
    sources.folders = {(dir / "many").string(), (dir / "more").string()};
    sources.data_folder = (dir / "more").string();
    const auto list = text::discover_fonts(sources);
    ASSERT_EQ(list.size(), 2000u);
    EXPECT_EQ(list.front().label, "f0000");
    EXPECT_EQ(list[1998].label, "f1998");
    EXPECT_EQ(list.back().label, "zz fallback");
}

TEST(Discovery, FolderTableFollowsHomeAndDataFolders) {
    tsr::test_support::ScopedEnv env{{"HOME", "/home/tester"}, {"XDG_DATA_HOME", "/data/here"}};
    auto sources = text::system_font_sources();
    ASSERT_EQ(sources.folders.size(), 11u);
    EXPECT_EQ(sources.folders[0], "/usr/share/fonts");
    EXPECT_EQ(sources.folders[2], "/home/tester/.local/share/fonts");
    EXPECT_EQ(sources.folders[3], "/home/tester/.fonts");
    EXPECT_EQ(sources.folders[10], "/usr/share/fonts/ttf-ia-writer");
    EXPECT_EQ(sources.data_folder, "/data/here/tessarine/fonts");
    ASSERT_EQ(sources.fallback_files.size(), 6u);
    EXPECT_EQ(sources.fallback_files[4], "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

    ::setenv("HOME", "/home/\xff", 1);
    sources = text::system_font_sources();
    EXPECT_EQ(sources.folders[2], "/.local/share/fonts");
    EXPECT_EQ(sources.folders[3], "/.fonts");
}
