#include "text/svg_type/stored_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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
    const std::string source = R"(<text data-tsr-character-scales=")" + attr(Scales::to_json(s)) +
                               R"("><tspan data-tsr-glyph-guides=")" + attr(Guides::to_json(g)) + R"(">Hello</tspan></text>)";
    EXPECT_EQ(svg_type::read_character_scales(source), s.edits);
    EXPECT_EQ(svg_type::stored_guide_positions(source), g.positions);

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
        EXPECT_TRUE(svg_type::stored_guide_positions(c.source).empty()) << c.name;
    }
}

Scale edit(std::uint64_t start, std::uint64_t end, std::optional<float> h, std::optional<float> v) {
    Scale e;
    e.start = start;
    e.end = end;
    e.hscale = h;
    e.vscale = v;
    return e;
}

std::string record_json(std::uint64_t length, std::vector<Scale> edits, std::uint8_t version = 1) {
    Scales s;
    s.version = version;
    s.length = length;
    s.edits = std::move(edits);
    return Scales::to_json(s);
}

TEST(ScalesRecord, ChecksBoundsAndEdits) {
    EXPECT_EQ(svg_type::read_scales_record(record_json(5, {edit(0, 2, 50, {}), edit(2, 5, {}, 80)}), 5)->edits.size(), 2u);
    const struct {
        const char* name;
        std::string json;
    } bad_bounds[] = {
        {"overlapping edits", record_json(5, {edit(0, 3, 50, {}), edit(2, 5, 60, {})})},
        {"no scale", record_json(5, {edit(0, 2, {}, {})})},
        {"zero font factor", [] {
             Scale e = edit(0, 2, 50, {});
             e.font_factor = 0;
             return record_json(5, {e});
         }()},
        {"unknown before key", [] {
             Scale e = edit(0, 2, 50, {});
             e.before = {{"fill", "red"}};
             return record_json(5, {e});
         }()},
        {"past the text", record_json(5, {edit(3, 6, 50, {})})},
        {"other length", record_json(4, {edit(0, 2, 50, {})})},
        {"other version", record_json(5, {edit(0, 2, 50, {})}, 2)},
        {"more edits than characters", record_json(1, {edit(0, 1, 50, {}), edit(1, 1, 50, {})})},
    };
    for (const auto& c : bad_bounds)
        EXPECT_EQ(svg_type::read_scales_record(c.json, 5).error(), "Invalid SVG character scale bounds") << c.name;
    EXPECT_TRUE(svg_type::read_scales_record("[1,", 5).error().starts_with("Invalid SVG character scales: "));
    // The array form of the record, white space after it.
    const auto array = svg_type::read_scales_record(R"([1,5,[[0,2,50,null,1,0.5,{"style":null}]]] )", 5);
    ASSERT_TRUE(array) << array.error();
    ASSERT_EQ(array->edits.size(), 1u);
    EXPECT_EQ(array->edits[0].inline_factor, 0.5f);

    // 4096 bytes per character plus 1024: one byte more is refused before it is read.
    const std::string json = record_json(2, {edit(0, 1, 50, {})});
    const std::string at_bound = std::string(4096 * 2 + 1024 - json.size(), ' ') + json;
    EXPECT_TRUE(svg_type::read_scales_record(at_bound, 2)) << svg_type::read_scales_record(at_bound, 2).error();
    EXPECT_EQ(svg_type::read_scales_record(" " + at_bound, 2).error(), "SVG character scale metadata exceeds source bounds");
    EXPECT_EQ(svg_type::scale_record_bound(1u << 20), 268435456u);
    EXPECT_EQ(svg_type::scale_record_bound(UINT64_MAX), 268435456u);
    EXPECT_EQ(svg_type::scale_record_bound(0), 1024u);
}

TEST(StoredAttributes, ScalesBelongToTheTextElementsCharacters) {
    const auto source = [](std::string_view text_attributes, std::string_view characters) {
        return "<svg><defs><text data-tsr-character-scales=\"x\">no</text></defs><text" + std::string(text_attributes) +
               ">" + std::string(characters) + "</text></svg>";
    };
    const std::string five = " data-tsr-character-scales=\"" + svg_type::escape_xml(record_json(5, {edit(1, 3, 50, {})})) + "\"";
    // Characters of every text node inside the text element, references resolved.
    EXPECT_EQ(svg_type::read_character_scales(source(five, "a<tspan>b&amp;</tspan>de")).size(), 1u);
    EXPECT_TRUE(svg_type::read_character_scales(source(five, "abcd")).empty());
    // Flowed text compares with its flow source's content instead.
    FlowSource flow{text_root(5), "Hello", {}};
    const std::string flowed = five + " data-tsr-flow-source=\"" + svg_type::escape_xml(FlowSource::to_json(flow)) + "\"";
    EXPECT_EQ(svg_type::read_character_scales(source(flowed, "ab")).size(), 1u);
    FlowSource longer{text_root(6), "Hello!", {}};
    const std::string mismatched =
        five + " data-tsr-flow-source=\"" + svg_type::escape_xml(FlowSource::to_json(longer)) + "\"";
    EXPECT_TRUE(svg_type::read_character_scales(source(mismatched, "Hello")).empty());
    // A record on another element is not the text's.
    EXPECT_TRUE(svg_type::read_character_scales("<svg><text><tspan" + five + ">Hello</tspan></text></svg>").empty());
    // A document type declaration is refused.
    EXPECT_TRUE(svg_type::read_character_scales("<!DOCTYPE svg><svg><text" + five + ">Hello</text></svg>").empty());
}

