#include "typography/default_font.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "typography/font_registry.h"
#include "support/scoped_env.h"

using namespace tsr;
using test_support::TempDir;
using test_support::write_file;
namespace fsys = std::filesystem;

namespace {

constexpr std::string_view kTwoFonts =
    "import Link from 'next/link'\n"
    "import { Inter, JetBrains_Mono as Mono } from \"next/font/google\";\n";

void put(const fsys::path& p, std::string_view text) {
    fsys::create_directories(p.parent_path());
    write_file(p, text);
}


}  // namespace

TEST(ProjectFontImports, CountsBracedImportsFromGoogleFonts) {
    TempDir dir("tsr-imports");
    const fsys::path web = dir / "site";
    put(web / "app" / "layout.tsx", kTwoFonts);
    put(web / "app" / "page.JS", kTwoFonts);
    put(web / "lib" / "fonts.ts", "import {Roboto} from 'next/font/google'\nconst x = 1;\n");
    // Skipped: dependency and build folders, other kinds, a comment piece, no import before.
    put(web / "node_modules" / "pkg" / "index.js", kTwoFonts);
    put(web / ".next" / "server.js", kTwoFonts);
    put(web / "README.md", kTwoFonts);
    put(web / "app" / "extra.jsx", "import { Lato, /* Later_One */ } from 'next/font/google'\n");
    put(web / "app" / "bare.js", "const f = require('next/font/google')\n");
    put(web / "app" / "binary.ts", std::string("import { Bad } from 'next/font/google'") + "\xff");

    text::FontImportCounts counts;
    text::count_project_font_imports(dir.path.string(), counts, 0);
    EXPECT_EQ(counts, (text::FontImportCounts{{"Inter", 2}, {"JetBrains Mono", 2}, {"Roboto", 1}, {"Lato", 1}}));
    EXPECT_EQ(text::most_imported_family(counts), "Inter");
}

TEST(ProjectFontImports, ReadsSixLevelsBelowTheFolder) {
    TempDir dir("tsr-imports-deep");
    fsys::path deep = dir.path;
    for (int i = 1; i <= 6; ++i) deep /= "d" + std::to_string(i);
    put(deep / "six.ts", "import { Six } from 'next/font/google'");
    put(deep / "d7" / "seven.ts", "import { Seven } from 'next/font/google'");
    text::FontImportCounts counts;
    text::count_project_font_imports(dir.path.string(), counts, 0);
    EXPECT_EQ(counts, (text::FontImportCounts{{"Six", 1}}));
}

TEST(ProjectFontImports, ChoiceByCountThenMonoThenName) {
    struct Case {
        text::FontImportCounts counts;
        std::optional<std::string> chosen;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{{"Roboto Mono", 3}, {"Lato", 2}}, "Roboto Mono"},
        {{{"Roboto Mono", 2}, {"Zilla", 2}}, "Zilla"},
        {{{"Zilla", 1}, {"abel", 1}, {"Abel Pro", 1}}, "abel"},
        {{{"Mono A", 1}, {"mono b", 1}}, "Mono A"},
    };
    for (const Case& c : cases) EXPECT_EQ(text::most_imported_family(c.counts), c.chosen);
}

TEST(ProjectFontImports, ProjectFamilyComesFromHomeProjects) {
    TempDir dir("tsr-home");
    tsr::test_support::ScopedEnv home{{"HOME", dir.path.c_str()}};
    EXPECT_EQ(text::project_font_family(), std::nullopt);  // no Projects folder
    put(dir / "Projects" / "site" / "a.ts", kTwoFonts);
    put(dir / "Projects" / "site" / "b.ts", "import { Roboto } from 'next/font/google'\n"
                                            "import { Roboto, Lato } from 'next/font/google'\n");
    EXPECT_EQ(text::project_font_family(), "Roboto");
    EXPECT_EQ(text::desktop_font_family(), "Roboto");
}

TEST(FindFontByFamily, LabelThenContainmentThenFileName) {
    TempDir dir("tsr-find-family");
    struct Font {
        std::string label, file;
    };
    const std::vector<Font> fonts = {
        {"Alpha Zephyrine", "alpha.ttf"},
        {"Zephyrine", "zeph.ttf"},
        {"Quorvant Sans Regular", "QuorvantSans-Regular.ttf"},
        {"Other Label", "VelmiraGrotesk-Bold.ttf"},
        {"Second Label", "ostrel_serif.otf"},
        {"Third Label", "brindle-hand.ttf"},
    };
    for (const Font& f : fonts) {
        write_file(dir / f.file, std::string_view("font"));
        text::add_font_file({f.label, (dir / f.file).string()});
    }
    auto path_of = [&](const char* file) { return std::optional<std::string>((dir / file).string()); };
    EXPECT_EQ(text::find_font_by_family("zephyrine"), path_of("zeph.ttf"));
    EXPECT_EQ(text::find_font_by_family("Quorvant Sans"), path_of("QuorvantSans-Regular.ttf"));
    EXPECT_EQ(text::find_font_by_family("Velmira Grotesk"), path_of("VelmiraGrotesk-Bold.ttf"));
    EXPECT_EQ(text::find_font_by_family("Ostrel Serif"), path_of("ostrel_serif.otf"));
    EXPECT_EQ(text::find_font_by_family("Brindle Hand Script"), path_of("brindle-hand.ttf"));
    EXPECT_EQ(text::find_font_by_family("Nonexistent Qwxyz"), std::nullopt);
}
