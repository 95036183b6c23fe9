#include "text/svg_type/node_ranges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text/svg_type_records.h"
#include "xml/xml.h"

namespace tsr::svg_type {
namespace {

using Span = std::pair<std::uint64_t, std::uint64_t>;

Span span_of(const TextNodeRange& r) { return {r.start, r.end}; }
TextNode chars(std::uint64_t n) { return TextNode{text_node::Characters{n}}; }
TextNode element(std::string name, std::vector<TextNode> children) {
    return TextNode{text_node::Element{std::move(name), {}, std::move(children)}};
}

TEST(TextNodeRanges, CoverTheTreeInOrder) {
    const TextNode tree = element("text", {chars(3), element("tspan", {chars(2)}), chars(1)});
    std::uint64_t position = 0;
    const TextNodeRange r = text_node_ranges(tree, position);
    EXPECT_EQ(position, 6u);
    EXPECT_EQ(r.node, &tree);
    EXPECT_EQ(span_of(r), Span(0, 6));
    ASSERT_EQ(r.children.size(), 3u);
    EXPECT_EQ(span_of(r.children[0]), Span(0, 3));
    EXPECT_EQ(span_of(r.children[1]), Span(3, 5));
    EXPECT_EQ(span_of(r.children[1].children.at(0)), Span(3, 5));
    EXPECT_EQ(span_of(r.children[2]), Span(5, 6));

    // A running offset carries on; an empty element is an empty range where it stands.
    position = 10;
    const TextNode empty = element("tspan", {});
    const TextNodeRange e = text_node_ranges(empty, position);
    EXPECT_EQ(span_of(e), Span(10, 10));
}

TEST(InheritedAttribute, WalksUpPastUnsetAndInherit) {
    const std::string svg =
        R"(<text direction="rtl"><tspan id="a" direction="inherit"><tspan id="b" direction="unset"/></tspan>)"
        R"(<tspan id="c" direction="ltr"/></text>)";
    const std::string bare = R"(<text><tspan id="d" direction="inherit"/></text>)";
    auto doc = xml::Document::parse(svg);
    auto bare_doc = xml::Document::parse(bare);
    ASSERT_TRUE(doc && bare_doc);
    auto by_id = [](const xml::Document& d, std::string_view id) {
        for (xml::Node n : d.nodes())
            if (n.is_element() && n.attribute("id") == id) return n;
        return xml::Node();
    };
    EXPECT_EQ(inherited_attribute(by_id(*doc, "a"), "direction", "ltr"), "rtl");
    EXPECT_EQ(inherited_attribute(by_id(*doc, "b"), "direction", "ltr"), "rtl");
    EXPECT_EQ(inherited_attribute(by_id(*doc, "c"), "direction", "x"), "ltr");
    EXPECT_EQ(inherited_attribute(by_id(*bare_doc, "d"), "direction", "ltr"), "ltr");
}

TEST(PositioningChecks, FlagBadData) {
    using R = std::pair<std::uint64_t, std::uint64_t>;
    struct RangeCase {
        std::vector<R> ranges;
        bool bad;
    };
    const std::vector<RangeCase> ranges = {
        {{}, false}, {{{5, 1}}, false}, {{{0, 3}, {3, 5}}, false}, {{{0, 3}, {2, 5}}, true}, {{{0, 3}, {4, 5}, {4, 6}}, true},
    };
    for (const RangeCase& c : ranges) EXPECT_EQ(ranges_overlap(c.ranges), c.bad);

    auto positions = [](std::vector<std::uint64_t> indexes) {
        std::vector<Position> out;
        for (auto i : indexes) out.push_back(Position{.index = i});
        return out;
    };
    EXPECT_FALSE(indexes_not_increasing<Position>(positions({})));
    EXPECT_FALSE(indexes_not_increasing<Position>(positions({1, 2, 7})));
    EXPECT_TRUE(indexes_not_increasing<Position>(positions({1, 2, 2})));
    EXPECT_TRUE(indexes_not_increasing<Position>(positions({3, 1})));

    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> fine{0, -1.5f, 3e38f};
    EXPECT_FALSE(has_non_finite(fine, fine));
    EXPECT_TRUE(has_non_finite(std::vector<float>{nan}, fine));
    EXPECT_TRUE(has_non_finite(fine, std::vector<float>{1, -inf}));
}

TEST(JoinIntegers, DecimalsSeparatedByBlanks) {
    EXPECT_EQ(join_integers(std::vector<std::int32_t>{}), "");
    EXPECT_EQ(join_integers(std::vector<std::int32_t>{7}), "7");
    EXPECT_EQ(join_integers(std::vector<std::int32_t>{1, -2, 2147483647}), "1 -2 2147483647");
}

TEST(MemoKeys, EqualKeysHashEqualAndFieldsStaySeparate) {
    const MemoKeyHash h;
    EXPECT_EQ(h(SvgTypeLayoutKey{"<text/>", "ab", 3}), h(SvgTypeLayoutKey{"<text/>", "ab", 3}));
    // The separator keeps the boundary between the texts.
    EXPECT_NE(h(SvgTypeLayoutKey{"ab", "c", 1}), h(SvgTypeLayoutKey{"a", "bc", 1}));
    EXPECT_NE(h(SvgTypeLayoutKey{"a", "b", 1}), h(SvgTypeLayoutKey{"a", "b", 2}));
    EXPECT_NE(h(PaintStrippedKey{"a", 1}), h(PaintStrippedKey{"a", 2}));
}

}  // namespace
}  // namespace tsr::svg_type
