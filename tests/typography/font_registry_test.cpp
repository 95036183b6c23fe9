#include "typography/font_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_font.h"
#include "typography/font_fixture.h"
#include "typography/font_paths.h"

using namespace tsr;
using test_support::TempDir;
using test_support::write_file;
namespace fsys = std::filesystem;

namespace {

// The registry lives as long as the process: each test salts DejaVu differently, so its
// project font keys are its own.
class FontRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        auto font = tsr::testing::system_test_font();
        if (!font) GTEST_SKIP() << "no font file on this machine";
        font_ = *font;
    }
    text::FontBytes bytes(std::size_t salt) const {
        return std::make_shared<const std::vector<std::uint8_t>>(tsr::testing::test_font_bytes(font_, salt));
    }
    fsys::path font_;
};

bool listed(const text::FontListSnapshot& s, const std::string& path) {
    return std::any_of(s.fonts->begin(), s.fonts->end(), [&](const text::FontEntry& e) { return e.path == path; });
}

bool listed_path(const std::vector<text::FontEntry>& list, const std::string& path) {
    return std::any_of(list.begin(), list.end(), [&](const text::FontEntry& e) { return e.path == path; });
}

}  // namespace

TEST_F(FontRegistry, SourcesResolveToFilesKeysOrTheFallback) {
    const auto& system = text::system_font_list();
    const auto fallback = text::fallback_font_path();
    if (system.empty()) {
        EXPECT_EQ(fallback, std::nullopt);
    } else {
        // A well-known text font of the fallback table when one is listed, else the first entry
        // by label (which may be a symbol font).
        std::optional<std::string> want;
        for (const char* preferred : text::fallback_font_files())
            if (!want && listed_path(system, preferred)) want = preferred;
        EXPECT_EQ(fallback, want.value_or(system.front().path));
        ASSERT_NE(text::system_font_entry(""), nullptr);
        EXPECT_EQ(text::system_font_entry("")->path, *fallback);
    }
    EXPECT_EQ(text::resolve_font_source_path(""), fallback);
    EXPECT_EQ(text::resolve_font_source_path("/no/such/font.ttf"), fallback);
    EXPECT_EQ(text::resolve_font_source_path(font_.string()), font_.string());
    EXPECT_EQ(text::resolve_font_source_path("/"), "/");  // anything at the path will do

    const auto b = bytes(301);
    const std::string key = text::project_font_key(*b);
    EXPECT_EQ(text::resolve_font_source_path(key), std::nullopt);  // no fallback for keys
    EXPECT_EQ(text::cached_font_file(key), nullptr);
    ASSERT_TRUE(text::register_project_font(key, "Salted", b).has_value());
    EXPECT_EQ(text::resolve_font_source_path(key), key);
    EXPECT_EQ(text::cached_font_file(key), b);  // shared, not copied
    EXPECT_EQ(text::registered_font_bytes(key), b);
    EXPECT_EQ(text::registered_font_bytes(font_.string()), nullptr);
}

TEST_F(FontRegistry, RegisteringTwiceKeepsBytesAndTakesTheLastLabel) {
    const auto b = bytes(302);
    const std::string key = text::project_font_key(*b);
    const auto before = text::font_generation();
    ASSERT_TRUE(text::register_project_font(key, "First", b).has_value());
    EXPECT_EQ(text::font_generation(), before + 1);
    ASSERT_TRUE(text::register_project_font(key, "Second", bytes(302)).has_value());
    EXPECT_EQ(text::font_generation(), before + 1);
    EXPECT_EQ(text::registered_font_bytes(key), b);
    EXPECT_EQ(text::font_source_display_name(key), "Second");
    EXPECT_EQ(text::project_font_family(key), "Second");
    EXPECT_TRUE(text::is_font_registered(key));
    EXPECT_TRUE(text::is_font_registered(key + "/"));  // keys compare as paths
}

TEST_F(FontRegistry, RegistrationRefusesForeignKeysAndNonFonts) {
    const auto b = bytes(303);
    const auto other = bytes(304);
    const auto before = text::font_generation();
    auto wrong = text::register_project_font(text::project_font_key(*other), "X", b);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(), "Invalid project font data");
    const std::string junk = "definitely not a font file";
    auto junk_bytes = std::make_shared<const std::vector<std::uint8_t>>(junk.begin(), junk.end());
    auto not_font = text::register_project_font(text::project_font_key(*junk_bytes), "X", junk_bytes);
    ASSERT_FALSE(not_font.has_value());
    EXPECT_EQ(not_font.error(), "Invalid project font data");
    EXPECT_FALSE(text::register_project_font(text::project_font_key({}), "X", nullptr).has_value());
    EXPECT_EQ(text::font_generation(), before);
    EXPECT_FALSE(text::is_font_registered(text::project_font_key(*other)));
}

