// Id references in stored text trees following prefixed ids, also inside flow sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/svg_type/portable/id_prefix.h"
#include "text/svg_type/stored_records.h"
#include "text/svg_type_records.h"

namespace tsr::svg_type {
namespace {

using Attributes = std::map<std::string, std::string, std::less<>>;

TextNode element(Attributes attributes, std::vector<TextNode> children = {}) {
    return TextNode{text_node::Element{"tspan", std::move(attributes), std::move(children)}};
}
const Attributes& attributes_of(const TextNode& node) { return std::get<text_node::Element>(node.v).attributes; }

const std::vector<std::string> kIds = {"p1", "g1"};

TEST(PrefixIdReferences, RewritesWholeReferencesAndUrls) {
    struct Case {
        const char* value;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"#p1", "#t3-p1"},
        {"url(#g1) none", "url(#t3-g1) none"},
        {"url(#p1) url(#g1) url(#p1)", "url(#t3-p1) url(#t3-g1) url(#t3-p1)"},
        {"#g1x", "#g1x"},
        {"see #p1 here", "see #p1 here"},
        {"url(#p1x)", "url(#p1x)"},
        {"#P1", "#P1"},
    };
    for (const Case& c : cases) EXPECT_EQ(prefix_id_value(c.value, kIds, "t3-"), c.expected) << c.value;

    TextNode tree = element({{"href", "#p1"}, {"fill", "url(#g1) none"}},
                            {TextNode{text_node::Characters{2}}, element({{"stroke", "url(#p1)"}, {"id", "p1"}})});
    ASSERT_TRUE(prefix_id_references(tree, kIds, "t3-"));
    EXPECT_EQ(attributes_of(tree), (Attributes{{"href", "#t3-p1"}, {"fill", "url(#t3-g1) none"}}));
    const auto& child = std::get<text_node::Element>(tree.v).children[1];
    // Only references change; defining ids are the markup writer's business.
    EXPECT_EQ(attributes_of(child), (Attributes{{"stroke", "url(#t3-p1)"}, {"id", "p1"}}));
}

TEST(PrefixIdReferences, FlowSourcesAreRewrittenInsideTheirJson) {
    FlowSource flow;
    flow.content = "ab";
    flow.root = element({{"fill", "url(#g1)"}}, {TextNode{text_node::Characters{2}}});
    const std::string stored = " " + FlowSource::to_json(flow) + " ";
    TextNode tree = element({{"data-tsr-flow-source", stored}}, {element({{"data-tsr-flow-source", stored}})});
    ASSERT_TRUE(prefix_id_references(tree, kIds, "t3-"));
    for (const TextNode* node : {&tree, &std::get<text_node::Element>(tree.v).children[0]}) {
        const auto read = FlowSource::deserialize_json(attributes_of(*node).at("data-tsr-flow-source"));
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(attributes_of(read->root).at("fill"), "url(#t3-g1)");
        EXPECT_EQ(read->content, "ab");
    }

    // Without ids, flow sources are still read and written back in the writer's form.
    TextNode plain = element({{"data-tsr-flow-source", stored}, {"href", "#p1"}});
    ASSERT_TRUE(prefix_id_references(plain, {}, "t3-"));
    EXPECT_EQ(attributes_of(plain).at("data-tsr-flow-source"), FlowSource::to_json(flow));
    EXPECT_EQ(attributes_of(plain).at("href"), "#p1");
}

TEST(PrefixIdReferences, UnreadableFlowSourceFailsWithTheReadersMessage) {
    const std::string bad = "{\"root\": 1";
    TextNode tree = element({{"href", "#p1"}},
                            {element({{"data-tsr-flow-source", bad}}), element({{"fill", "url(#g1)"}})});
    const auto result = prefix_id_references(tree, kIds, "t3-");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), FlowSource::deserialize_json(bad).error());
    // What was rewritten before the failure stays; the walk stopped before the last child.
    EXPECT_EQ(attributes_of(tree).at("href"), "#t3-p1");
    EXPECT_EQ(attributes_of(std::get<text_node::Element>(tree.v).children[1]).at("fill"), "url(#g1)");
}

}  // namespace
}  // namespace tsr::svg_type
