#include "typography/project_fonts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/project_font_doc.h"
#include "support/test_font.h"
#include "typography/font_registry.h"
#include "typography/swap_file_set.h"
#include "support/temp_dir.h"

using namespace tsr;
namespace fsys = std::filesystem;

namespace {

using test_support::TempDir;
using test_support::read_file;
using test_support::write_file;
using test_support::mode_of;


// Each test salts the system font differently, so its keys are its own in this process.
class ProjectFonts : public ::testing::Test {
protected:
    void SetUp() override {
        auto font = tsr::testing::system_test_font();
        if (!font) GTEST_SKIP() << "no font file on this machine";
        font_ = *font;
    }
    std::vector<std::uint8_t> bytes(std::size_t salt) const { return tsr::testing::test_font_bytes(font_, salt); }
    std::string registered(std::size_t salt) const {
        auto key = text::register_project_font(std::make_shared<const std::vector<std::uint8_t>>(bytes(salt)));
        EXPECT_TRUE(key.has_value()) << key.error();
        return key.value_or("");
    }
    fsys::path font_;
};

}  // namespace

TEST_F(ProjectFonts, RegistryKeysFontsByTheirBytes) {
    const auto b = bytes(101);
    const std::string key = text::project_font_key(b);
    ASSERT_EQ(key.size(), 8u + 32u);
    EXPECT_TRUE(key.starts_with("tsrtype:"));
    EXPECT_FALSE(text::is_font_registered(key));
    EXPECT_EQ(text::project_font_bytes(key), nullptr);
    EXPECT_EQ(registered(101), key);
    EXPECT_EQ(registered(101), key);  // the same bytes register once
    EXPECT_TRUE(text::is_font_registered(key));
    ASSERT_NE(text::project_font_bytes(key), nullptr);
    EXPECT_EQ(*text::project_font_bytes(key), b);
    auto family = text::project_font_family(key);
    ASSERT_TRUE(family.has_value());
    EXPECT_FALSE(family->empty());
    if (font_.filename() == "DejaVuSans.ttf") EXPECT_EQ(*family, "DejaVu Sans");

    std::string junk = "not a font at all";
    auto refused = text::register_project_font(
        std::make_shared<const std::vector<std::uint8_t>>(junk.begin(), junk.end()));
    EXPECT_EQ(refused.error(), "The selected font is no longer available");
    auto huge = bytes(0);
    huge.resize(text::kPortableFontLimit + 1, 0);
    EXPECT_EQ(text::register_project_font(std::make_shared<const std::vector<std::uint8_t>>(huge)).error(),
              "This face exceeds the portable project font limit of 16 MiB");
}

TEST_F(ProjectFonts, KeysOfTheArtworkAndTheChecks) {
    const std::string used = registered(102);
    const std::string missing = text::project_font_key(bytes(103));
    Document doc = tsr::testing::document_with_fonts({"/fonts/Plain.ttf", used, "", used});
    EXPECT_EQ(typography::project_font_keys(doc), std::vector<std::string>{used});
    EXPECT_TRUE(typography::check_project_fonts(doc).has_value());
    auto fonts = typography::collect_project_fonts(doc);
    ASSERT_TRUE(fonts.has_value()) << fonts.error();
    ASSERT_EQ(fonts->size(), 1u);
    EXPECT_EQ((*fonts)[0].key, used);

    // A nested composition counts as part of the artwork.
    doc.motion.compositions.emplace_back();
    *doc.motion.compositions.back().document = tsr::testing::document_with_fonts({missing});
    EXPECT_EQ(typography::project_font_keys(doc), (std::vector<std::string>{missing, used}));
    EXPECT_EQ(typography::check_project_fonts(doc).error(),
              "This artwork needs a missing project font. Copy its .tsrbrand/fonts folder beside the project.");
    EXPECT_EQ(typography::collect_project_fonts(doc).error(),
              "Cannot save without the artwork's project font: Project font (load its typography kit)");
}

TEST_F(ProjectFonts, StoringCopiesPrivatelyOnceAndCreatesTheFolders) {
    TempDir dir("tsr-fonts");
    const std::string key = registered(104);
    auto fonts = typography::collect_project_fonts(tsr::testing::document_with_fonts({key}));
    ASSERT_TRUE(fonts.has_value());
    const fsys::path root = dir.path / "new" / "root";
    auto created = typography::store_project_fonts(*fonts, root);
    ASSERT_TRUE(created.has_value()) << created.error();
    const fsys::path file = root / ".tsrbrand" / "fonts" / key.substr(8);
    EXPECT_EQ(*created, std::vector<fsys::path>{file});
    EXPECT_EQ(mode_of(file), 0600u);
    const auto b = bytes(104);
    EXPECT_EQ(read_file(file), std::string(b.begin(), b.end()));

    // Already there with the same bytes: kept, not reported as created.
    auto again = typography::store_project_fonts(*fonts, root);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->empty());
    // A damaged copy is replaced, but it was there before, so it is not the save's to remove.
    write_file(file, "damaged");
    again = typography::store_project_fonts(*fonts, root);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->empty());
    EXPECT_EQ(read_file(file), std::string(b.begin(), b.end()));
    // No temporary files are left in the fonts folder.
    EXPECT_EQ(std::distance(fsys::directory_iterator(root / ".tsrbrand" / "fonts"), fsys::directory_iterator()), 1);
}

