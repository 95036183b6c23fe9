// SVG text elements read as text trees, and text trees cut to character ranges.
#include <gtest/gtest.h>

#include "text/svg_type/css_style.h"
#include "text/svg_type/guides/text_reader.h"
#include "xml/xml.h"
#include "text/svg_type/support/type_text.h"

namespace tsr::svg_type {
namespace {

using svg_type_fixture::chars;
using svg_type_fixture::element;

struct Read {
    std::string content;
    TextNode root;
};

// Reads the first `text` element the way the guides pass does.
Read read(std::string_view svg) {
    const auto doc = xml::Document::parse(svg);
    EXPECT_TRUE(doc);
    const svg::StyleContext sheet = svg::StyleContext::from_document(*doc);
    for (const xml::Node n : doc->nodes())
        if (n.is_element() && n.local_name() == "text") {
            bool preserve = false;
            if (auto space = n.attribute(xml::kXmlNamespace, "space")) preserve = *space == "preserve";
            Read out;
            auto root = text_node_from_xml(n, sheet, out.content, preserve);
            EXPECT_TRUE(root);
            out.root = std::move(*root);
            if (out.content.ends_with(' ') && trim_trailing_space(out.root, preserve) == TrailingSpace::Trimmed)
                out.content.pop_back();
            return out;
        }
    ADD_FAILURE() << "no text element";
    return {};
}

TEST(TextReader, WhiteSpaceCollapsesUnlessPreserved) {
    const Read plain = read("<svg><text>  Hello   world </text></svg>");
    EXPECT_EQ(plain.content, "Hello world");
    EXPECT_EQ(plain.root, element("text", {}, {chars(11)}));

    const Read kept = read("<svg><text xml:space=\"preserve\">  Hello\n\tworld </text></svg>");
    EXPECT_EQ(kept.content, "  Hello  world ");
    EXPECT_EQ(kept.root, element("text", {{"xml:space", "preserve"}}, {chars(15)}));
}

TEST(TextReader, ConvertsTextContentElementsAndDropsOthers) {
    const Read r = read(R"svg(<svg><style>.b{font-weight:bold}</style><g fill="red"><text id="t" class="b" onclick="x()" x="1" style="font-size:12px">A<a href="https://example.com/">B</a><desc>gone</desc><tspan class="b" xlink:href="#p" xmlns:xlink="http://www.w3.org/1999/xlink">C</tspan></text></g></svg>)svg");
    EXPECT_EQ(r.content, "ABC");
    const TextNode expected = element("text", {{"x", "1"}, {"font-size", "12px"}, {"font-weight", "bold"}},
                                      {chars(1), element("tspan", {}, {chars(1)}),
                                       element("tspan", {{"font-weight", "bold"}, {"href", "#p"}}, {chars(1)})});
    EXPECT_EQ(r.root, expected);
}

TEST(TextReader, FlowParagraphsAreSeparatedByLineFeeds) {
    const auto doc = xml::Document::parse("<svg><flowRoot><flowPara>A</flowPara><flowPara>B</flowPara></flowRoot></svg>");
    ASSERT_TRUE(doc);
    std::string content;
    const auto root = text_node_from_xml(doc->root_element().first_element_child(), svg::StyleContext{}, content, false);
    ASSERT_TRUE(root);
    EXPECT_EQ(content, "A\nB");
    EXPECT_EQ(*root, element("text", {}, {element("tspan", {}, {chars(1)}), chars(1), element("tspan", {}, {chars(1)})}));
}

TEST(TextReader, TrailingSpaceIsTrimmedFromTheLastCharacters) {
    TextNode tree = element("text", {}, {chars(2), element("tspan", {}, {chars(3), chars(0)})});
    EXPECT_EQ(trim_trailing_space(tree, false), TrailingSpace::Trimmed);
    EXPECT_EQ(tree, element("text", {}, {chars(2), element("tspan", {}, {chars(2), chars(0)})}));

    TextNode kept = element("text", {}, {element("tspan", {{"xml:space", "preserve"}}, {chars(1)})});
    EXPECT_EQ(trim_trailing_space(kept, false), TrailingSpace::Kept);
    TextNode empty = element("text", {}, {chars(0)});
    EXPECT_EQ(trim_trailing_space(empty, false), TrailingSpace::NoCharacters);
}

TEST(TreeCut, KeepsTheElementsOverlappingTheRange) {
    const TextNode tree = element("text", {{"fill", "red"}},
                                  {chars(3), element("tspan", {{"x", "1"}}, {chars(4)}), element("tspan", {}, {chars(2)})});
    std::uint64_t position = 0;
    const TextNodeRange index = text_node_ranges(tree, position);
    struct Case {
        std::uint64_t first, end;
        TextNode expected;
    };
    const Case cases[] = {
        {0, 9, tree},
        {2, 5, element("text", {{"fill", "red"}}, {chars(1), element("tspan", {{"x", "1"}}, {chars(2)})})},
        {3, 7, element("text", {{"fill", "red"}}, {element("tspan", {{"x", "1"}}, {chars(4)})})},
        {8, 9, element("text", {{"fill", "red"}}, {element("tspan", {}, {chars(1)})})},
    };
    for (const Case& c : cases) {
        const auto cut = cut_tree_range(index, c.first, c.end);
        ASSERT_TRUE(cut) << c.first;
        EXPECT_EQ(*cut, c.expected) << c.first << ".." << c.end;
    }
    EXPECT_FALSE(cut_tree_range(index, 4, 4));
    EXPECT_FALSE(cut_tree_range(index, 5, 10));
}

}  // namespace
}  // namespace tsr::svg_type
