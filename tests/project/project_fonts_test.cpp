// Project fonts through the native save and load and through the recovery swap archive.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "project/native_file.h"
#include "project/swap_archive.h"
#include "support/project_font_doc.h"
#include "support/test_font.h"
#include "typography/font_registry.h"
#include "support/temp_dir.h"

using namespace tsr;
namespace fsys = std::filesystem;

namespace {

using test_support::TempDir;
using test_support::read_file;
using test_support::write_file;
using test_support::mode_of;
using test_support::names_in;

// The project text of a document, written without the save's font steps.
void write_project_text(const Document& doc, const fsys::path& target) {
    auto out = project::encode_project(doc);
    ASSERT_TRUE(out.has_value()) << out.error();
    const auto b = out->samples();
    write_file(target, {reinterpret_cast<const char*>(b.data()), b.size()});
}

// Salts keep each test's fonts apart in the process-wide registry.
class ProjectFontFiles : public ::testing::Test {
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
    std::string unregistered(std::size_t salt) const { return text::project_font_key(bytes(salt)); }
    std::string text_of(std::size_t salt) const {
        const auto b = bytes(salt);
        return {b.begin(), b.end()};
    }
    fsys::path font_;
};

}  // namespace

TEST_F(ProjectFontFiles, SaveCopiesFontsToTheNearestResourceRoot) {
    TempDir dir("tsr-pfonts");
    const std::string key = registered(201);
    const Document doc = tsr::testing::document_with_fonts({key});
    const fsys::path b = dir.path / "data" / "a" / "b";
    fsys::create_directories(b);

    // No resource entries above: the project's own folder gets them.
    ASSERT_TRUE(project::save_project_file(doc, b / "p.tsr").has_value());
    const fsys::path own = b / ".tsrbrand" / "fonts" / key.substr(8);
    EXPECT_EQ(read_file(own), text_of(201));
    EXPECT_EQ(mode_of(own), 0600u);
    fsys::remove_all(b / ".tsrbrand");

    // A brand folder above is shared by the whole tree.
    fsys::create_directory(dir.path / "data" / "a" / ".tsrbrand");
    ASSERT_TRUE(project::save_project_file(doc, b / "p.tsr").has_value());
    EXPECT_EQ(read_file(dir.path / "data" / "a" / ".tsrbrand" / "fonts" / key.substr(8)), text_of(201));
    EXPECT_FALSE(fsys::exists(b / ".tsrbrand"));

    auto loaded = project::load_project_file(b / "p.tsr");
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_TRUE(*loaded == doc);
}

TEST_F(ProjectFontFiles, SaveWithoutAProjectFontWritesNothing) {
    TempDir dir("tsr-pfonts");
    const Document doc = tsr::testing::document_with_fonts({unregistered(202)});
    auto saved = project::save_project_file(doc, dir.path / "p.tsr");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Cannot save without the artwork's project font: Project font (load its typography kit)");
    EXPECT_TRUE(names_in(dir.path).empty());
}

TEST_F(ProjectFontFiles, FailedSaveTakesBackTheFontsItCopied) {
    TempDir dir("tsr-pfonts");
    const std::string fresh = registered(203), present = registered(204);
    const fsys::path fonts = dir.path / ".tsrbrand" / "fonts";
    fsys::create_directories(fonts);
    write_file(fonts / present.substr(8), text_of(204));
    // A folder in the target's place makes the final rename fail.
    fsys::create_directories(dir.path / "p.tsr" / "inside");
    auto saved = project::save_project_file(tsr::testing::document_with_fonts({fresh, present}), dir.path / "p.tsr");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(names_in(fonts), std::vector<std::string>{present.substr(8)});
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{".tsrbrand", "p.tsr"}));
}

TEST_F(ProjectFontFiles, LoadRegistersKitFontsAndRefusesMissingOnes) {
    TempDir dir("tsr-pfonts");
    const std::string key = unregistered(205);
    const fsys::path project = dir.path / "a" / "b" / "p.tsr";
    fsys::create_directories(project.parent_path());
    write_project_text(tsr::testing::document_with_fonts({key}), project);

    auto refused = project::load_project_file(project);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "This artwork needs a missing project font. Copy its .tsrbrand/fonts folder beside the project.");

    fsys::create_directories(dir.path / "a" / ".tsrbrand" / "fonts");
    write_file(dir.path / "a" / ".tsrbrand" / "fonts" / "Copied By Hand.ttf", text_of(205));
    auto loaded = project::load_project_file(project);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_TRUE(text::is_font_registered(key));
}

TEST_F(ProjectFontFiles, AnyTsrtypeTextTriggersTheKitLookup) {
    TempDir dir("tsr-pfonts");
    Document doc = tsr::testing::document_with_fonts({});
    doc.layers.back().name = "tsrtype: notes";
    const fsys::path kit_fonts = dir.path / ".tsrbrand" / "fonts";
    fsys::create_directories(kit_fonts);
    write_file(kit_fonts / "unused.ttf", text_of(206));
    write_project_text(doc, dir.path / "p.tsr");
    ASSERT_TRUE(project::load_project_file(dir.path / "p.tsr").has_value());
    EXPECT_TRUE(text::is_font_registered(unregistered(206)));

    // Without the marker the folder is not looked at.
    write_file(kit_fonts / "other.ttf", text_of(207));
    write_project_text(tsr::testing::document_with_fonts({}), dir.path / "q.tsr");
    ASSERT_TRUE(project::load_project_file(dir.path / "q.tsr").has_value());
    EXPECT_FALSE(text::is_font_registered(unregistered(207)));
}

