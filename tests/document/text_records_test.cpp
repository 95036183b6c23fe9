#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "document/records_text.h"
#include "document/schema/schema.h"
#include "json/content.h"
#include "json/text_reader.h"
#include "json/value.h"
#include "tree_cases.h"
#include "support/scoped_env.h"

using namespace tsr;

namespace {

// The three readers of stored documents, with the text reader's position cut off.
enum class Src { Text, Tree, Content };
const Src kAll[] = {Src::Text, Src::Tree, Src::Content};
const char* src_name(Src s) { return s == Src::Text ? "text" : s == Src::Tree ? "tree" : "content"; }

template <class T>
std::expected<T, std::string> read(Src src, const std::string& in) {
    switch (src) {
        case Src::Text: {
            auto r = schema::from_text<T>(in);
            if (r) return r;
            const std::size_t at = r.error().find(" at line ");
            return std::unexpected(r.error().substr(0, at));
        }
        case Src::Tree: return tree_cases::from_tree<T>(in);
        case Src::Content: {
            auto c = json::parse_content(in);
            if (!c) return std::unexpected("unparsed: " + in);
            return schema::from_content<T>(*c);
        }
    }
    return std::unexpected(std::string("no source"));
}

// One input, the error each source gives (empty: the read succeeds).
struct Case {
    std::string in;
    std::string error;
    std::optional<std::string> tree_error = std::nullopt;  // where the value tree differs ("": reads)
    std::optional<std::string> text_error = std::nullopt;  // where the JSON text reader differs
};

template <class T>
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        for (Src s : kAll) {
            std::string want = c.error;
            if (s == Src::Tree && c.tree_error) want = *c.tree_error;
            if (s == Src::Text && c.text_error) want = *c.text_error;
            auto got = read<T>(s, c.in);
            if (want.empty()) {
                EXPECT_TRUE(got.has_value()) << src_name(s) << ": " << c.in << " -> " << got.error();
            } else {
                ASSERT_FALSE(got.has_value()) << src_name(s) << ": " << c.in;
                EXPECT_EQ(got.error(), want) << src_name(s) << ": " << c.in;
            }
        }
}

// The same record from every source.
template <class T>
T read_all(const std::string& in) {
    std::optional<T> first;
    for (Src s : kAll) {
        auto got = read<T>(s, in);
        EXPECT_TRUE(got.has_value()) << src_name(s) << ": " << in << " -> " << got.error();
        if (!got) return T{};
        if (first)
            EXPECT_TRUE(*got == *first) << src_name(s) << ": " << in;
        else
            first = std::move(*got);
    }
    return *first;
}

const std::string kMinimal = R"("origin":{"x":10,"y":20},"content":"","px":12,"tracking":0)";

std::array<std::uint8_t, 4> tag(const char (&s)[5]) {
    return {static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1]), static_cast<std::uint8_t>(s[2]),
            static_cast<std::uint8_t>(s[3])};
}


