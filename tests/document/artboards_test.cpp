#include <gtest/gtest.h>

#include <vector>

#include "document/page.h"
#include "tree_cases.h"

using namespace tsr;
using tree_cases::from_tree;
using tree_cases::run;

using Guides = std::vector<Guide>;
using Artboards = std::vector<Artboard>;

TEST(GuideListFromTree, Forms) {
    auto g = from_tree<Guides>(R"([[true,120],{"pos":4.5,"vertical":false}])");
    ASSERT_TRUE(g) << g.error();
    ASSERT_EQ(g->size(), 2u);
    EXPECT_EQ((*g)[0], (Guide{true, 120}));
    EXPECT_EQ((*g)[1], (Guide{false, 4.5f}));
    EXPECT_EQ(from_tree<Guides>("[]"), Guides{});
    EXPECT_EQ(schema::to_text(*g), R"([{"vertical":true,"pos":120.0},{"vertical":false,"pos":4.5}])");
    run<Guides>({
        {"null", "invalid type: null, expected a sequence"},
        {"[[true,120,1]]", "invalid length 3, expected fewer elements in array"},
        {"[[true]]", "invalid length 1, expected struct Guide with 2 elements"},
        {R"([{"vertical":true}])", "missing field `pos`"},
        {R"([{"vertical":1,"pos":1}])", "invalid type: integer `1`, expected a boolean"},
        {R"([{"vertical":true,"pos":"1"}])", "invalid type: string \"1\", expected f32"},
        {"[5]", "invalid type: integer `5`, expected struct Guide"},
    });
}

TEST(ArtboardListFromTree, Forms) {
    auto a = from_tree<Artboards>(
        R"([{"id":0,"name":"A","origin":{"x":1,"y":2},"size":{"x":3,"y":4}},[7,"B",{"x":0,"y":0},{"x":-1,"y":1},0.5]])");
    ASSERT_TRUE(a) << a.error();
    ASSERT_EQ(a->size(), 2u);
    EXPECT_EQ((*a)[0].id, 0u);
    EXPECT_EQ((*a)[0].rotation, 0.0f);
    EXPECT_EQ((*a)[1].size.x, -1.0f);
    EXPECT_EQ((*a)[1].rotation, 0.5f);
    EXPECT_EQ(schema::to_text((*a)[0]),
              R"({"id":0,"name":"A","origin":{"x":1.0,"y":2.0},"size":{"x":3.0,"y":4.0},"rotation":0.0})");
    const std::string p = R"({"x":0,"y":0})";
    run<Artboards>({
        {"{}", "invalid type: map, expected a sequence"},
        {R"([{"origin":)" + p + R"(,"size":)" + p + "}]", "missing field `id`"},
        {R"([{"id":-1,"name":"A","origin":)" + p + R"(,"size":)" + p + "}]",
         "invalid value: integer `-1`, expected u64"},
        {R"([{"id":1.5,"name":"A","origin":)" + p + R"(,"size":)" + p + "}]",
         "invalid type: floating point `1.5`, expected u64"},
        {R"([{"id":1,"name":2,"origin":)" + p + R"(,"size":)" + p + "}]", "invalid type: integer `2`, expected a string"},
        {R"([[1,"A",)" + p + "]]", "invalid length 3, expected struct Artboard with 5 elements"},
        {R"([[1,"A",)" + p + "," + p + "]]", ""},
        {R"([[1,"A",)" + p + "," + p + ",0,0]]", "invalid length 6, expected fewer elements in array"},
        {"[true]", "invalid type: boolean `true`, expected struct Artboard"},
    });
}
