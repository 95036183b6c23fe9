#include "text/svg_type/stored_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tsr {
namespace {

TextNode text_root(std::uint64_t count) {
    return TextNode{text_node::Element{"text", {}, {TextNode{text_node::Characters{count}}}}};
}

const std::string kRoot5 = R"({"Element":{"name":"text","attributes":{},"children":[{"Characters":{"count":5}}]}})";

TEST(FlowSourceJson, ManualKernOnlyWhenPresent) {
    FlowSource f{text_root(5), "Hello", {}};
    EXPECT_EQ(FlowSource::to_json(f), R"({"root":)" + kRoot5 + R"(,"content":"Hello"})");
    f.manual_kern = {{1, -10.0f}};
    EXPECT_EQ(FlowSource::to_json(f), R"({"root":)" + kRoot5 + R"(,"content":"Hello","manual_kern":{"1":-10.0}})");
    f.manual_kern = {{10, 1.5f}, {9, 2.0f}};
    EXPECT_EQ(FlowSource::to_json(f), R"({"root":)" + kRoot5 + R"(,"content":"Hello","manual_kern":{"9":2.0,"10":1.5}})");

    FlowSource attrs{TextNode{text_node::Element{"text", {{"y", "2"}, {"x", "1"}}, {}}}, "a\"b", {}};
    EXPECT_EQ(FlowSource::to_json(attrs),
              R"({"root":{"Element":{"name":"text","attributes":{"x":"1","y":"2"},"children":[]}},"content":"a\"b"})");
}

TEST(GuidesJson, NullsAndLeftOutKeys) {
    Guides g;
    g.content = "Hello";
    g.root = text_root(5);
    Position plain;
    plain.index = 2;
    plain.dx = 1.5f;
    plain.dy = -1;
    plain.line_start = true;
    Position full;
    full.index = 3;
    full.dx = std::nanf("");
    full.dy = 1e-7f;
    full.vertical = true;
    full.px = 12;
    full.tracking = 50;
    full.baseline_shift = 0;
    full.upright = false;
    full.authored_origin = std::array<float, 2>{4, 5.5f};
    full.source_linear = true;
    g.positions = {plain, full};
    EXPECT_EQ(Guides::to_json(g),
              R"({"version":1,"content":"Hello","root":)" + kRoot5 +
                  R"(,"positions":[{"index":2,"dx":1.5,"dy":-1.0,"vertical":false,"line_start":true,"px":null,)"
                  R"("tracking":null,"baseline_shift":null,"upright":null},)"
                  R"({"index":3,"dx":null,"dy":1e-7,"vertical":true,"line_start":false,"px":12.0,"tracking":50.0,)"
                  R"("baseline_shift":0.0,"upright":false,"authored_origin":[4.0,5.5],"source_linear":true}]})");
}

TEST(ScalesJson, EditsWithNullScales) {
    Scales s;
    s.length = 12;
    Scale e;
    e.start = 1;
    e.end = 4;
    e.vscale = 80;
    e.before = {{"letter-spacing", "1px"}, {"font-size", std::nullopt}};
    s.edits = {e};
    EXPECT_EQ(Scales::to_json(s),
              R"({"version":1,"length":12,"edits":[{"start":1,"end":4,"hscale":null,"vscale":80.0,"font_factor":1.0,)"
              R"("inline_factor":1.0,"before":{"font-size":null,"letter-spacing":"1px"}}]})");
    EXPECT_EQ(Scales::to_json(Scales{}), R"({"version":1,"length":0,"edits":[]})");
}

TEST(CharacterScaleJson, OnePieceWithNeutralFactors) {
    CharSpan piece;
    piece.start = 2;
    piece.end = 5;
    piece.hscale = 120;
    piece.px = 30;  // not part of the record
    EXPECT_EQ(svg_type::character_scale_json(piece),
              R"({"start":2,"end":5,"hscale":120.0,"vscale":null,"font_factor":1.0,"inline_factor":1.0,"before":{}})");
}

TEST(StoredAttributes, ReadBackOrNothing) {
    Scales s;
    s.length = 5;
    Scale e;
    e.start = 0;
    e.end = 2;
    e.hscale = 150;
    s.edits = {e};
    Guides g;
    g.content = "Hello";
    g.root = text_root(5);
    Position p;
    p.index = 1;
    p.dx = 2;
    g.positions = {p};
    const auto attr = [](const std::string& json) { return svg_type::escape_xml(json); };
    const std::string source = R"(<text><tspan data-tsr-character-scales=")" + attr(Scales::to_json(s)) +
                               R"(" data-tsr-glyph-guides=")" + attr(Guides::to_json(g)) + R"(">Hello</tspan></text>)";
    EXPECT_EQ(svg_type::read_character_scales(source), s.edits);
    EXPECT_EQ(svg_type::read_glyph_guides(source), g.positions);

    const struct {
        const char* name;
        std::string source;
    } empty_cases[] = {
        {"no attribute", "<text>Hi</text>"},
        {"not JSON", R"(<text data-tsr-character-scales="[1," data-tsr-glyph-guides="{}">Hi</text>)"},
        {"not XML", "<text data-tsr-character-scales="},
        {"wrong record", R"(<text data-tsr-character-scales="{&quot;version&quot;:1}">Hi</text>)"},
    };
    for (const auto& c : empty_cases) {
        EXPECT_TRUE(svg_type::read_character_scales(c.source).empty()) << c.name;
        EXPECT_TRUE(svg_type::read_glyph_guides(c.source).empty()) << c.name;
    }
}

TEST(EscapeXml, FiveCharacters) {
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {R"(a&b<c>"d'e)", "a&amp;b&lt;c&gt;&quot;d&apos;e"},
        {"&amp;", "&amp;amp;"},
        {"\xC3\xA9<", "\xC3\xA9&lt;"},
    };
    for (const auto& c : cases) EXPECT_EQ(svg_type::escape_xml(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tsr
