#include <gtest/gtest.h>

#include <string>

#include "document/layer.h"
#include "project/native_file.h"
#include "support/temp_dir.h"
#include "ui/welcome/file_action.h"

using namespace tsr;
using namespace tsr::welcome;
using test_support::names_in;
using test_support::TempDir;

namespace {
std::expected<FileActionOutcome, std::string> create_in(const std::filesystem::path& folder, Studio studio) {
    return run_file_action(FileAction{NewDocumentAction{folder.string(), static_cast<std::uint8_t>(studio)}});
}
}  // namespace

TEST(CreateDocumentAction, WritesAnUntitledDocumentOfTheStudioAndOpensIt) {
    const struct {
        Studio studio;
        bool raster_layer;
    } table[] = {{Studio::Design, false}, {Studio::Pixel, true}, {Studio::Layout, false}, {Studio::Motion, false}};
    for (const auto& row : table) {
        SCOPED_TRACE(static_cast<int>(row.studio));
        TempDir dir("tsr-new-doc");
        const auto outcome = create_in(dir.path, row.studio);
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_TRUE(outcome->notes.empty());
        ASSERT_TRUE(outcome->open);
        EXPECT_EQ(*outcome->open, dir / "Untitled.tsr");
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"Untitled.tsr"});

        const auto doc = project::load_project_file(*outcome->open);
        ASSERT_TRUE(doc) << doc.error();
        EXPECT_EQ(doc->name, "Untitled");
        EXPECT_EQ(doc->workspace, row.studio);
        EXPECT_EQ(doc->width, 1280);
        EXPECT_EQ(doc->height, 800);
        EXPECT_EQ(doc->dpi, 72);
        EXPECT_EQ(doc->artboards.size(), 1u);
        EXPECT_FALSE(doc->transparent);
        EXPECT_FALSE(doc->grid.visible);
        ASSERT_EQ(doc->layers.size(), 2u);
        EXPECT_EQ(doc->layers[1].name, "Layer 1");
        EXPECT_EQ(doc->layers[1].is_raster(), row.raster_layer);
        if (row.raster_layer) {
            const auto* raster = doc->layers[1].kind.raster();
            EXPECT_EQ(raster->pixels.width, 1280u);
            EXPECT_EQ(raster->pixels.height, 800u);
        }
    }
}

TEST(CreateDocumentAction, TakesTheFirstFreeNameAndNeverOverwrites) {
    TempDir dir("tsr-new-doc");
    test_support::write_file(dir / "Untitled.tsr", "mine");
    test_support::write_file(dir / "Untitled 1.tsr", "mine too");
    const auto outcome = create_in(dir.path, Studio::Design);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome->open, dir / "Untitled 2.tsr");
    EXPECT_EQ(test_support::read_file(dir / "Untitled.tsr"), "mine");
    EXPECT_EQ(test_support::read_file(dir / "Untitled 1.tsr"), "mine too");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"Untitled 1.tsr", "Untitled 2.tsr", "Untitled.tsr"}));
}

TEST(CreateDocumentAction, AllNamesTakenLeavesNoTemporaryFile) {
    TempDir dir("tsr-new-doc");
    test_support::write_file(dir / "Untitled.tsr", "");
    for (int i = 1; i <= 9999; ++i) test_support::write_file(dir / ("Untitled " + std::to_string(i) + ".tsr"), "");
    const auto outcome = create_in(dir.path, Studio::Design);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Too many files with that name");
    EXPECT_EQ(names_in(dir.path).size(), 10000u);
}

TEST(CreateDocumentAction, RefusesAMissingOrEmptyDestination) {
    TempDir dir("tsr-new-doc");
    // An empty card path must not write into the working folder.
    const auto empty = run_file_action(FileAction{NewDocumentAction{"", 0}});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "No destination folder");

    const auto missing = create_in(dir / "gone", Studio::Design);
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().empty());
    EXPECT_TRUE(names_in(dir.path).empty());

    const auto bad_studio = run_file_action(FileAction{NewDocumentAction{dir.path.string(), 9}});
    ASSERT_FALSE(bad_studio);
    EXPECT_EQ(bad_studio.error(), "Unknown studio");
    EXPECT_TRUE(names_in(dir.path).empty());
}
