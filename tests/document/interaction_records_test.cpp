#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/layout_records.h"
#include "document/records_schema.h"
#include "document/schema/schema.h"

#include "document/three_forms.h"

using namespace tsr;
using Proto = Interaction;
using List = std::vector<Proto>;

using namespace tsr::testing::three_forms;

TEST(InteractionRecord, DefaultsAndWrittenForm) {
    const List list = read_same<List>(R"([{"action":{"Navigate":{"target":7}}},["Hover","Back"]])");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].trigger, InteractionTrigger::Click);
    EXPECT_EQ(list[0].transition, InteractionTransition::Instant);
    EXPECT_EQ(list[0].duration_ms, 240u);
    EXPECT_EQ(std::get<prototype_action::Navigate>(list[0].action.v).target, 7u);
    EXPECT_EQ(list[1].trigger, InteractionTrigger::Hover);
    EXPECT_TRUE(std::holds_alternative<prototype_action::Back>(list[1].action.v));
    EXPECT_EQ(schema::to_text(list),
              R"([{"trigger":"Click","action":{"Navigate":{"target":7}},"transition":"Instant","duration_ms":240},)"
              R"({"trigger":"Hover","action":"Back","transition":"Instant","duration_ms":240}])");

    Proto set;
    set.action.v = prototype_action::SetVariant{9};
    set.transition = InteractionTransition::SlideLeft;
    EXPECT_EQ(read_same<Proto>(schema::to_text(set)), set);
    auto overlay = schema::from_text<Proto>(R"({"action":{"OpenOverlay":[3]}})");
    ASSERT_TRUE(overlay) << overlay.error();
    EXPECT_EQ(std::get<prototype_action::OpenOverlay>(overlay->action.v).target, 3u);
    EXPECT_FALSE(schema::from_value<Proto>(*json::parse(R"({"action":{"OpenOverlay":[3]}})")));
}

TEST(InteractionRecord, Errors) {
    refuse<Proto>(R"({"trigger":"Click"})", "missing field `action`");
    refuse<Proto>("[]", "invalid length 1, expected struct Interaction with 4 elements");
    refuse<Proto>(R"(["Hover"])", "invalid length 1, expected struct Interaction with 4 elements");
    refuse<Proto>(R"({"action":"Navigate"})", "invalid type: unit variant, expected struct variant");
    refuse<Proto>(R"({"action":{"Navigate":{}}})", "missing field `target`");
    refuse<Proto>(R"({"action":"Jump"})",
                  "unknown variant `Jump`, expected one of `Navigate`, `Back`, `OpenOverlay`, `CloseOverlay`, `SetVariant`");
    refuse<Proto>(R"({"action":"Back","duration_ms":-1})", "invalid value: integer `-1`, expected u32");
    refuse<List>(R"({"action":"Back"})", "invalid type: map, expected a sequence");
    for (auto& r : reads<Proto>(R"({"action":"Back","trigger":null})")) EXPECT_FALSE(r.has_value());
    EXPECT_FALSE(schema::from_text<Proto>(R"(["Click","Back","Instant",240,1])"));
    EXPECT_TRUE(schema::from_text<Proto>(R"({"action":{"Navigate":[]}})")
                    .error()
                    .starts_with("invalid length 0, expected struct variant PrototypeAction::Navigate with 1 element"));
}
