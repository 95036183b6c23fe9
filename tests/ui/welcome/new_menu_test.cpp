#include <gtest/gtest.h>

#include "document/schema/schema.h"
#include "ui/welcome/new_menu.h"

using namespace tsr;
using namespace tsr::welcome;

TEST(StudioKinds, CodesAndNames) {
    const struct {
        Studio studio;
        std::uint8_t code;
        std::string_view stored, kind;
    } table[] = {{Studio::Design, 0, "design", "Vector"}, {Studio::Pixel, 1, "pixel", "Raster"},
                 {Studio::Photo, 2, "photo", "Photo"},    {Studio::Motion, 3, "motion", "Motion"},
                 {Studio::Layout, 4, "layout", "Layout"}};
    for (const auto& row : table) {
        EXPECT_EQ(studio_code(row.studio), row.code);
        EXPECT_EQ(studio_serialised_name(row.studio), row.stored);
        EXPECT_EQ(studio_kind_name(row.studio), row.kind);
        // The stored name is the one the document schema writes.
        EXPECT_EQ(schema::to_text(row.studio), "\"" + std::string(row.stored) + "\"");
    }
}

TEST(NewDocumentMenu, ThreeKindsWithTheirStudioCodes) {
    const auto entries = new_document_menu_entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].label, "Vector");
    EXPECT_EQ(entries[1].label, "Raster");
    EXPECT_EQ(entries[2].label, "Layout");
    const NewDocumentAction layout = new_document_action("/home/u/Card.tsr", entries[2]);
    EXPECT_EQ(layout.studio, 4);  // the studio's code, not the entry's position
    EXPECT_EQ(layout.path, "/home/u/Card.tsr");
    EXPECT_EQ(new_document_action("", entries[0]).path, "");
}
