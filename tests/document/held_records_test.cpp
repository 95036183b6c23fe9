// Documents holding the layout, scene and photo records: stored texts read back and write the
// same bytes on every input path, and bad values fail with the records' own messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/document.h"
#include "document/records_schema.h"
#include "document/schema/schema.h"
#include "held_records.h"
#include "json/content.h"
#include "json/text_reader.h"

using namespace tsr;

namespace {

using namespace tsr::testing::held;

std::string without_position(const std::string& error) { return error.substr(0, error.find(" at line ")); }

}  // namespace

TEST(HeldRecords, StoredDocumentWritesTheSameBytesOnEveryPath) {
    const std::string stored = stored_document();
    ASSERT_NE(stored.find(R"("component":{"Instance")"), std::string::npos) << stored;

    auto from_text = schema::from_text<Document>(stored);
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(schema::to_text(*from_text), stored);
    auto measured = schema::count_project_size(*from_text);
    ASSERT_TRUE(measured);
    EXPECT_EQ(*measured, stored.size());

    auto tree = json::parse(stored);
    ASSERT_TRUE(tree);
    auto from_tree = schema::from_value<Document>(*tree);
    ASSERT_TRUE(from_tree) << from_tree.error();
    EXPECT_EQ(schema::to_text(*from_tree), stored);
    EXPECT_TRUE(schema::to_value(*from_tree) == *tree);
    EXPECT_EQ(*from_tree, *from_text);

    auto content = json::parse_content(stored);
    ASSERT_TRUE(content);
    auto from_content = schema::from_content<Document>(*content);
    ASSERT_TRUE(from_content) << from_content.error();
    EXPECT_EQ(schema::to_text(*from_content), stored);

    // The records are typed now: what was stored is there to read.
    const Document& doc = *from_text;
    const auto& shapes = doc.layers[0].kind.vector()->shapes;
    const FrameLayout& frame = shapes[0].layout;
    ASSERT_TRUE(frame.stack);
    EXPECT_EQ(frame.stack->align, StackAlign::Baseline);
    EXPECT_EQ(frame.stack->row_tracks.size(), 1u);
    ASSERT_EQ(frame.breakpoints.size(), 2u);
    EXPECT_EQ(frame.breakpoints[1].justify, StackJustify::Center);
    const auto& inst = std::get<component_binding::Instance>(frame.component->v);
    ASSERT_EQ(inst.nodes.size(), 1u);
    EXPECT_EQ(inst.nodes[0].baseline->id, 12u);
    EXPECT_EQ(inst.nodes[0].baseline->layout.parent, 11u);
    EXPECT_EQ(frame.interactions[2].transition, InteractionTransition::SlideLeft);
    const auto& main = std::get<component_binding::Main>(shapes[1].layout.component->v);
    EXPECT_EQ(main.slots.at(12), 3u);
    ASSERT_TRUE(doc.motion.scene3d);
    const Scene& scene = *doc.motion.scene3d;
    ASSERT_EQ(scene.objects.size(), 1u);
    EXPECT_EQ(scene.objects[0].model->materials[0].alpha_mode, AlphaMode::Mask);
    EXPECT_EQ(scene.imported_camera, (ImportedCamera{42, 0}));

    // Copies of a document share a placed model rather than copying its meshes.
    const Document copy = doc;
    EXPECT_TRUE(copy.motion.scene3d->objects[0].model.shares_with(scene.objects[0].model));
}