TEST(StoredAttributes, GuidesComeFromTheFirstCarrier) {
    Guides g;
    g.content = "Hi";
    g.root = text_root(2);
    Position p;
    p.index = 1;
    p.dy = 3;
    g.positions = {p};
    const std::string guides = " data-tsr-glyph-guides=\"" + svg_type::escape_xml(Guides::to_json(g)) + "\"";
    EXPECT_EQ(svg_type::stored_guide_positions("<svg><g" + guides + "/><text>Hi</text></svg>"), g.positions);
    // A first carrier that does not read hides later ones.
    EXPECT_TRUE(svg_type::stored_guide_positions("<svg><g data-tsr-glyph-guides=\"{\"/><text" + guides + ">Hi</text></svg>").empty());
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

namespace tsr {
namespace {

std::string guides_json(std::string_view content, std::string_view root, std::string_view positions,
                        int version = 1) {
    return "{\"version\":" + std::to_string(version) + ",\"content\":\"" + std::string(content) +
           "\",\"root\":" + std::string(root) + ",\"positions\":[" + std::string(positions) + "]}";
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string pos(int index, std::string_view extra = "") {
    return "{\"index\":" + std::to_string(index) + ",\"dx\":1,\"dy\":0,\"vertical\":false,\"line_start\":false" +
           std::string(extra) + "}";
}

std::string root_with(std::uint64_t count, std::string_view attributes = "{}") {
    return R"({"Element":{"name":"text","attributes":)" + std::string(attributes) +
           R"(,"children":[{"Characters":{"count":)" + std::to_string(count) + "}}]}}";
}

TEST(ReadGlyphGuides, OwnershipChecks) {
    const std::string kOwnership = "Invalid SVG glyph guide ownership";
    const std::string flow = FlowSource::to_json(FlowSource{text_root(9), "Ninechars", {}});
    struct Case {
        const char* what;
        std::string json;
        bool ok;
    };
    const Case cases[] = {
        {"plain record", guides_json("Hello", root_with(5), pos(0) + "," + pos(4)), true},
        {"null size and shift", guides_json("Hello", root_with(5), pos(1, ",\"px\":null,\"baseline_shift\":null")), true},
        {"tree counts 3 for 2 characters", guides_json("ab", root_with(3), pos(0)), false},
        {"repeated index", guides_json("Hello", root_with(5), pos(0) + "," + pos(2) + "," + pos(2)), false},
        {"index past the text", guides_json("Hello", root_with(5), pos(0) + "," + pos(2) + "," + pos(5)), false},
        {"zero size", guides_json("Hello", root_with(5), pos(1, ",\"px\":0")), false},
        {"negative size", guides_json("Hello", root_with(5), pos(1, ",\"px\":-2")), false},
        {"version 2", guides_json("Hello", root_with(5), pos(0), 2), false},
        {"flow source widens the limit",
         guides_json("Hello", root_with(5, R"({"data-tsr-flow-source":)" + json_string(flow) + "}"), pos(8)), true},
        {"unreadable flow source keeps the text's limit",
         guides_json("Hello", root_with(5, R"({"data-tsr-flow-source":"{"})"), pos(8)), false},
    };
    for (const Case& c : cases) {
        auto got = svg_type::read_glyph_guides(c.json);
        EXPECT_EQ(got.has_value(), c.ok) << c.what << ": " << (got ? "" : got.error());
        if (!c.ok && !got) {
            EXPECT_EQ(got.error(), kOwnership) << c.what;
        }
    }
}

TEST(ReadGlyphGuides, ReaderErrors) {
    const std::string good = guides_json("ab", root_with(2), pos(0));
    const std::pair<std::string, std::string> cases[] = {
        {"not json", "nope"},
        {"unknown key", good.substr(0, good.size() - 1) + ",\"extra\":1}"},
        {"repeated key", "{\"version\":1,\"version\":1" + good.substr(good.find(",\"content\""))},
        {"trailing characters", good + " x"},
        {"missing positions", "{\"version\":1,\"content\":\"ab\",\"root\":" + root_with(2) + "}"},
    };
    for (const auto& [what, json] : cases) {
        auto got = svg_type::read_glyph_guides(json);
        ASSERT_FALSE(got) << what;
        EXPECT_TRUE(got.error().starts_with("Invalid SVG glyph guides: ")) << what << ": " << got.error();
    }
    // The array form reads too.
    EXPECT_TRUE(svg_type::read_glyph_guides("[1,\"ab\"," + root_with(2) + ",[" + pos(1) + "]]"));
    EXPECT_EQ(svg_type::read_glyph_guides(std::string(268435457, ' ')).error(),
              "SVG glyph guide metadata exceeds source bounds");
}

TEST(BoundedCharCount, SumsAndStopsPastTheNodeLimit) {
    TextNode root{text_node::Element{"text", {}, {}}};
    auto& children = std::get<text_node::Element>(root.v).children;
    children.push_back(TextNode{text_node::Characters{3}});
    children.push_back(TextNode{text_node::Element{"tspan", {}, {TextNode{text_node::Characters{4}}}}});
    EXPECT_EQ(TextNode::bounded_char_count(root), 7u);

    children.assign(400000, TextNode{text_node::Characters{0}});
    EXPECT_EQ(TextNode::bounded_char_count(root), std::nullopt);  // 400,001 nodes with the root
    children.pop_back();
    EXPECT_EQ(TextNode::bounded_char_count(root), 0u);

    children.assign({TextNode{text_node::Characters{UINT64_MAX}}, TextNode{text_node::Characters{1}}});
    EXPECT_EQ(TextNode::bounded_char_count(root), std::nullopt);
}

}  // namespace
}  // namespace tsr