TEST_F(ProjectFontFiles, SwapWriteStoresFontsAndCleansUpAfterItself) {
    TempDir dir("tsr-pfonts");
    const std::string key = registered(208);
    const fsys::path target = dir.path / "3fa9.tsr.swp";
    const fsys::path fonts = dir.path / "3fa9.tsr.swp-fonts" / ".tsrbrand" / "fonts";
    auto archive = [&](std::vector<std::string> f) {
        return project::SwapArchive{"3fa9", std::nullopt, "Doc", 7, tsr::testing::document_with_fonts(f)};
    };

    {  // dropped: the font it stored and the folders go again
        auto write = project::write_swap_archive(archive({key}), target);
        ASSERT_TRUE(write.has_value()) << write.error();
        EXPECT_EQ(write->created_fonts(), std::vector<fsys::path>{fonts / key.substr(8)});
        EXPECT_EQ(write->kept_fonts(), std::set<std::string>{key.substr(8)});
        EXPECT_EQ(mode_of(fonts / key.substr(8)), 0600u);
    }
    EXPECT_TRUE(names_in(dir.path).empty());

    auto write = project::write_swap_archive(archive({key}), target);
    ASSERT_TRUE(write.has_value());
    ASSERT_TRUE(project::commit_swap_write(std::move(*write)).has_value());
    EXPECT_EQ(names_in(fonts), std::vector<std::string>{key.substr(8)});
    EXPECT_EQ(read_file(fonts / key.substr(8)), text_of(208));

    // A later archive that no longer uses the font prunes it, and the empty folders.
    auto plain = project::write_swap_archive(archive({}), target);
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->created_fonts().empty());
    ASSERT_TRUE(project::commit_swap_write(std::move(*plain)).has_value());
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"3fa9.tsr.swp"});

    // A font that is not registered ends the write and leaves nothing behind.
    auto missing = project::write_swap_archive(archive({unregistered(209)}), target);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("Cannot save without the artwork's project font: "));
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"3fa9.tsr.swp"});
}

TEST_F(ProjectFontFiles, SwapReadRegistersTheFontsStoredBesideIt) {
    TempDir dir("tsr-pfonts");
    const fsys::path target = dir.path / "3fa9.tsr.swp";

    // Written and read back with its font.
    const std::string stored_key = registered(230);
    const Document doc = tsr::testing::document_with_fonts({stored_key});
    auto write = project::write_swap_archive(project::SwapArchive{"3fa9", std::nullopt, "Doc", 7, doc.clone()}, target);
    ASSERT_TRUE(write.has_value()) << write.error();
    ASSERT_TRUE(project::commit_swap_write(std::move(*write)).has_value());
    auto back = project::read_swap_archive(target);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(back->doc == doc);

    // A font this process has never seen is registered from the swap fonts folder.
    auto swap_of = [&](const std::string& key, const std::string& original) {
        std::string project = [&] {
            auto out = project::encode_project(tsr::testing::document_with_fonts({key}));
            EXPECT_TRUE(out.has_value());
            const auto b = out->samples();
            return std::string(reinterpret_cast<const char*>(b.data()), b.size());
        }();
        return R"({"id":"3fa9","original":)" + original + R"(,"name":"Doc","saved_at":7,)" + project.substr(1);
    };
    const std::string fresh = unregistered(231);
    write_file(target, swap_of(fresh, "null"));
    auto missing = project::read_swap_archive(target);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(),
              "This artwork needs a missing project font. Copy its .tsrbrand/fonts folder beside the project.");
    const fsys::path fonts = dir.path / "3fa9.tsr.swp-fonts" / ".tsrbrand" / "fonts";
    fsys::create_directories(fonts);
    write_file(fonts / fresh.substr(8), text_of(231));
    auto found = project::read_swap_archive(target);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_TRUE(text::is_font_registered(fresh));
    fsys::remove_all(dir.path / "3fa9.tsr.swp-fonts");

    // Without a swap fonts folder the kit above the original project is used; a regular
    // file in the folder's place is passed over.
    const std::string kit_key = unregistered(232);
    const fsys::path project = dir.path / "work" / "art" / "p.tsr";
    fsys::create_directories(dir.path / "work" / ".tsrbrand" / "fonts");
    fsys::create_directories(project.parent_path());
    write_file(dir.path / "work" / ".tsrbrand" / "fonts" / "Kit Face.ttf", text_of(232));
    write_file(dir.path / "3fa9.tsr.swp-fonts", "not a folder");
    write_file(target, swap_of(kit_key, "\"" + project.string() + "\""));
    auto from_kit = project::read_swap_archive(target);
    ASSERT_TRUE(from_kit.has_value()) << from_kit.error();
    EXPECT_TRUE(text::is_font_registered(kit_key));
    EXPECT_EQ(from_kit->original, project);
}
