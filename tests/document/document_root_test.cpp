#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/document.h"
#include "document/records_schema.h"
#include "document/schema/schema.h"
#include "tree_cases.h"

using namespace tsr;

namespace {

const std::string kGrid = R"({"visible":false,"snap":true,"size":8,"subdivisions":1})";
const std::string kRequired =
    R"("name":"D","width":800,"height":600,"dpi":72,"layers":[],"guides":[],"grid":)" + kGrid;

std::string doc(const std::string& extra) { return "{" + kRequired + (extra.empty() ? "" : "," + extra) + "}"; }

// The array form with every position given, `name` through `grid` filled in.
std::string array_form(const std::string& cloud = "null", const std::string& name = "\"D\"") {
    return "[null,null,[],{},[],{},{},null,false," + name + ",null,800,600,72,[],[],[],[],{}," + kGrid +
           ",false,[],false,false,false,0,{\"duration\":2,\"fps\":30,\"tracks\":[]}," + cloud + ",null,[],[]]";
}

}  // namespace

TEST(DocumentRootFromText, RequiredKeysAloneGiveDefaults) {
    auto d = schema::from_text<Document>(doc(""));
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->name, "D");
    EXPECT_EQ(d->width, 800.0f);
    EXPECT_FALSE(d->quick_mask.has_value());
    EXPECT_FALSE(d->cloud.has_value());
    EXPECT_EQ(d->color, DocumentColor{});
    EXPECT_TRUE(d->artboards.empty());
    EXPECT_FALSE(d->transparent);
    EXPECT_EQ(d->bleed, 0.0f);
    EXPECT_EQ(d->motion.duration, 2.0f);
    EXPECT_EQ(d->motion.fps, 30.0f);
    EXPECT_TRUE(d->motion.looped);
    ASSERT_EQ(d->screen_export.rows.size(), 1u);
    EXPECT_EQ(d->screen_export.rows[0].id, 1u);
    EXPECT_TRUE(d->ruler.guides_visible);
    EXPECT_TRUE(d->ruler.guides_locked);

    auto empty_export = schema::from_text<Document>(doc(R"("screen_export":{})"));
    ASSERT_TRUE(empty_export) << empty_export.error();
    EXPECT_EQ(empty_export->screen_export, d->screen_export);

    auto arr = schema::from_text<Document>(array_form());
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_EQ(arr->name, "D");
    EXPECT_FALSE(arr->cloud.has_value());
}

TEST(DocumentRootFromText, ArtboardCountOrList) {
    for (auto [value, n] : std::vector<std::pair<std::string, std::size_t>>{{"3", 3}, {"0", 1}, {"1", 1}, {"[]", 0}}) {
        auto d = schema::from_text<Document>(doc("\"artboards\":" + value));
        ASSERT_TRUE(d) << value << ": " << d.error();
        EXPECT_EQ(d->artboards.size(), n) << value;
    }
}

TEST(DocumentRootFromText, Errors) {
    struct Case {
        std::string in, error;  // the error without its position
    };
    const std::string raw = "data did not match any variant of untagged enum Raw";
    const std::vector<Case> cases = {
        {"{}", "missing field `name`"},
        {R"({"width":1,"height":1,"dpi":1,"layers":[],"guides":[],"grid":)" + kGrid + "}", "missing field `name`"},
        {R"({"name":"D","name":"D"})", "duplicate field `name`"},
        {doc(R"("cloud":null,"cloud":{})"), "duplicate field `cloud`"},
        {R"({"Name":"D","width":1})", "missing field `name`"},
        {doc(R"("x":[1,)"), "expected value"},
        {doc(R"("width":"800")"), "duplicate field `width`"},
        {R"({"name":"D","width":"800"})", "invalid type: string \"800\", expected f32"},
        {R"({"name":"D","width":null})", "invalid type: null, expected f32"},
        {doc(R"("transparent":0)"), "invalid type: integer `0`, expected a boolean"},
        {doc(R"("color_tag":"lab")"), "unknown variant `lab`, expected `Gray` or `Lab`"},
        {doc(R"("color_tag":{"Lab":null})"), ""},
        {doc(R"("workspace":null)"), ""},
        {doc(R"("workspace":"Design")"),
         "unknown variant `Design`, expected one of `design`, `pixel`, `photo`, `motion`, `layout`"},
        {doc(R"("artboards":-1)"), raw},
        {doc(R"("artboards":2.5)"), raw},
        {doc(R"("artboards":"x")"), raw},
        {doc(R"("artboards":[{"name":"A","origin":{"x":0,"y":0},"size":{"x":0,"y":0}}])"), raw},
        {doc(R"("motion":{})"), "missing field `duration`"},
        {"[]", "invalid length 9, expected struct Document with 31 elements"},
        {R"([null,null,[],{},[],{},{},null,false,"D"])", "invalid length 11, expected struct Document with 31 elements"},
        {array_form("null", "null"), "invalid type: null, expected a string"},
        {array_form().insert(array_form().size() - 1, ",1"), "trailing characters"},
        {"\"doc\"", "invalid type: string \"doc\", expected struct Document"},
        {"null", "invalid type: null, expected struct Document"},
        {"7", "invalid type: integer `7`, expected struct Document"},
        {"", "EOF while parsing a value"},
    };
    for (const Case& c : cases) {
        auto d = schema::from_text<Document>(c.in);
        if (c.error.empty()) {
            EXPECT_TRUE(d) << c.in << " -> " << d.error();
            continue;
        }
        ASSERT_FALSE(d) << c.in;
        const std::string e = d.error();
        EXPECT_EQ(e.substr(0, e.rfind(" at line")), c.error) << c.in;
    }
}

TEST(DocumentRootFromTree, FormsAndErrors) {
    auto d = tree_cases::from_tree<Document>(doc(R"("version":3,"quick_mask":null,"cloud":null,"workspace":null)"));
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->width, 800.0f);
    EXPECT_FALSE(d->quick_mask.has_value());
    auto arr = tree_cases::from_tree<Document>(array_form());
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_EQ(arr->name, d->name);

    std::string surplus = array_form();
    surplus.insert(surplus.size() - 1, ",1");
    tree_cases::run<Document>({
        {R"({"width":1,"height":1,"dpi":1,"layers":[],"guides":[]})", "missing field `name`"},
        {R"({"name":"D","width":1,"height":1,"dpi":1,"layers":[],"grid":)" + kGrid + "}", "missing field `guides`"},
        {R"({"name":"D","width":"x","layers":5})", "invalid type: integer `5`, expected a sequence"},
        {doc(R"("saved_channels":null)"), "invalid type: null, expected a sequence"},
        {R"({"name":"D","width":null})", "invalid type: null, expected f32"},
        {doc(R"("import_notes":[1])"), "invalid type: integer `1`, expected a string"},
        {doc(R"("artboards":-1)"), "data did not match any variant of untagged enum Raw"},
        {"[null,null,[],{},[]]", "invalid length 9, expected struct Document with 31 elements"},
        {"[]", "invalid length 9, expected struct Document with 31 elements"},
        {surplus, "invalid length 32, expected fewer elements in array"},
        {"true", "invalid type: boolean `true`, expected struct Document"},
    });
    // Text reports the first bad member in text order, the tree the first in key order.
    auto text = schema::from_text<Document>(R"({"name":"D","width":"x","layers":5})");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().substr(0, text.error().rfind(" at line")), "invalid type: string \"x\", expected f32");
}
