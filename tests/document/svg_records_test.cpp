#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "document/records_schema.h"
#include "document/style.h"
#include "document/svg_filter_graph.h"
#include "tree_cases.h"

using namespace tsr;
using tree_cases::from_tree;
using tree_cases::run;

namespace {
using Graph = std::optional<SvgFilterGraph>;
const std::string kId = "[1,0,0,1,0,0]";

std::string text_error(const std::string& in) {
    auto r = schema::from_text<Graph>(in);
    if (r) return "";
    return r.error().substr(0, r.error().rfind(" at line"));
}
}  // namespace

TEST(SvgFilterGraphRecord, FormsAndDefaults) {
    const std::string obj = R"({"definitions":"","original_definitions":"","filters":[],"transform":)" + kId + "}";
    const std::string arr = R"(["","",[],)" + kId + "]";
    for (const std::string& in : {obj, arr}) {
        auto tree = from_tree<Graph>(in);
        auto text = schema::from_text<Graph>(in);
        ASSERT_TRUE(tree && text) << in;
        ASSERT_TRUE(tree->has_value() && text->has_value()) << in;
        EXPECT_TRUE((*tree)->reductions.empty());
        EXPECT_EQ(**tree, **text);
    }
    auto one = from_tree<Graph>(R"(["","",["f"],[2,0,0,2,1,1],["Invalid SVG effect source"]])");
    ASSERT_TRUE(one && one->has_value()) << one.error();
    EXPECT_EQ((*one)->reductions, std::vector<std::string>{"Invalid SVG effect source"});
    EXPECT_EQ((*one)->transform[0], 2.0f);
    EXPECT_EQ(schema::to_text(**one),
              R"({"definitions":"","original_definitions":"","filters":["f"],"transform":[2.0,0.0,0.0,2.0,1.0,1.0],)"
              R"("reductions":["Invalid SVG effect source"]})");
    auto none = from_tree<Graph>("null");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    auto none_text = schema::from_text<Graph>("  null");
    ASSERT_TRUE(none_text);
    EXPECT_FALSE(none_text->has_value());
}

TEST(SvgFilterGraphRecord, Errors) {
    run<Graph>({
        {R"(["","",[],[1,0,0,1,0]])", "invalid length 5, expected an array of length 6"},
        {R"(["","",[],[1,0,0,1,0,0,0]])", "invalid length 7, expected fewer elements in array"},
        {R"(["","",[],)" + kId + ",[],1]", "invalid length 6, expected fewer elements in array"},
        {R"(["",""])", "invalid length 2, expected struct SvgFilterGraph with 5 elements"},
        {R"({"definitions":"","original_definitions":""})", "missing field `filters`"},
        {R"({"definitions":"","original_definitions":"","filters":[],"transform":)" + kId + R"(,"reductions":null})",
         "invalid type: null, expected a sequence"},
        {R"({"definitions":1})", "invalid type: integer `1`, expected a string"},
        {R"(["","",[],[1,0,0,1,0,"x"]])", "invalid type: string \"x\", expected f32"},
        {"5", "invalid type: integer `5`, expected struct SvgFilterGraph"},
    });
    EXPECT_EQ(text_error(R"(["","",[],)" + kId + ",[],1]"), "trailing characters");
    EXPECT_EQ(text_error(R"(["","",[],[1,0,0,1,0,0,0]])"), "trailing characters");
    EXPECT_EQ(text_error(R"({"filters":[],"filters":[]})"), "duplicate field `filters`");
    EXPECT_EQ(text_error("nux"), "expected ident");
}

TEST(FillFromTree, Variants) {
    EXPECT_EQ(from_tree<Fill>("\"None\"")->v.index(), 2u);
    EXPECT_EQ(from_tree<Fill>(R"({"None":null})")->v.index(), 2u);
    auto radial = from_tree<Fill>(R"({"Radial":{"c0":[0,0,0,255],"c1":{"r":1,"g":1,"b":1,"a":1},"from":[0,0]}})");
    ASSERT_TRUE(radial) << radial.error();
    EXPECT_EQ(radial->v.index(), 5u);
    auto pattern = from_tree<Fill>(R"({"Pattern":["<pattern id='p'/>","p",)" + kId + ",0.5]}");
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_EQ(std::get<SvgPattern>(pattern->v).opacity, 0.5f);
    run<Fill>({
        {R"({"None":1})", "invalid type: integer `1`, expected unit"},
        {"\"Pattern\"", "invalid type: unit variant, expected newtype variant"},
        {R"({"Linear":[]})", "invalid type: sequence, expected struct variant"},
        {"\"Linear\"", "invalid type: unit variant, expected struct variant"},
        {R"({"Linear":{"from":[0],"to":[1,1],"c0":[0,0,0,0],"c1":[0,0,0,0]}})",
         "invalid length 1, expected an array of length 2"},
        {R"({"Linear":{"from":[0,0,0],"to":[1,1],"c0":[0,0,0,0],"c1":[0,0,0,0]}})",
         "invalid length 3, expected fewer elements in array"},
        {R"({"Radial":{"c0":[0,0,0,0]}})", "missing field `c1`"},
        {R"({"Pattern":null})", "invalid type: null, expected struct SvgPattern"},
        {R"({"Pattern":["d","p"]})", "invalid length 2, expected struct SvgPattern with 4 elements"},
        {R"({"Pattern":{"definitions":"d","id":"p","transform":)" + kId + R"(,"x":1}})", "missing field `opacity`"},
        {"\"Hatch\"",
         "unknown variant `Hatch`, expected one of `Pattern`, `Gradient`, `None`, `Solid`, `Linear`, `Radial`"},
    });
}
