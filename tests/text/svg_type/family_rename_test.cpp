// Font families renamed through a map anywhere in an SVG type tree and its flow sources.
#include <gtest/gtest.h>

#include "text/svg_type/family_list.h"
#include "text/svg_type_records.h"

namespace tsr::svg_type {
namespace {

TextNode chars(std::uint64_t n) { return TextNode{text_node::Characters{n}}; }
TextNode element(std::map<std::string, std::string, std::less<>> attributes, std::vector<TextNode> children) {
    return TextNode{text_node::Element{"tspan", std::move(attributes), std::move(children)}};
}
const std::map<std::string, std::string, std::less<>>& attrs(const TextNode& n) {
    return std::get<text_node::Element>(n.v).attributes;
}

TEST(SvgTypeFamilyRename, ListsAreRenamedQuotedAndJoined) {
    const FamilyRenames map{{"A", "Alpha"}, {"B", std::nullopt}};
    EXPECT_EQ(rename_family_list(map, R"('A', "B", sans-serif)"), "'Alpha', 'B', sans-serif");
    EXPECT_EQ(rename_family_list(map, "It's"), "It's");  // not a family list: unchanged
    EXPECT_EQ(rename_family_list(map, "C"), "'C'");
    EXPECT_EQ(css_quote(R"(a'b\c)"), R"('a\'b\\c')");
}

TEST(SvgTypeFamilyRename, FamiliesBecomeExplicitDownTheTree) {
    const FamilyRenames map{{"A", "Alpha"}};
    TextNode root{text_node::Element{"text",
                                     {{"font-family", R"('A', "B")"}},
                                     {element({}, {chars(2)}), element({{"font-family", "inherit"}}, {chars(3)}),
                                      element({{"font-family", "monospace"}}, {chars(1)})}}};
    std::uint64_t counter = 0;
    ASSERT_TRUE(rename_font_families(root, std::nullopt, counter, map));
    EXPECT_EQ(counter, 6u);
    const auto& kids = std::get<text_node::Element>(root.v).children;
    EXPECT_EQ(attrs(root).at("font-family"), "'Alpha', 'B'");
    EXPECT_EQ(attrs(kids[0]).at("font-family"), "'Alpha', 'B'");
    EXPECT_EQ(attrs(kids[1]).at("font-family"), "'Alpha', 'B'");
    EXPECT_EQ(attrs(kids[2]).at("font-family"), "monospace");

    TextNode plain{text_node::Element{"text", {{"x", "1"}}, {chars(2)}}};
    const TextNode before = plain;
    counter = 0;
    ASSERT_TRUE(rename_font_families(plain, std::nullopt, counter, map));
    EXPECT_EQ(plain, before);
}

TEST(SvgTypeFamilyRename, FlowSourcesAreRewrittenOrReported) {
    const FamilyRenames map{{"A", "Alpha"}};
    FlowSource source;
    source.root = TextNode{text_node::Element{"text", {{"font-family", "A"}}, {chars(2)}}};
    source.content = "ab";
    TextNode root{text_node::Element{"text", {{"data-tsr-flow-source", FlowSource::to_json(source)}}, {chars(2)}}};
    ASSERT_TRUE(rename_flow_source_fonts(root, map));
    FlowSource renamed = source;
    std::get<text_node::Element>(renamed.root.v).attributes["font-family"] = "'Alpha'";
    EXPECT_EQ(attrs(root).at("data-tsr-flow-source"), FlowSource::to_json(renamed));

    TextNode broken{text_node::Element{"text", {}, {element({{"data-tsr-flow-source", "not json"}}, {})}}};
    const auto r = rename_flow_source_fonts(broken, map);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
}

}  // namespace
}  // namespace tsr::svg_type