TEST_F(ProjectFonts, KitFolderSearchWalksUp) {
    TempDir dir("tsr-fonts");
    const fsys::path deep = dir.path / "a" / "b" / "c";
    fsys::create_directories(deep);
    fsys::create_directories(dir.path / "a" / ".tsrtype");  // a folder is no typography kit
    EXPECT_EQ(typography::find_kit_fonts_dir(deep / "p.tsr"), std::nullopt);
    write_file(dir.path / "a" / "b" / ".tsrtype", "{}");
    EXPECT_EQ(typography::find_kit_fonts_dir(deep / "p.tsr"), dir.path / "a" / "b");
    fsys::create_directories(deep / ".tsrbrand" / "fonts");
    EXPECT_EQ(typography::find_kit_fonts_dir(deep / "p.tsr"), deep);
    fsys::create_directories(dir.path / "x" / ".tsrbrand");  // without a fonts folder it does not count
    EXPECT_EQ(typography::find_kit_fonts_dir(dir.path / "x" / "p.tsr"), std::nullopt);
}

TEST_F(ProjectFonts, KitFontsAreRegisteredAndOtherFilesSkipped) {
    TempDir dir("tsr-fonts");
    const fsys::path fonts = dir.path / ".tsrbrand" / "fonts";
    EXPECT_TRUE(typography::load_and_register_kit_fonts(dir.path).has_value());  // no fonts folder
    fsys::create_directories(fonts / "sub");
    const auto b = bytes(105);
    write_file(fonts / "Any Name.ttf", b);
    write_file(fonts / "notes.txt", "hello");
    const std::string key = text::project_font_key(b);
    ASSERT_FALSE(text::is_font_registered(key));
    auto ok = typography::load_and_register_kit_fonts(dir.path);
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_TRUE(text::is_font_registered(key));
}

TEST_F(ProjectFonts, RecoveryFontsRefuseLinksAndReportWhatTheyCreated) {
    TempDir dir("tsr-fonts");
    const std::string a = registered(106), b = registered(107);
    Document doc = tsr::testing::document_with_fonts({a, b});
    const fsys::path folder = dir.path / "3fa9.tsr.swp-fonts";
    fsys::create_directories(folder / ".tsrbrand" / "fonts");
    const auto b_bytes = bytes(107);
    write_file(folder / ".tsrbrand" / "fonts" / b.substr(8), b_bytes);  // left by an earlier write

    auto stored = typography::store_recovery_fonts(doc, folder);
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(stored->created, std::vector<fsys::path>{folder / ".tsrbrand" / "fonts" / a.substr(8)});
    EXPECT_EQ(stored->names, (std::set<std::string>{a.substr(8), b.substr(8)}));
    EXPECT_EQ(mode_of(folder / ".tsrbrand" / "fonts" / a.substr(8)), 0600u);

    // A missing font fails with the save's text.
    Document lacking = tsr::testing::document_with_fonts({text::project_font_key(bytes(108))});
    EXPECT_TRUE(typography::store_recovery_fonts(lacking, dir.path / "other.swp-fonts")
                    .error()
                    .starts_with("Cannot save without the artwork's project font: "));

    const fsys::path elsewhere = dir.path / "elsewhere";
    fsys::create_directories(elsewhere / "fonts");
    for (const fsys::path& link :
         {dir.path / "l1.swp-fonts", dir.path / "l2.swp-fonts" / ".tsrbrand", dir.path / "l3.swp-fonts" / ".tsrbrand" / "fonts"}) {
        fsys::create_directories(link.parent_path());
        fsys::create_directory_symlink(link.filename() == "fonts" ? elsewhere / "fonts" : elsewhere, link);
    }
    for (const char* name : {"l1.swp-fonts", "l2.swp-fonts", "l3.swp-fonts"})
        EXPECT_EQ(typography::store_recovery_fonts(doc, dir.path / name).error(),
                  "Linked recovery font folders are not followed")
            << name;
    EXPECT_EQ(std::distance(fsys::directory_iterator(elsewhere / "fonts"), fsys::directory_iterator()), 0);
}

TEST(SwapFileSet, DroppingUndoesAnUnfinishedSaveOnly) {
    TempDir dir("tsr-fonts");
    const fsys::path swap = dir.path / "3fa9.tsr.swp";
    const fsys::path fonts = dir.path / "3fa9.tsr.swp-fonts" / ".tsrbrand" / "fonts";
    EXPECT_EQ(typography::swap_fonts_folder(swap), dir.path / "3fa9.tsr.swp-fonts");

    auto prepare = [&](const char* temp_name) {
        fsys::create_directories(fonts);
        write_file(dir.path / temp_name, "temp");
        write_file(fonts / "0123456789abcdef0123456789abcdef", "font");
        typography::SwapFileSet set(dir.path / temp_name, swap);
        set.files.push_back(fonts / "0123456789abcdef0123456789abcdef");
        return set;
    };
    {
        typography::SwapFileSet set = prepare("a.tmp");
        set.committed = true;
    }
    EXPECT_FALSE(fsys::exists(dir.path / "a.tmp"));
    EXPECT_TRUE(fsys::exists(fonts / "0123456789abcdef0123456789abcdef"));  // committed: fonts stay
    {
        typography::SwapFileSet set = prepare("b.tmp");
        typography::SwapFileSet moved = std::move(set);  // only the last owner cleans up
    }
    EXPECT_FALSE(fsys::exists(dir.path / "b.tmp"));
    EXPECT_FALSE(fsys::exists(dir.path / "3fa9.tsr.swp-fonts"));  // emptied folders go
    {
        typography::SwapFileSet set = prepare("c.tmp");
        write_file(fonts / "kept-by-someone", "x");
    }
    EXPECT_FALSE(fsys::exists(fonts / "0123456789abcdef0123456789abcdef"));
    EXPECT_TRUE(fsys::exists(fonts / "kept-by-someone"));  // a folder holding files stays
}
