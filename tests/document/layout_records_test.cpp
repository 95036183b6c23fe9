#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/layout_records.h"
#include "document/records_schema.h"
#include "document/schema/schema.h"

#include "document/three_forms.h"

using namespace tsr;
using Stack = AutoStack;
using Breakpoint = LayoutBreakpoint;

using namespace tsr::testing::three_forms;

namespace {

const std::string kFour = R"("direction":"Horizontal","gap":8,"padding":[1,2,3,4],"align":"Center")";

}  // namespace

TEST(AutoStackRecord, DefaultsAndWrittenForm) {
    const Stack s = read_same<Stack>("{" + kFour + "}");
    EXPECT_EQ(s.flow, StackFlow::Stack);
    EXPECT_EQ(s.justify, StackJustify::Start);
    EXPECT_EQ(s.cross_gap, 12.0f);
    EXPECT_EQ(s.columns, 3u);
    EXPECT_EQ(read_same<Stack>(R"(["Horizontal",8,[1,2,3,4],"Center"])"), s);
    EXPECT_EQ(schema::to_text(s),
              R"({"direction":"Horizontal","gap":8.0,"padding":[1.0,2.0,3.0,4.0],"align":"Center","flow":"Stack",)"
              R"("justify":"Start","cross_gap":12.0,"columns":3})");

    Stack grid = s;
    grid.flow = StackFlow::Grid;
    GridTrackSize fixed, fraction;
    fixed.v.emplace<0>(120.0f);
    fraction.v.emplace<2>(2.0f);
    grid.column_tracks = {GridTrack{}, GridTrack{fixed, std::nullopt, 480.0f}, GridTrack{fraction, 64.0f, std::nullopt}};
    const std::string text = schema::to_text(grid);
    EXPECT_TRUE(text.ends_with(R"("columns":3,"column_tracks":[{"size":"Hug"},{"size":{"Fixed":120.0},"max":480.0},)"
                               R"({"size":{"Fraction":2.0},"min":64.0}]})"))
        << text;
    EXPECT_EQ(read_same<Stack>(text), grid);
}

TEST(AutoStackRecord, Errors) {
    refuse<Stack>(R"(["Horizontal",8,[1,2,3,4]])", "invalid length 3, expected struct AutoStack with 10 elements");
    refuse<Stack>(R"({"gapp":8,"direction":"Vertical","padding":[0,0,0,0],"align":"Start"})", "missing field `gap`");
    refuse<Stack>(R"({"align":"Start"})", "missing field `direction`");
    for (auto& r : reads<Stack>("{" + kFour + R"(,"flow":null})")) EXPECT_FALSE(r.has_value());
    refuse<Stack>(R"({"direction":"Diagonal","gap":8,"padding":[0,0,0,0],"align":"Start"})",
                      "unknown variant `Diagonal`, expected `Vertical` or `Horizontal`");
    refuse<Stack>(R"({"direction":"Vertical","gap":8,"padding":[0,0,0],"align":"Start"})",
                      "invalid length 3, expected an array of length 4");
    refuse<Stack>("{" + kFour + R"(,"columns":-1})", "invalid value: integer `-1`, expected u32");
    refuse<Stack>("5", "invalid type: integer `5`, expected struct AutoStack");
    EXPECT_EQ(read_same<Stack>(R"({"direction":{"Horizontal":null},"gap":1,"padding":[0,0,0,0],"align":"Start"})")
                  .direction,
              StackDirection::Horizontal);
    EXPECT_FALSE(schema::from_text<Stack>(R"(["Vertical",8,[0,0,0,0],"Start","Stack","Start",12,3,[],[],1])"));
    refuse<Stack>("{" + kFour + R"(,"row_tracks":[{"min":1}]})", "missing field `size`");
    refuse<Stack>("{" + kFour + R"(,"row_tracks":[{"size":"Fixed"}]})",
                      "invalid type: unit variant, expected newtype variant");
}

TEST(LayoutBreakpointRecord, Forms) {
    using List = std::vector<Breakpoint>;
    const List one = read_same<List>(R"([{"max_width":600}])");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (Breakpoint{600}));
    EXPECT_EQ(schema::to_text(one[0]), R"({"max_width":600.0})");
    EXPECT_EQ(read_same<List>(R"([[600,null,null,null]])"), one);
    EXPECT_EQ(read_same<List>(R"([{"max_width":600,"flow":null}])"), one);
    const List set = read_same<List>(R"([[480,14,"Vertical","Wrap",2,4,6,[1,1,1,1],"End","SpaceBetween"]])");
    EXPECT_EQ(set[0].flow, StackFlow::Wrap);
    EXPECT_EQ(set[0].justify, StackJustify::SpaceBetween);
    EXPECT_EQ(schema::to_text(set[0]),
              R"({"max_width":480.0,"text_size":14.0,"direction":"Vertical","flow":"Wrap","columns":2,"gap":4.0,)"
              R"("cross_gap":6.0,"padding":[1.0,1.0,1.0,1.0],"align":"End","justify":"SpaceBetween"})");
    EXPECT_TRUE(read_same<List>("[]").empty());
    refuse<List>("[[]]", "invalid length 0, expected struct LayoutBreakpoint with 10 elements");
    refuse<List>(R"([{"flow":"Wrap"}])", "missing field `max_width`");
    refuse<List>(R"({"max_width":1})", "invalid type: map, expected a sequence");
    refuse<List>("[true]", "invalid type: boolean `true`, expected struct LayoutBreakpoint");
}
