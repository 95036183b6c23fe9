// Projects are refused for broken colour settings and export catalogs; shape lists handed over
// as value trees keep the appearance of stacks from before effects had their own compositing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/document.h"
#include "document/schema/schema.h"
#include "project/native_file.h"
#include "project/revision.h"

using namespace tsr;

namespace {

Document small_document() {
    Document doc;
    doc.name = "d";
    doc.width = 10;
    doc.height = 10;
    return doc;
}

std::string error_of(const std::expected<Document, std::string>& r) { return r ? "" : r.error(); }

}  // namespace

TEST(ProjectSettingsRules, ColourSettingsAreCheckedOnLoad) {
    const std::string profile_error = "Embedded ICC profile is invalid or does not match the document color model";
    Document doc = small_document();
    EXPECT_EQ(error_of(project::validate_project(doc, project::kNewestRevision)), "");
    doc.color.intent = 4;
    EXPECT_EQ(error_of(project::validate_project(doc, project::kNewestRevision)), "Invalid document color rendering intent");
    doc.color.icc_profile.assign(127, 0);
    EXPECT_EQ(error_of(project::validate_project(doc, project::kNewestRevision)), profile_error);

    // A stored document reads, and is then refused by the project check.
    Document stored = small_document();
    stored.color.intent = 4;
    auto text = schema::to_text(stored);
    auto read = schema::from_text<Document>(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->color.intent, 4u);
    EXPECT_EQ(error_of(project::validate_project(*read, project::kNewestRevision)), "Invalid document color rendering intent");
}

TEST(ProjectSettingsRules, CatalogIsCheckedBeforeSaving) {
    Document doc = small_document();
    doc.screen_export.rows.front().export_quality = 80;  // a PNG row
    auto encoded = project::encode_project(doc);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error(), "Export quality is 1–100 and applies to JPEG rows");
    EXPECT_EQ(error_of(project::validate_project(doc, project::kNewestRevision)), "Export quality is 1–100 and applies to JPEG rows");
}

TEST(ProjectSettingsRules, OlderStacksInPastedShapes) {
    const std::string color = R"({"r":0,"g":0,"b":0,"a":255})";
    auto shape = [&](int id, const std::string& filters) {
        return R"({"id":)" + std::to_string(id) +
               R"(,"name":"s","geom":{"Rect":{"origin":{"x":0,"y":0},"size":{"x":1,"y":1},"radius":0}},)"
               R"("style":{"fill":"None","stroke":null},"rotation":0,"opacity":1,"blend":"Multiply","filters":)" +
               filters + "}";
    };
    const std::string old_shadow = R"({"Shadow":{"dx":1,"dy":1,"blur":2,"color":)" + color + "}}";
    const std::string new_glow =
        R"({"OuterGlow":{"blur":2,"color":)" + color + R"(,"blend":"Screen","opacity":0.5}})";
    const std::string blur = R"({"Blur":{"std":1}})";
    const std::string list = "[" + shape(1, R"({"items":[)" + old_shadow + "," + new_glow + "," + blur + "]}") + "," +
                             shape(2, R"({"items":[)" + new_glow + "]}") + "," +
                             shape(3, R"({"legacy_composite":false,"items":[)" + old_shadow + "]}") + "," +
                             shape(4, R"({"items":[)" + blur + "]}") + "]";
    auto shapes = project::parse_shape_list(list);
    ASSERT_TRUE(shapes) << shapes.error();
    ASSERT_EQ(shapes->size(), 4u);

    const FilterStack& upgraded = (*shapes)[0].filters;
    EXPECT_TRUE(upgraded.legacy_composite);
    const auto& shadow = std::get<fx::Shadow>(upgraded.items[0].v);
    EXPECT_EQ(shadow.blend, BlendMode::Multiply);
    EXPECT_FALSE(shadow.knockout);
    EXPECT_EQ(std::get<fx::OuterGlow>(upgraded.items[1].v).blend, BlendMode::Multiply);
    EXPECT_EQ(std::get<fx::OuterGlow>(upgraded.items[1].v).opacity, 0.5f);

    EXPECT_FALSE((*shapes)[1].filters.legacy_composite);
    EXPECT_EQ(std::get<fx::OuterGlow>((*shapes)[1].filters.items[0].v).blend, BlendMode::Screen);
    EXPECT_FALSE((*shapes)[2].filters.legacy_composite);
    EXPECT_TRUE(std::get<fx::Shadow>((*shapes)[2].filters.items[0].v).knockout);
    EXPECT_FALSE((*shapes)[3].filters.legacy_composite);
}