TEST_F(FontRegistry, FilesAreReadOnceAndAgainAfterAddOrRescan) {
    TempDir dir("tsr-font-cache");
    const std::string path = (dir / "Later.ttf").string();
    EXPECT_EQ(text::cached_font_file(path), nullptr);  // failures are not cached
    write_file(path, *bytes(0));
    auto first = text::cached_font_file(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, *bytes(0));
    EXPECT_EQ(text::cached_font_file((dir.path / "." / "Later.ttf").string()), first);

    write_file(path, *bytes(5));
    EXPECT_EQ(text::cached_font_file(path), first);  // still the cached bytes
    const auto gen = text::font_generation();
    const auto list_gen = text::font_list_generation();
    text::add_font_file({"Later", path});
    EXPECT_EQ(text::font_generation(), gen + 1);
    EXPECT_EQ(text::font_list_generation(), list_gen + 1);
    auto second = text::cached_font_file(path);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*second, *bytes(5));

    // A rescan drops every cached file but keeps the registered project fonts.
    const auto b = bytes(305);
    const std::string key = text::project_font_key(*b);
    ASSERT_TRUE(text::register_project_font(key, "Kept", b).has_value());
    write_file(path, *bytes(9));
    text::rescan_system_fonts();
    EXPECT_EQ(text::font_generation(), gen + 3);
    EXPECT_EQ(text::font_list_generation(), list_gen + 2);
    EXPECT_EQ(*text::cached_font_file(path), *bytes(9));
    EXPECT_EQ(text::registered_font_bytes(key), b);
}

TEST_F(FontRegistry, AvailableListHoldsExistingAddedFontsSortedByLabel) {
    TempDir dir("tsr-font-list");
    const std::string path = (dir / "Added.ttf").string();
    write_file(path, *bytes(0));
    text::add_font_file({"\xC3\x89tude added", path});
    text::add_font_file({"Duplicate entry", dir.path.string() + "//Added.ttf"});  // the same path
    auto snap = text::font_registry_snapshot();
    ASSERT_NE(snap.fonts, nullptr);
    EXPECT_EQ(snap.count, snap.fonts->size());
    EXPECT_TRUE(listed(snap, path));
    EXPECT_EQ(std::count_if(snap.fonts->begin(), snap.fonts->end(),
                            [&](const text::FontEntry& e) { return text::paths_equal(e.path, path); }),
              1);
    std::vector<std::string> lowered;
    for (const auto& e : *snap.fonts) lowered.push_back(text::unicode_lower(e.label));
    EXPECT_TRUE(std::is_sorted(lowered.begin(), lowered.end()));
    EXPECT_EQ(text::font_registry_snapshot().fonts, snap.fonts);  // shared until invalidated

    fsys::remove(path);
    const std::string other = (dir / "Other.ttf").string();
    write_file(other, *bytes(1));
    text::add_font_file({"Other", other});
    EXPECT_FALSE(listed(text::font_registry_snapshot(), path));
    write_file(path, *bytes(0));
    text::add_font_file({"Other", other});
    EXPECT_TRUE(listed(text::font_registry_snapshot(), path));
}

TEST_F(FontRegistry, DisplayNames) {
    EXPECT_EQ(text::font_source_display_name("/fonts/Open-Sans_Bold.ttf"), "Open Sans_Bold");
    EXPECT_EQ(text::font_source_display_name("/"), "Font");
    EXPECT_EQ(text::font_source_display_name(text::project_font_key(*bytes(306))),
              "Project font (load its typography kit)");
    const auto& system = text::system_font_list();
    if (!system.empty()) {
        EXPECT_EQ(text::font_source_display_name(system.back().path), system.back().label);
        EXPECT_EQ(text::font_source_display_name(""), text::system_font_entry("")->label);  // the fallback
        EXPECT_EQ(text::system_font_entry(system.back().path), &system.back());
    }
    EXPECT_EQ(text::system_font_entry("/not/a/system/font.ttf"), nullptr);
}

TEST(FontFamilyFromBytes, FullNameBeforeFamily) {
    using test_fonts::Name;
    struct Case {
        std::vector<Name> names;
        std::optional<std::string> family;
    };
    const std::vector<Case> cases = {
        {{{3, 1, 1, "Inter"}, {3, 1, 4, "Inter Bold"}}, "Inter Bold"},
        {{{3, 1, 1, "Inter"}, {3, 1, 4, "   "}}, "Inter"},
        {{{1, 0, 4, " Mac Full "}, {3, 1, 1, "Inter"}}, "Mac Full"},  // any platform that decodes
        {{{3, 1, 2, "Bold"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto font = test_fonts::renamed_font(c.names);
        if (!font) GTEST_SKIP() << "DejaVu Sans is not installed";
        EXPECT_EQ(text::font_family_from_bytes(*font), c.family);
    }
    const std::string junk = "junk";
    EXPECT_EQ(text::font_family_from_bytes({reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()}),
              std::nullopt);
}
