#include "typography/kit_fonts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "typography/font_fixture.h"

using namespace tsr;
using test_support::TempDir;
using test_support::write_file;
using typography::FontRole;
namespace fsys = std::filesystem;

namespace {

class KitFonts : public ::testing::Test {
protected:
    void SetUp() override {
        auto font = test_fonts::dejavu();
        if (!font) GTEST_SKIP() << "DejaVu Sans is not installed";
        font_ = *font;
    }
    std::string put_font(const std::string& name) {
        const fsys::path p = dir_ / name;
        write_file(p, font_);
        return p.string();
    }
    std::vector<std::uint8_t> font_;
    TempDir dir_{"tsr-kit-fonts"};
};

}  // namespace

TEST_F(KitFonts, OneFileServesTwoRolesFromOneEntry) {
    const std::string path = put_font("Body.ttf");
    const std::size_t before = typography::kit_font_cache_size();
    auto body = typography::load_kit_font(path, {"Body", "fonts/Body.ttf"});
    ASSERT_TRUE(body.has_value()) << body.error();
    auto caption = typography::load_kit_font(path, {"Caption", "fonts/Caption.ttf"});
    ASSERT_TRUE(caption.has_value()) << caption.error();
    EXPECT_EQ(typography::kit_font_cache_size(), before + 1);
    EXPECT_EQ(body->role_name, "Body");
    EXPECT_EQ(caption->role_name, "Caption");
    EXPECT_EQ(caption->font_path, "fonts/Caption.ttf");
    EXPECT_EQ(body->font_key, text::project_font_key(font_));
    EXPECT_EQ(body->font_key, caption->font_key);
    EXPECT_EQ(body->family_name, "DejaVu Sans");
    EXPECT_EQ(body->font_data, caption->font_data);  // shared, not copied
}

TEST_F(KitFonts, AChangedFileIsReadAgain) {
    const std::string path = put_font("Touched.ttf");
    auto first = typography::load_kit_font(path, {"Body", "fonts/Touched.ttf"});
    ASSERT_TRUE(first.has_value()) << first.error();
    const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 123}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto second = typography::load_kit_font(path, {"Body", "fonts/Touched.ttf"});
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_NE(second->font_data, first->font_data);
    EXPECT_EQ(second->font_key, first->font_key);
}

TEST_F(KitFonts, ReaderLimitsAndMessages) {
    const std::string exact = (dir_ / "exact.bin").string();
    fsys::resize_file(fsys::path(put_font("exact.bin")), typography::kKitFontFileLimit);
    auto read = typography::read_regular_file(exact, typography::kKitFontFileLimit);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->size(), typography::kKitFontFileLimit);
    const std::string over = (dir_ / "over.ttf").string();
    fsys::copy_file(exact, over);
    fsys::resize_file(over, typography::kKitFontFileLimit + 1);
    EXPECT_EQ(typography::load_kit_font(over, {"Body", "fonts/over.ttf"}).error(), over + " exceeds the size limit");

    EXPECT_EQ(typography::load_kit_font(dir_.path.string(), {"Body", "fonts/x.ttf"}).error(), "Choose a regular file");
    const std::string fifo = (dir_ / "pipe.ttf").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(typography::read_regular_file(fifo, 100).error(), "Choose a regular file");
    const std::string missing = (dir_ / "missing.ttf").string();
    EXPECT_EQ(typography::load_kit_font(missing, {"Body", "fonts/missing.ttf"}).error(), "No such file or directory");
    EXPECT_EQ(typography::read_regular_file(missing, 100).error(),
              "Could not read " + missing + ": No such file or directory");

    write_file(dir_ / "x.ttf", std::string_view("not a font"));
    EXPECT_EQ(typography::load_kit_font((dir_ / "x.ttf").string(), {"Body", "fonts/x.ttf"}).error(),
              "fonts/x.ttf is not a supported TTF or OTF font");
}

TEST_F(KitFonts, UnnamedFontsTakeTheRoleName) {
    auto unnamed = test_fonts::renamed_font({});
    ASSERT_TRUE(unnamed.has_value());
    auto font = typography::parse_kit_font(*unnamed, {"Headline", "fonts/h.ttf"});
    ASSERT_TRUE(font.has_value()) << font.error();
    EXPECT_EQ(font->family_name, "Headline");
    EXPECT_EQ(font->font_key, text::project_font_key(*unnamed));
}

TEST_F(KitFonts, AFullCacheIsEmptiedWhole) {
    const std::string target = put_font("Shared.ttf");
    std::size_t previous = typography::kit_font_cache_size();
    int emptied = 0;
    // Every link is a path of its own, so an entry of its own.
    for (int i = 0; i < 2 * static_cast<int>(typography::kKitFontCacheLimit) + 2; ++i) {
        const fsys::path link = dir_ / ("link-" + std::to_string(i) + ".ttf");
        fsys::create_symlink(target, link);
        ASSERT_TRUE(typography::load_kit_font(link.string(), {"Body", "fonts/b.ttf"}).has_value());
        const std::size_t now = typography::kit_font_cache_size();
        ASSERT_LE(now, typography::kKitFontCacheLimit);
        if (now < previous) {
            EXPECT_EQ(previous, typography::kKitFontCacheLimit);
            EXPECT_EQ(now, 1u);
            ++emptied;
        }
        previous = now;
    }
    EXPECT_GE(emptied, 1);
}
