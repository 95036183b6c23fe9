// Recorded-action steps: variant names in order, the written form of every step, and a
// written actions file that reads back to the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "document/library_files.h"
#include "document/records_schema.h"
#include "json/content.h"
#include "json/text_reader.h"

using namespace tsr;

namespace {

std::string text_error(const std::string& in) {
    auto r = schema::from_text<Step>(in);
    EXPECT_FALSE(r.has_value()) << in;
    if (r) return "";
    return r.error().substr(0, r.error().rfind(" at line "));
}

const std::string kStepList =
    "one of `Duplicate`, `Group`, `GroupNamed`, `Ungroup`, `Flip`, `Outline`, `Front`, `Back`, `Appearance`, "
    "`Move`, `Align`";

}  // namespace

TEST(ActionSteps, NamesInDeclarationOrder) {
    const auto& d = describe_variant(schema::tag<Step>{});
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < d.count; ++i) names.push_back(d.variants[i].name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"Duplicate", "Group", "GroupNamed", "Ungroup", "Flip", "Outline",
                                                   "Front", "Back", "Appearance", "Move", "Align"}));
    EXPECT_EQ(text_error(R"("group")"), "unknown variant `group`, expected " + kStepList);
    EXPECT_EQ(text_error(R"({"Rotate":1})"), "unknown variant `Rotate`, expected " + kStepList);
    // "Right" is the third name of ObjectAlign.
    EXPECT_EQ(schema::from_text<Step>(R"({"Align":"Right"})")->v.index(), 10u);
    EXPECT_EQ(std::get<ObjectAlign>(schema::from_text<Step>(R"({"Align":"Right"})")->v), ObjectAlign::Right);
    EXPECT_EQ(text_error(R"({"Align":"right"})"),
              "unknown variant `right`, expected one of `Left`, `CenterX`, `Right`, `Top`, `CenterY`, `Bottom`");
}

TEST(ActionSteps, WrittenFormOfEveryStep) {
    Appearance look;
    look.opacity = 0.5f;
    const std::string look_text = schema::to_text(look);
    const struct {
        Step step;
        std::string text;
    } cases[] = {
        {{step::Duplicate{{10.5f, -2}}}, R"({"Duplicate":{"delta":{"x":10.5,"y":-2.0}}})"},
        {{step::Group{}}, R"("Group")"},
        {{std::string("Cards")}, R"({"GroupNamed":"Cards"})"},
        {{step::Ungroup{}}, R"("Ungroup")"},
        {{step::Flip{true}}, R"({"Flip":{"horizontal":true}})"},
        {{step::Flip{false}}, R"({"Flip":{"horizontal":false}})"},
        {{step::Outline{}}, R"({"Outline":{"selected":null}})"},
        {{step::Outline{0}}, R"({"Outline":{"selected":0}})"},
        {{step::Front{}}, R"("Front")"},
        {{step::Back{}}, R"("Back")"},
        {{look}, R"({"Appearance":)" + look_text + "}"},
        {{step::Move{{0.1f, 3}}}, R"({"Move":{"delta":{"x":0.1,"y":3.0}}})"},
        {{ObjectAlign::CenterY}, R"({"Align":"CenterY"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(schema::to_text(c.step), c.text);
        auto back = schema::from_text<Step>(c.text);
        ASSERT_TRUE(back.has_value()) << c.text << ": " << back.error();
        EXPECT_EQ(*back, c.step) << c.text;
    }
}

TEST(ActionSteps, ReadingRefusesMisshapenSteps) {
    EXPECT_EQ(text_error(R"("GroupNamed")"), "invalid type: unit variant, expected newtype variant");
    EXPECT_EQ(text_error(R"("Flip")"), "invalid type: unit variant, expected struct variant");
    EXPECT_EQ(text_error(R"({"Flip":{}})"), "missing field `horizontal`");
    EXPECT_EQ(text_error(R"({"Move":{"delta":{"x":1}}})"), "missing field `y`");
    // Unknown keys inside a step's fields are passed over.
    auto flip = schema::from_text<Step>(R"({"Flip":{"mirror":[1,{"a":2}],"horizontal":true}})");
    ASSERT_TRUE(flip.has_value()) << flip.error();
    EXPECT_EQ(*flip, Step{step::Flip{true}});
    // The largest index still reads; the step check refuses it, not the reader.
    auto outline = schema::from_text<Step>(R"({"Outline":{"selected":18446744073709551615}})");
    ASSERT_TRUE(outline.has_value());
    EXPECT_EQ(std::get<step::Outline>(outline->v).selected, std::numeric_limits<std::uint64_t>::max());
}

TEST(ActionSteps, WrittenLibraryReadsBackToTheSameBytes) {
    ActionsFile file;
    RecordedAction a{1, "Stack", {}};
    a.steps = {Step{step::Duplicate{{8, 8}}}, Step{step::Group{}}, Step{std::string("Copies")},
               Step{step::Outline{2}}, Step{ObjectAlign::Left}};
    RecordedAction b{3, "Tidy", {Step{step::Back{}}, Step{step::Move{{-1.25f, 1e-3f}}}, Step{Appearance{}}}};
    file.library.entries = {a, b};
    file.library.next = 3;
    auto text = library_files::write_actions(file);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_TRUE(text->starts_with(
        R"({"version":1,"library":{"entries":[{"id":1,"name":"Stack","steps":[{"Duplicate":{"delta":{"x":8.0,"y":8.0}}},"Group",{"GroupNamed":"Copies"},{"Outline":{"selected":2}},{"Align":"Left"}]},{"id":3,"name":"Tidy","steps":["Back",{"Move":{"delta":{"x":-1.25,"y":0.001}}},{"Appearance":)"))
        << *text;
    auto back = library_files::read_actions(*text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, file);
    EXPECT_EQ(library_files::write_actions(*back), text);
}
