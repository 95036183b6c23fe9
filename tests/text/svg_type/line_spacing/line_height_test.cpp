// The line height in effect at a character of SVG type, and the CSS values it reads.
#include <gtest/gtest.h>

#include "text/svg_type/leading.h"

namespace tsr::svg_type {
namespace {

Leading auto_leading(float percent) { return Leading{std::variant<float, float>(std::in_place_index<0>, percent)}; }
Leading fixed_leading(float px) { return Leading{std::variant<float, float>(std::in_place_index<1>, px)}; }

TextNode chars(std::uint64_t n) { return TextNode{text_node::Characters{n}}; }
TextNode element(std::map<std::string, std::string, std::less<>> attributes, std::vector<TextNode> children) {
    return TextNode{text_node::Element{"tspan", std::move(attributes), std::move(children)}};
}

// "abcdefgh": characters 0-1 under the root's line height, 2-4 in a tspan, 5-7 in a tspan
// that says "inherit".
TypeRun flowed_text(std::string root_line_height) {
    TypeRun t;
    t.content = "abcdefgh";
    SvgText s;
    s.base_px = 20;
    s.flow = Flow{0, 0, 100, 100, 14};
    s.root = element({{"line-height", std::move(root_line_height)}},
                     {chars(2), element({{"line-height", "1.5"}}, {chars(3)}), element({{"line-height", "inherit"}}, {chars(3)})});
    t.svg_text = std::move(s);
    return t;
}

TEST(LineHeightAtTest, SpanThenTextThenTree) {
    TypeRun t = flowed_text("12px");
    EXPECT_EQ(line_height_at(t, 0), fixed_leading(12));
    EXPECT_EQ(line_height_at(t, 3), auto_leading(150));
    EXPECT_EQ(line_height_at(t, 6), fixed_leading(12)) << "inherit leaves the parent's value";
    EXPECT_EQ(line_height_at(t, 8), fixed_leading(14)) << "past the tree: the flow's leading";
    t.leading = 0.5f;
    EXPECT_EQ(line_height_at(t, 0), fixed_leading(12)) << "0.5 does not count";
    t.leading = 24;
    EXPECT_EQ(line_height_at(t, 0), fixed_leading(24));
    CharSpan s;
    s.start = 0;
    s.end = 4;
    s.leading = fixed_leading(18);
    t.spans = {s};
    EXPECT_EQ(line_height_at(t, 3), fixed_leading(18));
    EXPECT_EQ(line_height_at(t, 4), fixed_leading(24));

    // Unflowed: the tree is not read.
    TypeRun unflowed = flowed_text("12px");
    unflowed.svg_text->flow.reset();
    EXPECT_EQ(line_height_at(unflowed, 0), std::nullopt);
    unflowed.svg_text.reset();
    unflowed.leading = 24;
    EXPECT_EQ(line_height_at(unflowed, 0), std::nullopt) << "no SVG type";

    // No element above sets one.
    TypeRun bare = flowed_text("unset");
    EXPECT_EQ(line_height_at(bare, 0), fixed_leading(14));
}

TEST(LineHeightAtTest, CssValues) {
    const struct {
        const char* value;
        Leading want;
    } cases[] = {
        {"normal", auto_leading(120)},      {"initial", auto_leading(120)},      {"150%", auto_leading(150)},
        {"10%%", auto_leading(10)},         {"%", auto_leading(120)},            {"1.5em", auto_leading(150)},
        {"1.5emem", auto_leading(150)},     {"xem", auto_leading(1.2f * 100.0f)}, {"1.5", auto_leading(150)},
        {"12px", fixed_leading(12)},        {"1in", fixed_leading(96)},          {"word", fixed_leading(14)},
        {"Normal", fixed_leading(14)},
    };
    for (const auto& c : cases) EXPECT_EQ(line_height_leading(c.value, 20, 14), c.want) << c.value;
}

TEST(LineHeightAtTest, CssLengths) {
    EXPECT_EQ(css_length_px("1in", 16), 96.0f);
    EXPECT_EQ(css_length_px("2pc", 16), 32.0f);
    EXPECT_FLOAT_EQ(*css_length_px("10%", 16), 1.6f);
    EXPECT_EQ(css_length_px("1.5em", 16), 24.0f);
    EXPECT_EQ(css_length_px(" 12 ", 16), 12.0f);
    EXPECT_EQ(css_length_px("3Q", 16), 3 * 0.94488192f);
    EXPECT_EQ(css_length_px("12xy", 16), std::nullopt);
    EXPECT_EQ(css_length_px("px", 16), std::nullopt);
}

}  // namespace
}  // namespace tsr::svg_type