TypeRun full_run() {
    TypeRun run;
    run.origin = {10, 20};
    run.transform = AffineTransform{1, 0.5f, 0, 1, 3, 4};
    SvgText svg;
    text_node::Element root{"text", {{"x", "1"}, {"font-size", "12"}}, {}};
    root.children.push_back(TextNode{text_node::Characters{5}});
    root.children.push_back(TextNode{text_node::Element{"tspan", {}, {TextNode{text_node::Characters{0}}}}});
    svg.root = TextNode{root};
    svg.definitions = "<linearGradient id='g'/>";
    svg.base_font = "Inter";
    svg.base_px = 14;
    svg.viewport = {640, 480};
    svg.base_fill = HeldFill(Fill{Rgba{1, 2, 3, 255}});
    svg.flow = Flow{1, 2, 300, 200, 1.25f};
    run.svg_text = svg;
    run.content = "Hello\nworld";
    run.px = 0.1f;
    run.tracking = 2;
    run.leading = 18;
    run.wrap_width = 250;
    run.align = TextAlign{text_align::Justify{LastLineAlign::Center}};
    run.vertical = true;
    run.inlines = {InlineSymbol{3, 17, 1.5f, 0}};
    ParagraphStyle p;
    p.publishing_style = "ParagraphStyle/Body";
    p.start = 6;
    p.hyphenate = true;
    HyphenSettings h;
    h.language = "de-DE";
    h.zone = 12;
    p.hyphen = h;
    p.runt = RuntRule{2, 8};
    p.keep_together = KeepTogether{keep_together::Edges{2, 3}};
    run.paragraphs = {p, ParagraphStyle{}};
    CharSpan s;
    s.font_variations = AxisSettings{{tag("wght"), 700}};
    s.font = "Inter Bold";
    s.px = 20;
    s.fill = HeldFill(Fill{SvgPattern{std::string("<pattern id='p'/>"), "p", {1, 0, 0, 1, 0, 0}, 1}});
    s.start = 0;
    s.end = 5;
    s.features = {{tag("liga"), 0}};
    s.kerning = KerningMode::Optical;
    s.leading = Leading{std::variant<float, float>(std::in_place_index<1>, 14.0f)};
    s.hscale = 90;
    run.spans = {s, CharSpan{}};
    run.features = {{tag("ss01"), 1}};
    run.manual_kern = {{3, -20}, {12, 15.5f}};
    run.font = "Inter";
    run.font_variations = {{tag("wdth"), 100}, {tag("wght"), 650}};
    run.tnum = true;
    run.on_path = TextOnPath{42, 0, 0.5f, true, 2, TextOnPathAlign::Top, 1};
    TextFrame frame;
    frame.size = {100, 50};
    frame.max_lines = 4;
    frame.contour = std::vector<std::vector<Pt>>{{{0, 0}, {1, 0}, {1, 1}}};
    run.frame = frame;
    run.thread = TextThread{7, std::nullopt, 9};
    return run;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Text object

TEST(TypeRunRecord, PlainTextWritesElevenKeys) {
    TypeRun run;
    run.origin = {10, 20};
    run.px = 12;
    EXPECT_EQ(schema::to_text(run),
              R"({"origin":{"x":10.0,"y":20.0},"content":"","px":12.0,"tracking":0.0,"leading":0.0,)"
              R"("align":"Start","font":"","kern":true,"liga":true,"tnum":false,"smcp":false})");
    const json::Value v = schema::to_value(Geom{geom::Text{run}});
    EXPECT_EQ(v.to_text(),
              R"({"Text":{"align":"Start","content":"","font":"","kern":true,"leading":0.0,"liga":true,)"
              R"("origin":{"x":10.0,"y":20.0},"px":12.0,"smcp":false,"tnum":false,"tracking":0.0}})");

    run.vertical = true;
    run.frame = TextFrame{};
    const std::string text = schema::to_text(run);
    EXPECT_NE(text.find(R"("align":"Start","vertical":true,"font")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("frame":{)"), std::string::npos);
    EXPECT_EQ(text.find("thread"), std::string::npos);
}

TEST(TypeRunRecord, ReadsWithDefaults) {
    const TypeRun run = read_all<TypeRun>("{" + kMinimal + "}");
    EXPECT_EQ(run.origin, (Pt{10, 20}));
    EXPECT_EQ(run.leading, 0);
    EXPECT_FALSE(run.wrap_width || run.transform || run.svg_text || run.on_path || run.frame || run.thread);
    EXPECT_EQ(run.align, TextAlign{});
    EXPECT_TRUE(run.kern && run.liga && !run.tnum && !run.smcp && !run.vertical);
    EXPECT_TRUE(run.inlines.empty() && run.paragraphs.empty() && run.spans.empty() && run.features.empty() &&
                run.manual_kern.empty() && run.font_variations.empty() && run.font.empty());

    // A positional record: origin, no transform, no SVG form, content, px, tracking.
    const TypeRun hi = read_all<TypeRun>(R"([{"x":0,"y":0},null,null,"Hi",12,0])");
    EXPECT_EQ(hi.content, "Hi");
    EXPECT_EQ(hi.px, 12);
    EXPECT_TRUE(hi.kern);
}

TEST(TypeRunRecord, ReadErrors) {
    const std::string len24 = ", expected struct TypeRun with 24 elements";
    std::string twenty_five = R"([{"x":0,"y":0},null,null,"Hi",12,0,0,null,"Start",false,[],[],[],[],{},"",[],true,true,false,false,null,null,null,0])";
    check<TypeRun>({
        {R"({"origin":{"x":10,"y":20},"content":"","tracking":0})", "missing field `px`"},
        {R"({"content":"","tracking":0})", "missing field `origin`"},
        {R"({"origin":{"x":0,"y":0},"Content":"","px":12,"tracking":0})", "missing field `content`"},
        {"{" + kMinimal + R"(,"Align":"End","fontvariations":[1],"x":1,"x":2})", ""},
        {"{" + kMinimal + R"(,"px":"12"})", "duplicate field `px`", "invalid type: string \"12\", expected f32"},
        {R"({"origin":{"x":0,"y":0},"content":"","px":"12","tracking":0})", "invalid type: string \"12\", expected f32"},
        {R"({"origin":{"x":0,"y":0},"content":"","px":null,"tracking":0})", "invalid type: null, expected f32"},
        {"{" + kMinimal + R"(,"transform":null,"wrap_width":null})", ""},
        {"{" + kMinimal + R"(,"transform":[1,0,0,1,0]})", "invalid length 5, expected an array of length 6"},
        {"{" + kMinimal + R"(,"kern":1})", "invalid type: integer `1`, expected a boolean"},
        {"[]", "invalid length 0" + len24},
        {R"([{"x":0,"y":0}])", "invalid length 3" + len24},
        {R"([{"x":0,"y":0},null,null,"Hi"])", "invalid length 4" + len24},
        {"7", "invalid type: integer `7`, expected struct TypeRun"},
        {"{" + kMinimal + R"(,"features":[["liga",0]]})", "invalid type: string \"liga\", expected an array of length 4"},
        {"{" + kMinimal + R"(,"features":[[[108,105,103]]]})", "invalid length 3, expected an array of length 4"},
        {"{" + kMinimal + R"(,"features":[[[108,105,103,97]]]})", "invalid length 1, expected a tuple of size 2"},
        {"{" + kMinimal + R"(,"features":[[[108,105,103,256],0]]})", "invalid value: integer `256`, expected u8"},
        {"{" + kMinimal + R"(,"features":[[[108,105,103,97],-1]]})", "invalid value: integer `-1`, expected u32"},
        {"{" + kMinimal + R"(,"features":[[[108,105,103,97],4294967295]]})", ""},
        {"{" + kMinimal + R"(,"font_variations":[[[119,103,104,116],1],[[119,103,104,116],2]]})",
         "Font axis tags must be unique"},
        {"{" + kMinimal + R"(,"font_variations":[[[119,103,104,9],1]]})",
         "Font axes need at most 64 printable tags with finite coordinates"},
        {"{" + kMinimal + R"(,"font_variations":{}})",
         "invalid type: map, expected at most 64 unique, finite OpenType axis coordinates"},
    });
    // The text reader refuses a 25th element as trailing characters, the others by length.
    EXPECT_FALSE(read<TypeRun>(Src::Text, twenty_five));
    EXPECT_FALSE(read<TypeRun>(Src::Content, twenty_five));
}

TEST(TypeRunRecord, ListsAndMaps) {
    const TypeRun run = read_all<TypeRun>(
        "{" + kMinimal +
        R"(,"features":[[[108,105,103,97],0]],"manual_kern":{"12":1,"3":-20,"12":15.5},)"
        R"("font_variations":[[[119,103,104,116],700],[[119,100,116,104],100]]})");
    ASSERT_EQ(run.features.size(), 1u);
    EXPECT_EQ(run.features[0], (FeatureSetting{tag("liga"), 0}));
    EXPECT_TRUE(run.liga);
    EXPECT_EQ(run.manual_kern, (std::map<std::uint64_t, float>{{3, -20.0f}, {12, 15.5f}}));
    ASSERT_EQ(run.font_variations.size(), 2u);
    EXPECT_EQ(run.font_variations[0].tag, tag("wdth"));
    EXPECT_EQ(run.font_variations[1].tag, tag("wght"));
    const std::string text = schema::to_text(run);
    EXPECT_NE(text.find(R"("features":[[[108,105,103,97],0]],"manual_kern":{"3":-20.0,"12":15.5},"font":"",)"
                        R"("font_variations":[[[119,100,116,104],100.0],[[119,103,104,116],700.0]],"kern")"),
              std::string::npos)
        << text;

    std::string many = "[";
    for (int i = 0; i < 65; ++i) many += std::string(i ? "," : "") + "[[65,65," + std::to_string(65 + i / 26) + "," +
                                         std::to_string(65 + i % 26) + "],1]";
    many += "]";
    check<TypeRun>({{"{" + kMinimal + R"(,"font_variations":)" + many + "}", "Font axes exceed 64 coordinates"}});
}

TEST(TypeRunRecord, RoundTripsThroughEverySink) {
    const TypeRun run = full_run();
    const std::string text = schema::to_text(run);
    for (Src s : kAll) {
        const std::string in = s == Src::Tree ? schema::to_value(run).to_text() : text;
        auto back = read<TypeRun>(s, in);
        ASSERT_TRUE(back) << src_name(s) << ": " << back.error();
        EXPECT_TRUE(*back == run) << src_name(s);
    }
    auto measured = schema::count_project_size(run);
    ASSERT_TRUE(measured);
    EXPECT_EQ(*measured, text.size());
    std::string buffer(text.size(), '\0');
    ASSERT_TRUE(schema::write_sized(run, buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, text);
    auto idml = schema::count_idml_size(run);
    ASSERT_TRUE(idml);
    EXPECT_EQ(*idml, text.size());
    // A float text object widens exactly into the value tree.
    EXPECT_NE(schema::to_value(run).to_text().find("\"px\":0.10000000149011612"), std::string::npos);
    EXPECT_NE(text.find("\"px\":0.1,"), std::string::npos);
}

TEST(TypeRunRecord, NonFiniteWrapWidthReadsBackAbsent) {
    TypeRun run;
    run.wrap_width = std::numeric_limits<float>::infinity();
    const std::string text = schema::to_text(run);
    EXPECT_NE(text.find("\"wrap_width\":null"), std::string::npos);
    auto back = schema::from_text<TypeRun>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_FALSE(back->wrap_width);
}

// ---------------------------------------------------------------------------------------
// Frames, threads, paths

TEST(TextFrameRecord, DefaultsAndForms) {
    for (const char* in : {"{}", "[]"}) {
        const TextFrame f = read_all<TextFrame>(in);
        EXPECT_EQ(f, TextFrame{});
        EXPECT_EQ(f.size, (Pt{240, 160}));
        EXPECT_EQ(f.overflow, TextOverflow::Clip);
        EXPECT_EQ(f.terminal_overflow, TextOverflow::Clip);
    }
    EXPECT_EQ(read_all<TextFrame>(R"([{"x":100,"y":50}])").size, (Pt{100, 50}));
    EXPECT_EQ(read_all<TextFrame>(R"({"columns":3,"columns":4})"), TextFrame{});
    EXPECT_EQ(read_all<TextFrame>(R"({"inset":[1,2,3,4]})").inset, (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(read_all<TextFrame>(R"({"overflow":{"Flow":null}})").overflow, TextOverflow::Flow);
    EXPECT_EQ(schema::to_text(TextFrame{}),
              R"({"size":{"x":240.0,"y":160.0},"inset":[0.0,0.0,0.0,0.0],"valign":"Top","auto_height":false,)"
              R"("overflow":"Clip","max_lines":null,"terminal_overflow":"Clip","contour":null})");
    check<TextFrame>({
        {R"({"size":{"x":1,"y":1},"size":{"x":1,"y":1}})", "duplicate field `size`", ""},
        {R"({"inset":[1,2,3]})", "invalid length 3, expected an array of length 4"},
        {R"({"max_lines":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"max_lines":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"max_lines":null,"contour":null})", ""},
        {R"({"overflow":"flow"})", "unknown variant `flow`, expected one of `Visible`, `Clip`, `Ellipsis`, `Flow`"},
        {"[1,2,3,4,5,6,7,8,9]", "invalid type: integer `1`, expected struct Pt"},
    });
}

TEST(TextThreadRecord, Forms) {
    const TextThread t = read_all<TextThread>(R"({"story":7})");
    EXPECT_EQ(t, (TextThread{7, std::nullopt, std::nullopt}));
    EXPECT_EQ(read_all<TextThread>("[7,1,null]"), (TextThread{7, 1, std::nullopt}));
    EXPECT_EQ(schema::to_text(TextThread{7, std::nullopt, 9}), R"({"story":7,"prev":null,"next":9})");
    check<TextThread>({
        {R"({"prev":1,"next":2})", "missing field `story`"},
        {"[7,null]", "invalid length 2, expected struct TextThread with 3 elements"},
        {R"({"story":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"story":1.5})", "invalid type: floating point `1.5`, expected u64"},
    });
    EXPECT_FALSE(read<TextThread>(Src::Text, "[7,null,null,0]"));
    EXPECT_EQ(read<TextThread>(Src::Tree, "[7,null,null,0]").error(), "invalid length 4, expected fewer elements in array");
    EXPECT_FALSE(read<TextThread>(Src::Content, "[7,null,null,0]"));
}

TEST(TextOnPathRecord, Forms) {
    for (const char* in : {"{}", "[]"}) EXPECT_EQ(read_all<TextOnPath>(in), TextOnPath{});
    EXPECT_EQ(schema::to_text(TextOnPath{}),
              R"({"path_id":0,"start":0.0,"end":1.0,"flip":false,"baseline_shift":0.0,"align":"Baseline","spacing":0.0})");
    const TextOnPath half = read_all<TextOnPath>(R"({"path_id":42,"end":0.5})");
    EXPECT_EQ(half.path_id, 42u);
    EXPECT_EQ(half.end, 0.5f);
    EXPECT_EQ(read_all<TextOnPath>("[7,0.25]").start, 0.25f);
    EXPECT_EQ(read_all<TextOnPath>(R"({"align":{"Top":null}})").align, TextOnPathAlign::Top);
    check<TextOnPath>({
        {R"({"align":"center"})", "unknown variant `center`, expected one of `Baseline`, `Center`, `Top`, `Bottom`"},
        {R"({"start":0,"start":1})", "duplicate field `start`", ""},
        {R"({"x":0,"x":1})", ""},
        {R"({"path_id":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"flip":1})", "invalid type: integer `1`, expected a boolean"},
    });
    EXPECT_FALSE(read<TextOnPath>(Src::Tree, "[0,0,1,false,0,\"Baseline\",0,0]"));
    EXPECT_FALSE(read<TextOnPath>(Src::Text, "[0,0,1,false,0,\"Baseline\",0,0]"));
    // The buffered path also takes a variant by number, as the key of a one-entry map.
    const auto align_as = [](json::Content align) {
        return schema::from_content<TextOnPath>(json::Content::map({json::Content::string("align"), std::move(align)}));
    };
    auto top = align_as(json::Content::map({json::Content::uint(json::Content::Kind::U64, 2), json::Content::unit()}));
    ASSERT_TRUE(top) << top.error();
    EXPECT_EQ(top->align, TextOnPathAlign::Top);
    auto bare = align_as(json::Content::uint(json::Content::Kind::U64, 2));
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error(), "invalid type: integer `2`, expected string or map");
}

// ---------------------------------------------------------------------------------------
// SVG type form

TEST(SvgTextRecord, Forms) {
    const std::string root = R"({"Element":{"name":"text","attributes":{},"children":[{"Characters":{"count":5}}]}})";
    const SvgText four = read_all<SvgText>(R"({"root":)" + root + R"(,"definitions":"","base_font":"Inter","base_px":12})");
    EXPECT_EQ(four.viewport, (std::array<float, 2>{100000, 100000}));
    EXPECT_TRUE(std::holds_alternative<fill::None>(four.base_fill.get().v));
    EXPECT_FALSE(four.flow);
    EXPECT_TRUE(read_all<SvgText>("[" + root + R"(,"","Inter",12])") == four);
    EXPECT_TRUE(read_all<SvgText>("[" + root + R"(,"","Inter",12,[100000,100000],"None",null])") == four);
    const std::string text = schema::to_text(four);
    EXPECT_TRUE(text.ends_with(R"("viewport":[100000.0,100000.0],"base_fill":"None","flow":null})")) << text;

    check<SvgText>({
        {"[" + root + R"(,"","Inter"])", "invalid length 3, expected struct SvgText with 7 elements"},
        {R"({"root":)" + root + R"(,"definitions":"","base_font":"Inter"})", "missing field `base_px`"},
        {R"({"root":)" + root + R"(,"definitions":"","base_font":"I","base_px":1,"base_fill":null})",
         "invalid type: null, expected string or map", std::nullopt, "expected value"},
        {R"({"root":)" + root + R"(,"definitions":"","base_font":"I","base_px":1,"flow":null,"flow":null})",
         "duplicate field `flow`", ""},
        {R"({"root":)" + root + R"(,"definitions":"","base_font":"I","base_px":1,"viewport":[1]})",
         "invalid length 1, expected an array of length 2"},
        {R"({"root":)" + root + R"(,"definitions":"","base_font":"I","base_px":1,"flow":[1,2,3,4]})",
         "invalid length 4, expected struct Flow with 5 elements"},
        {"true", "invalid type: boolean `true`, expected struct SvgText"},
    });
}

TEST(TextNodeRecord, WrittenFormAndErrors) {
    text_node::Element e{"tspan", {}, {}};
    e.attributes["y"] = "2";
    e.attributes["x"] = "1";
    e.children.push_back(TextNode{text_node::Characters{0}});
    const TextNode node{e};
    const std::string text = schema::to_text(node);
    EXPECT_EQ(text, R"({"Element":{"name":"tspan","attributes":{"x":"1","y":"2"},"children":[{"Characters":{"count":0}}]}})");
    EXPECT_TRUE(read_all<TextNode>(text) == node);
    const TextNode dup = read_all<TextNode>(R"({"Element":{"name":"a","attributes":{"k":"1","k":"2"},"children":[]}})");
    EXPECT_EQ(std::get<text_node::Element>(dup.v).attributes.at("k"), "2");

    check<TextNode>({
        {R"("Element")", "invalid type: unit variant, expected struct variant"},
        {R"({"Elem":{}})", "unknown variant `Elem`, expected `Element` or `Characters`"},
        {R"({"Element":["a",{}]})", "invalid length 2, expected struct variant TextNode::Element with 3 elements",
         "invalid type: sequence, expected struct variant"},
        {R"({"Characters":{}})", "missing field `count`"},
        {R"({"Element":{"name":"a","attributes":{}}})", "missing field `children`"},
        {R"({"Characters":{"count":-1}})", "invalid value: integer `-1`, expected u64"},
    });
    EXPECT_EQ(read<TextNode>(Src::Tree, R"({"Element":{},"Characters":{}})").error(),
              "invalid value: map, expected map with a single key");

    using C = json::Content;
    auto by_index = schema::from_content<TextNode>(
        C::map({C::uint(C::Kind::U8, 1), C::map({C::string("count"), C::uint(C::Kind::U64, 4)})}));
    ASSERT_TRUE(by_index) << by_index.error();
    EXPECT_EQ(std::get<text_node::Characters>(by_index->v).count, 4u);
    auto bad = schema::from_content<TextNode>(C::map({C::uint(C::Kind::U64, 2), C::map({})}));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "invalid value: integer `2`, expected variant index 0 <= i < 2");
}

// ---------------------------------------------------------------------------------------
// Spans, paragraphs, inline symbols

TEST(CharSpanRecord, WrittenForms) {
    CharSpan s;
    s.end = 5;
    EXPECT_EQ(schema::to_text(s),
              R"({"publishing_style":null,"font":null,"px":null,"fill":null,"start":0,"end":5,"no_break":false,)"
              R"("features":[],"tracking":null,"kerning":null,"leading":null,"baseline_shift":null,"hscale":null,"vscale":null})");
    s.font_variations = AxisSettings{};
    s.kerning = KerningMode::None;
    s.leading = Leading{std::variant<float, float>(std::in_place_index<0>, 120.0f)};
    s.px = std::nanf("");
    const std::string text = schema::to_text(s);
    EXPECT_TRUE(text.starts_with(R"({"publishing_style":null,"font_variations":[],"font":null,"px":null,)")) << text;
    EXPECT_NE(text.find(R"("kerning":"None","leading":{"Auto":120.0})"), std::string::npos) << text;
    const CharSpan back = read_all<CharSpan>(text);
    EXPECT_FALSE(back.px);
    EXPECT_TRUE(back.font_variations && back.font_variations->empty());
    EXPECT_EQ(back.kerning, KerningMode::None);
    EXPECT_EQ(back.leading, s.leading);
}

TEST(CharSpanRecord, Reads) {
    for (const char* in : {"{}", "[]"}) EXPECT_EQ(read_all<CharSpan>(in), CharSpan{});
    const CharSpan four = read_all<CharSpan>(R"([null,null,"Inter",18])");
    EXPECT_EQ(four.font, "Inter");
    EXPECT_EQ(four.px, 18.0f);
    EXPECT_EQ(read_all<CharSpan>(R"({"kerning":{"None":null}})").kerning, KerningMode::None);
    EXPECT_EQ(read_all<CharSpan>(R"({"kerning":null,"colour":{"deep":[1,2]}})"), CharSpan{});
    EXPECT_EQ(read_all<CharSpan>(R"({"start":3,"end":1})").start, 3u);
    const std::string sixteen = "[null,null,null,null,null,0,0,false,[],null,null,null,null,null,null,null]";
    check<CharSpan>({
        {R"({"leading":"Auto"})", "invalid type: unit variant, expected newtype variant"},
        {R"({"leading":{"Auto":1,"Fixed":2}})", "invalid value: map, expected map with a single key", std::nullopt,
         "expected value"},
        {R"({"leading":{"Exact":12}})", "unknown variant `Exact`, expected `Auto` or `Fixed`"},
        {R"({"kerning":"Loose"})", "unknown variant `Loose`, expected one of `Metrics`, `Optical`, `None`"},
        {R"({"start":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"start":1.5})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"no_break":null})", "invalid type: null, expected a boolean"},
        {R"({"features":null})", "invalid type: null, expected a sequence"},
        {R"({"px":null,"px":1})", "duplicate field `px`", ""},
        {"5", "invalid type: integer `5`, expected struct CharSpan"},
    });
    EXPECT_FALSE(read<CharSpan>(Src::Text, sixteen));
    EXPECT_FALSE(read<CharSpan>(Src::Tree, sixteen));
    EXPECT_FALSE(read<CharSpan>(Src::Content, sixteen));
}

TEST(ParagraphStyleRecord, DefaultsAndWrittenForm) {
    tsr::test_support::ScopedEnv env{{"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}, {"LANG", "de_DE.UTF-8"}};
    for (const char* in : {"{}", "[]"}) EXPECT_EQ(read_all<ParagraphStyle>(in), ParagraphStyle{});
    EXPECT_EQ(schema::to_text(ParagraphStyle{}),
              R"({"publishing_style":null,"start":0,"align":"Start","word_spacing":[80.0,100.0,133.0],)"
              R"("letter_spacing":[0.0,0.0,0.0],"break_mode":"Normal","overflow_wrap":false,"hyphenate":false,)"
              R"("hyphen":null,"min_start_lines":2,"min_end_lines":2,"allow_orphans":true,"runt":null,)"
              R"("keep_with_next":0,"keep_together":"None"})");
    const ParagraphStyle two = read_all<ParagraphStyle>(R"(["Body",12])");
    EXPECT_EQ(two.publishing_style, "Body");
    EXPECT_EQ(two.start, 12u);

    const ParagraphStyle hy = read_all<ParagraphStyle>(R"({"hyphen":{},"runt":[2,8],"break_mode":"Word"})");
    ASSERT_TRUE(hy.hyphen);
    EXPECT_EQ(hy.hyphen->language, "de-DE");
    EXPECT_EQ(hy.hyphen->min_word_len, 6u);
    EXPECT_EQ(hy.hyphen->max_consecutive, 2u);
    EXPECT_EQ(hy.runt, (RuntRule{2, 8}));
    EXPECT_EQ(hy.break_mode, BreakMode::Word);
    const std::string text = schema::to_text(hy);
    EXPECT_NE(text.find(R"("hyphen":{"language":"de-DE","min_word_len":6,"min_before":3,"min_after":3,)"
                        R"("max_consecutive":2,"zone":0.0,"capitalized":false,"last_word":false})"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("runt":{"words":2,"characters":8})"), std::string::npos);

    ParagraphStyle edges;
    edges.keep_together = KeepTogether{keep_together::Edges{2, 3}};
    EXPECT_NE(schema::to_text(edges).find(R"("keep_together":{"Edges":{"first":2,"last":3}})"), std::string::npos);
    EXPECT_EQ(read_all<ParagraphStyle>(R"({"hyphen":["fr-FR"]})").hyphen->language, "fr-FR");
    const HyphenSettings two_fields = *read_all<ParagraphStyle>(R"({"hyphen":["pt-BR",5]})").hyphen;
    EXPECT_EQ(two_fields.min_word_len, 5u);
    EXPECT_EQ(two_fields.min_before, 3u);
}

TEST(ParagraphStyleRecord, Errors) {
    const std::string sixteen = "[null,0,\"Start\",[80,100,133],[0,0,0],\"Normal\",false,false,null,2,2,true,null,0,\"None\",0]";
    check<ParagraphStyle>({
        {R"({"word_spacing":[1,2]})", "invalid length 2, expected an array of length 3"},
        {R"({"min_start_lines":256})", "invalid value: integer `256`, expected u8"},
        {R"({"min_start_lines":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"min_start_lines":2.0})", "invalid type: floating point `2.0`, expected u8"},
        {R"({"overflow_wrap":"Word"})", "invalid type: string \"Word\", expected a boolean"},
        {R"({"start":-1})", "invalid value: integer `-1`, expected usize"},
        {R"({"runt":{}})", "missing field `words`"},
        {R"({"runt":{"words":1}})", "missing field `characters`"},
        {R"({"runt":[1]})", "invalid length 1, expected struct RuntRule with 2 elements"},
        {R"({"runt":1})", "invalid type: integer `1`, expected struct RuntRule"},
        {R"({"hyphen":"en"})", "invalid type: string \"en\", expected struct HyphenSettings"},
        {R"({"hyphen":{"min_before":-1}})", "invalid value: integer `-1`, expected usize"},
        {R"({"hyphen":{"min_before":2.0}})", "invalid type: floating point `2.0`, expected usize"},
        {R"({"hyphen":{"zone":12,"zone":1}})", "duplicate field `zone`", ""},
        {R"({"publishing_style":null,"publishing_style":null})", "duplicate field `publishing_style`", ""},
        {R"({"keep_together":{"Edges":{"first":2}}})", "missing field `last`"},
        {R"({"keep_together":{"Edges":{"first":300,"last":2}}})", "invalid value: integer `300`, expected u8"},
        {R"({"keep_together":{"Edges":{"first":2,"last":2,"middle":1}},"misspelt":[1,{"a":2}]})", ""},
        {R"({"align":"Justify"})", "invalid type: unit variant, expected struct variant"},
        {"true", "invalid type: boolean `true`, expected struct ParagraphStyle"},
    });
    EXPECT_FALSE(read<ParagraphStyle>(Src::Tree, sixteen));
    EXPECT_FALSE(read<ParagraphStyle>(Src::Text, sixteen));
    EXPECT_FALSE(read<ParagraphStyle>(Src::Content, sixteen));
    EXPECT_EQ(read_all<ParagraphStyle>(R"({"hyphen":{"zone":12}})").hyphen->zone, 12.0f);
}

TEST(HyphenSettingsRecord, DefaultLanguageFromTheEnvironment) {
    const struct {
        const char* all;
        const char* ctype;
        const char* lang;
        std::string want;
    } cases[] = {
        {nullptr, "", "pt_BR.UTF-8", "pt-BR"}, {nullptr, nullptr, "C.UTF-8", "en-US"}, {nullptr, nullptr, "C", "en-US"},
        {nullptr, nullptr, "POSIX", "en-US"},  {nullptr, nullptr, ".UTF-8", ""},       {nullptr, nullptr, nullptr, "en-US"},
        {"", nullptr, "POSIX", "en-US"},       {"C", nullptr, "de_DE", "en-US"},       {"\xff", nullptr, "nl_NL", "nl-NL"},
    };
    for (const auto& c : cases) {
        tsr::test_support::ScopedEnv env{{"LC_ALL", c.all}, {"LC_CTYPE", c.ctype}, {"LANG", c.lang}};
        EXPECT_EQ(text::detect_system_language().language, c.want) << (c.lang ? c.lang : "(unset)");
        EXPECT_EQ(read_all<HyphenSettings>("{}").language, c.want);
    }
}

TEST(InlineSymbolRecord, Forms) {
    const InlineSymbol s = read_all<InlineSymbol>(R"({"at":3,"symbol":17,"scale":1.5})");
    EXPECT_EQ(s, (InlineSymbol{3, 17, 1.5f, 0}));
    EXPECT_EQ(schema::to_text(s), R"({"at":3,"symbol":17,"scale":1.5,"shift":0.0})");
    EXPECT_EQ(read_all<InlineSymbol>("[3,17,2]").scale, 2.0f);
    EXPECT_EQ(read_all<InlineSymbol>("[3,17,2,1]").shift, 1.0f);
    check<InlineSymbol>({
        {"[3,17]", "invalid length 2, expected struct InlineSymbol with 4 elements"},
        {"{}", "missing field `at`"},
        {R"({"at":1,"at":2})", "duplicate field `at`", "missing field `symbol`"},
        {R"({"at":-1,"symbol":1,"scale":1})", "invalid value: integer `-1`, expected usize"},
        {R"({"at":1.5,"symbol":1,"scale":1})", "invalid type: floating point `1.5`, expected usize"},
        {R"({"at":1,"symbol":1,"scale":"1"})", "invalid type: string \"1\", expected f32"},
        {R"({"at":1,"symbol":1,"scale":1,"note":[1]})", ""},
    });
    check<TypeRun>({{"{" + kMinimal + R"(,"inlines":null})", "invalid type: null, expected a sequence"}});
}

// ---------------------------------------------------------------------------------------
// Transforming a text object

TEST(TypeRunTransform, ComposesAfterTheOwnMatrixAndMapsOutlines) {
    TypeRun run;
    run.outline_cache = {{{1, 2}, {3, 4}}};
    run.svg_layout = std::make_shared<const SvgTypeLayout>();
    run.apply_transform(AffineTransform{1, 0, 0, 1, 5, -1});
    ASSERT_TRUE(run.transform);
    EXPECT_EQ(*run.transform, (AffineTransform{1, 0, 0, 1, 5, -1}));
    EXPECT_EQ(run.outline_cache, (std::vector<std::vector<Pt>>{{{6, 1}, {8, 3}}}));
    EXPECT_FALSE(run.svg_layout);

    // T after M: scale by 2 after a translation also doubles the translation.
    run.apply_transform(AffineTransform{2, 0, 0, 3, 1, 1});
    EXPECT_EQ(*run.transform, (AffineTransform{2, 0, 0, 3, 11, -2}));
    EXPECT_EQ(run.outline_cache, (std::vector<std::vector<Pt>>{{{13, 4}, {17, 10}}}));

    TypeRun rot;
    rot.transform = AffineTransform{1, 2, 3, 4, 5, 6};
    rot.apply_transform(AffineTransform{0, 1, -1, 0, 0, 0});
    EXPECT_EQ(*rot.transform, (AffineTransform{-2, 1, -4, 3, -6, 5}));
}

TEST(TypeRunTransform, StoredFieldsAndCopiesStayIndependent) {
    TypeRun a = full_run();
    TypeRun b = a.clone();
    EXPECT_TRUE(a == b);
    b.spans[0].fill->get() = Fill{Rgba{9, 9, 9, 9}};
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(std::holds_alternative<SvgPattern>(a.spans[0].fill->get().v));
    HeldFill moved(std::move(b.svg_text->base_fill));
    EXPECT_TRUE(std::holds_alternative<Rgba>(moved.get().v));
    EXPECT_TRUE(std::holds_alternative<fill::None>(b.svg_text->base_fill.get().v));
}

// ---------------------------------------------------------------------------------------
// Attributes of SVG text

TEST(FlowSourceRecord, Forms) {
    const std::string root = R"({"Element":{"name":"text","attributes":{},"children":[{"Characters":{"count":2}}]}})";
    const FlowSource two = read_all<FlowSource>(R"({"root":)" + root + R"(,"content":"Hi"})");
    EXPECT_TRUE(two.manual_kern.empty());
    EXPECT_EQ(read_all<FlowSource>("[" + root + R"(,"Hi"])"), two);
    EXPECT_EQ(schema::to_text(two), R"({"root":)" + root + R"(,"content":"Hi"})");
    const FlowSource kerned = read_all<FlowSource>("  [" + root + R"(,"Hi",{"3":-20}]  )");
    EXPECT_EQ(kerned.manual_kern.at(3), -20.0f);
    check<FlowSource>({
        {"[" + root + "]", "invalid length 1, expected struct FlowSource with 3 elements"},
        {R"({"content":"Hi"})", "missing field `root`"},
        {R"({"root":)" + root + "}", "missing field `content`"},
        {"4", "invalid type: integer `4`, expected struct FlowSource"},
    });
    EXPECT_EQ(read<FlowSource>(Src::Text, "[" + root + R"(,"Hi"] 1)").error(), "trailing characters");
    EXPECT_EQ(read<FlowSource>(Src::Text, R"({"root":)" + root + R"(,"content":"Hi","manual_kern":{"x":1}})").error(),
              "invalid value: expected key to be a number in quotes");
}

TEST(ScaleRecord, FormsAndValidity) {
    Scale s;
    s.start = 0;
    s.end = 4;
    s.hscale = 150;
    s.font_factor = 1;
    s.inline_factor = 1.5f;
    const std::string text = schema::to_text(s);
    EXPECT_EQ(text, R"({"start":0,"end":4,"hscale":150.0,"vscale":null,"font_factor":1.0,"inline_factor":1.5,"before":{}})");
    EXPECT_EQ(read_all<Scale>(text), s);
    s.before = {{"letter-spacing", "2px"}, {"font-size", std::nullopt}};
    EXPECT_NE(schema::to_text(s).find(R"("before":{"font-size":null,"letter-spacing":"2px"})"), std::string::npos);
    EXPECT_TRUE(s.is_valid(4));

    const std::string seven = "one of `start`, `end`, `hscale`, `vscale`, `font_factor`, `inline_factor`, `before`";
    check<Scale>({
        {R"({"start":0,"end":1,"font_factor":1,"inline_factor":1})", "missing field `before`"},
        {R"({"font_factor":1,"inline_factor":1,"before":{}})", "missing field `start`"},
        {R"({"start":0,"end":1,"font_factor":1,"inline_factor":1,"before":{},"fill":1})",
         "unknown field `fill`, expected " + seven},
        {"[0,1,null,null,1,1]", "invalid length 6, expected struct Scale with 7 elements"},
        {R"({"start":0,"end":1,"font_factor":1,"inline_factor":1,"before":[]})", "invalid type: sequence, expected a map"},
    });

    const auto valid = [](auto edit) {
        Scale v;
        v.start = 1;
        v.end = 3;
        v.vscale = 80;
        edit(v);
        return v.is_valid(5);
    };
    EXPECT_TRUE(valid([](Scale&) {}));
    EXPECT_FALSE(valid([](Scale& v) { v.end = 1; }));
    EXPECT_FALSE(valid([](Scale& v) { v.end = 6; }));
    EXPECT_FALSE(valid([](Scale& v) { v.vscale.reset(); }));
    EXPECT_FALSE(valid([](Scale& v) { v.font_factor = 0; }));
    EXPECT_FALSE(valid([](Scale& v) { v.inline_factor = -1; }));
    EXPECT_FALSE(valid([](Scale& v) { v.hscale = std::numeric_limits<float>::infinity(); }));
    EXPECT_FALSE(valid([](Scale& v) { v.before["fill"] = "red"; }));
    EXPECT_TRUE(read_all<Scale>(R"({"start":0,"end":1,"font_factor":1,"inline_factor":1,"before":{}})").is_valid(1) ==
                false);
}