TEST(HeldRecords, BadValuesFailWithTheRecordsMessages) {
    const std::string stored = stored_document();
    struct Case {
        std::string from, to, error;
    } cases[] = {
        {R"("stack":{"direction":"Horizontal",)", R"("stack":{)", "missing field `direction`"},
        {R"("align":"Baseline")", R"("align":"Top")",
         "unknown variant `Top`, expected one of `Start`, `Center`, `End`, `Stretch`, `Baseline`"},
        {R"({"size":"Hug"})", R"({"size":"Fixed"})", "invalid type: unit variant, expected newtype variant"},
        {R"("breakpoints":[{"max_width":600.0,)", R"("breakpoints":[{)", "missing field `max_width`"},
        {R"("component":{"Instance":{"main":11,)", R"("component":{"Instance":{)", "missing field `main`"},
        {R"("component":{"Main":{"family":5,"variant":"Primary",)", R"("component":{"Main":{"variant":"Primary",)",
         "missing field `family`"},
        {R"("kind":"Visibility")", R"("kind":"Size")",
         "unknown variant `Size`, expected one of `Text`, `Visibility`, `Fill`, `Opacity`, `Variant`"},
        {R"("trigger":"Hover")", R"("trigger":"Tap")", "unknown variant `Tap`, expected one of `Click`, `Hover`, `Press`"},
        {R"("action":"Back")", R"("action":"Forward")",
         "unknown variant `Forward`, expected one of `Navigate`, `Back`, `OpenOverlay`, `CloseOverlay`, `SetVariant`"},
        {R"("imported_lights":false)", R"("imported_lights":1)", "invalid type: integer `1`, expected a boolean"},
        {R"("imported_camera":[42,0])", R"("imported_camera":[42])", "invalid length 1, expected a tuple of size 2"},
        {R"("alpha_mode":"Mask")", R"("alpha_mode":"Clip")",
         "unknown variant `Clip`, expected one of `Opaque`, `Mask`, `Blend`"},
        {R"("scene3d":{"objects")", R"("scene3d":3,"x":{"objects")", "invalid type: integer `3`, expected struct Scene"},
    };
    for (const Case& c : cases) {
        std::string bad = stored;
        const auto at = bad.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        bad.replace(at, c.from.size(), c.to);
        auto text = schema::from_text<Document>(bad);
        ASSERT_FALSE(text) << c.to;
        EXPECT_EQ(without_position(text.error()), c.error) << c.to;
        auto tree = schema::from_value<Document>(*json::parse(bad));
        ASSERT_FALSE(tree) << c.to;
        EXPECT_EQ(tree.error(), c.error) << c.to;
        auto content = schema::from_content<Document>(*json::parse_content(bad));
        ASSERT_FALSE(content) << c.to;
        EXPECT_EQ(content.error(), c.error) << c.to;
    }

    // Unknown keys of the records that skip them are dropped, not kept.
    std::string extra = stored;
    replace_once(extra, R"("imported_lights":false})", R"("imported_lights":false,"later":[1]})");
    auto read = schema::from_text<Document>(extra);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(schema::to_text(*read), stored);
}

TEST(HeldRecords, CatalogueEntriesHoldTypedDevelopSettings) {
    CatalogEntry entry;
    entry.id = "e";
    entry.develop.rotate = 90;
    entry.develop.local_adjustments.push_back(LocalAdjustment{});
    const std::string text = schema::to_text(entry);
    auto back = schema::from_text<CatalogEntry>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, entry);

    std::string no_exposure = text;
    replace_once(no_exposure, R"("develop":{"exposure":0.0,)", R"("develop":{)");
    auto missing = schema::from_text<CatalogEntry>(no_exposure);
    ASSERT_FALSE(missing);
    EXPECT_EQ(without_position(missing.error()), "missing field `exposure`");

    std::string unknown = text;
    replace_once(unknown, R"("name":"Local adjustment",)", R"("name":"Local adjustment","feather":1,)");
    auto refused = schema::from_text<CatalogEntry>(unknown);
    ASSERT_FALSE(refused);
    EXPECT_EQ(without_position(refused.error()),
              "unknown field `feather`, expected one of `name`, `enabled`, `mask`, `invert`, `opacity`, `exposure`, "
              "`temperature`, `tint`, `contrast`, `saturation`, `highlights`, `shadows`");
}
