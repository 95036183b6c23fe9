// Paths, paint, strokes and styles: every reader source against the same inputs, the
// written forms, and the hand-walked path lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "document/cell.h"
#include "document/frame_layout.h"
#include "document/linked_style.h"
#include "document/records_paint.h"
#include "document/records_schema.h"
#include "json/content.h"
#include "json/text_reader.h"
#include "json/value.h"

using namespace tsr;
using C = json::Content;
using K = json::Content::Kind;

namespace {

constexpr const char* kOk = "";      // the read succeeds
constexpr const char* kSame = "=";   // as the JSON text reader says
constexpr const char* kSkip = "-";   // the input has no meaning in this source
constexpr const char* kAsTree = "^"; // buffered content: as the value tree says

std::string strip_position(const std::string& e) {
    const auto at = e.rfind(" at line ");
    return at == std::string::npos ? e : e.substr(0, at);
}

template <class T>
std::string text_error(const std::string& in) {
    auto r = schema::from_text<T>(in);
    return r ? "" : strip_position(r.error());
}
template <class T>
std::string tree_error(const std::string& in) {
    auto v = json::parse(in);
    if (!v) return "unparsable: " + in;
    auto r = schema::from_value<T>(*v);
    return r ? "" : r.error();
}
template <class T>
std::string content_error(const C& c) {
    auto r = schema::from_content<T>(c);
    return r ? "" : r.error();
}
template <class T>
std::string content_error(const std::string& in) {
    auto c = json::parse_content(in);
    if (!c) return "unparsable: " + in;
    return content_error<T>(*c);
}
template <class T>
std::string generic_error(C c) {
    c.sort_maps();
    auto r = schema::from_generic<T>(c);
    return r ? "" : r.error();
}
template <class T>
std::string generic_error(const std::string& in) {
    auto c = json::parse_content(in);
    if (!c) return "unparsable: " + in;
    return generic_error<T>(*c);
}

// One input read by the four sources: JSON text, value tree, buffered content and the
// generic value tree of host objects (which words its messages its own way).
struct Case {
    std::string in;
    std::string text;
    std::string tree = kSame;
    std::string content = kSame;
    std::string generic = kOk;
};

template <class T>
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        auto pick = [&](const std::string& want) { return want == kSame ? c.text : want; };
        EXPECT_EQ(text_error<T>(c.in), c.text) << "text: " << c.in;
        if (c.tree != kSkip) {
            EXPECT_EQ(tree_error<T>(c.in), pick(c.tree)) << "tree: " << c.in;
        }
        if (c.content != kSkip) {
            EXPECT_EQ(content_error<T>(c.in), c.content == kAsTree ? pick(c.tree) : pick(c.content)) << "content: " << c.in;
        }
        if (c.generic != kSkip) {
            EXPECT_EQ(generic_error<T>(c.in), c.generic) << "generic: " << c.in;
        }
    }
}

const std::string black = R"({"r":0,"g":0,"b":0,"a":255})";
const std::string p00 = R"({"x":0,"y":0})";

// Writes through every compact sink and checks they agree; returns the text.
template <class T>
std::string written(const T& v) {
    const std::string text = schema::to_text(v);
    auto counted = schema::count_project_size(v);
    EXPECT_TRUE(counted && *counted == text.size());
    std::string buffer(text.size(), '\0');
    EXPECT_TRUE(schema::write_sized(v, buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, text);
    auto idml = schema::count_idml_size(v);
    EXPECT_TRUE(idml && *idml == text.size());
    auto library = schema::write_library(v);
    EXPECT_TRUE(library && *library == text);
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (file) {
        EXPECT_TRUE(schema::write_fd(v, fileno(file)));
        std::string from_file(text.size() + 1, '\0');
        std::rewind(file);
        from_file.resize(std::fread(from_file.data(), 1, from_file.size(), file));
        EXPECT_EQ(from_file, text);
        std::fclose(file);
    }
    return text;
}

Gradient two_stop_gradient() {
    Gradient g;
    g.to = {1, 0};
    g.stops = {{0, Rgba{0, 0, 0, 255}}, {1, Rgba{255, 255, 255, 255}}};
    return g;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Points, anchors, contours, silhouettes

TEST(PathRecords, PointForms) {
    auto p = schema::from_text<Pt>(R"({"y":-4.5,"x":3})");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (Pt{3, -4.5f}));
    auto big = schema::from_text<Pt>("[1e39,-1e39]");
    ASSERT_TRUE(big);
    EXPECT_TRUE(std::isinf(big->x) && big->x > 0 && std::isinf(big->y) && big->y < 0);
    auto three = schema::from_generic<Pt>(*json::parse_content("[1,2,3]"));
    ASSERT_TRUE(three);
    EXPECT_EQ(*three, (Pt{1, 2}));
    run<Pt>({
        {R"({"x":1,"y":2,"z":3})", kOk},
        {R"({"x":1})", "missing field `y`", kSame, kSame, "Missing field y"},
        {"{}", "missing field `x`", kSame, kSame, "Missing field x"},
        {R"({"X":1,"y":2})", "missing field `x`", kSame, kSame, "Missing field x"},
        {R"({"x":1,"x":1,"y":2})", "duplicate field `x`", kOk, kSame, kSkip},
        {"[]", "invalid length 0, expected struct Pt with 2 elements", kSame, kSame,
         "Invalid length 0. Expected struct Pt with 2 elements"},
        {"[1]", "invalid length 1, expected struct Pt with 2 elements", kSame, kSame,
         "Invalid length 1. Expected struct Pt with 2 elements"},
        {"[1,2,3]", "trailing characters", "invalid length 3, expected fewer elements in array",
         "invalid length 3, expected 2 elements in sequence", kOk},
        {R"({"x":"1","y":2})", "invalid type: string \"1\", expected f32", kSame, kSame,
         "Invalid type string \"1\". Expected f32"},
        {R"({"x":true,"y":2})", "invalid type: boolean `true`, expected f32", kSame, kSame,
         "Invalid type boolean `true`. Expected f32"},
        {R"({"x":null,"y":2})", "invalid type: null, expected f32", kSame, kSame, "Invalid type unit value. Expected f32"},
        {"null", "invalid type: null, expected struct Pt", kSame, kSame, "Invalid type unit value. Expected struct Pt"},
    });
}

TEST(PathRecords, AnchorForms) {
    auto a = schema::from_text<Anchor>(R"([[1,2],{"x":3,"y":4},[5,6]])");
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, (Anchor{{1, 2}, {3, 4}, {5, 6}, 0}));
    auto o = schema::from_text<Anchor>(R"({"radius":4,"h_out":[5,6],"pt":[1,2],"node":{"a":[[[]]]},"h_in":[3,4]})");
    ASSERT_TRUE(o);
    EXPECT_EQ(*o, (Anchor{{1, 2}, {3, 4}, {5, 6}, 4}));
    const std::string pts = R"("pt":[0,0],"h_in":[0,0],"h_out":[0,0])";
    run<Anchor>({
        {"{" + pts + "}", kOk},
        {"{" + pts + R"(,"kind":"smooth"})", kOk},
        {"[[0,0],[0,0]]", "invalid length 2, expected struct Anchor with 4 elements", kSame, kSame,
         "Invalid length 2. Expected struct Anchor with 4 elements"},
        {"[]", "invalid length 0, expected struct Anchor with 4 elements", kSame, kSame,
         "Invalid length 0. Expected struct Anchor with 4 elements"},
        {"[[0,0],[0,0],[0,0],1,2]", "trailing characters", "invalid length 5, expected fewer elements in array",
         "invalid length 5, expected 4 elements in sequence", kOk},
        {R"({"pt":[0,0],"h_out":[0,0]})", "missing field `h_in`", kSame, kSame, "Missing field h_in"},
        {R"({"pt":[0,0]})", "missing field `h_in`", kSame, kSame, "Missing field h_in"},
        {R"({"h_out":[0,0]})", "missing field `pt`", kSame, kSame, "Missing field pt"},
        {R"({"pt":[0,0],"h_in":null,"h_out":[0,0]})", "invalid type: null, expected struct Pt", kSame, kSame,
         "Invalid type unit value. Expected struct Pt"},
        {"{" + pts + R"(,"radius":null})", "invalid type: null, expected f32", kSame, kSame,
         "Invalid type unit value. Expected f32"},
        {"{" + pts + R"(,"pt":[1,1]})", "duplicate field `pt`", kOk, kSame, kSkip},
        {"\"x\"", "invalid type: string \"x\", expected struct Anchor", kSame, kSame,
         "Invalid type string \"x\". Expected struct Anchor"},
    });
}

TEST(PathRecords, ContourAndSilhouetteForms) {
    auto c = schema::from_text<PathContour>("[[],false]");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->anchors.empty());
    EXPECT_FALSE(c->closed);
    run<PathContour>({
        {R"({"anchors":[]})", "missing field `closed`", kSame, kSame, "Missing field closed"},
        {"{}", "missing field `anchors`", kSame, kSame, "Missing field anchors"},
        {R"({"anchors":[],"closed":1})", "invalid type: integer `1`, expected a boolean", kSame, kSame,
         "Invalid type integer `1`. Expected a boolean"},
        {R"({"anchors":{},"closed":true})", "invalid type: map, expected a sequence", kSame, kSame,
         "Invalid type map. Expected a sequence"},
        {"[[]]", "invalid length 1, expected struct PathContour with 2 elements", kSame, kSame,
         "Invalid length 1. Expected struct PathContour with 2 elements"},
    });
    run<DistanceSilhouette>({
        {R"({"paths":[],"winding":false})", kOk},
        {R"({"paths":[]})", "missing field `winding`", kSame, kSame, "Missing field winding"},
        {R"({"winding":true})", "missing field `paths`", kSame, kSame, "Missing field paths"},
        {"{}", "missing field `paths`", kSame, kSame, "Missing field paths"},
        {R"({"paths":[],"winding":1})", "invalid type: integer `1`, expected a boolean", kSame, kSame,
         "Invalid type integer `1`. Expected a boolean"},
        {"[[],true,1]", "trailing characters", "invalid length 3, expected fewer elements in array",
         "invalid length 3, expected 2 elements in sequence", kOk},
        {"[[]]", "invalid length 1, expected struct DistanceSilhouette with 2 elements", kSame, kSame,
         "Invalid length 1. Expected struct DistanceSilhouette with 2 elements"},
    });
    // Buffered content names fields by text, bytes or a u8 / u64 position.
    auto by_position = schema::from_content<DistanceSilhouette>(
        C::map({C::uint(K::U8, 1), C::boolean(true), C::bytes("paths"), C::seq(), C::uint(K::U64, 9), C::string("x")}));
    ASSERT_TRUE(by_position) << by_position.error();
    EXPECT_TRUE(by_position->winding);
    EXPECT_EQ(content_error<DistanceSilhouette>(C::map({C::sint(K::I16, 0), C::seq()})),
              "invalid type: integer `0`, expected field identifier");
    EXPECT_EQ(content_error<DistanceSilhouette>(C::map({C::uint(K::U16, 0), C::seq()})),
              "invalid type: integer `0`, expected field identifier");
    EXPECT_EQ(content_error<DistanceSilhouette>(C::map({C::character('p'), C::seq()})),
              "invalid type: character `p`, expected field identifier");
    EXPECT_EQ(content_error<DistanceSilhouette>(
                  C::map({C::string("paths"), C::seq(), C::uint(K::U8, 0), C::seq(), C::string("winding"), C::boolean(true)})),
              "duplicate field `paths`");
}

TEST(PathRecords, WrittenAnchorsRoundTrip) {
    const std::string text =
        R"([{"pt":{"x":1.5,"y":-2.0},"h_in":{"x":0.0,"y":0.0},"h_out":{"x":0.1,"y":1e+13},"radius":0.0},)"
        R"({"pt":{"x":3.0,"y":4.0},"h_in":{"x":-1.0,"y":0.0},"h_out":{"x":1.0,"y":0.0},"radius":2.5}])";
    auto list = schema::from_text<std::vector<Anchor>>(text);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(written(*list), text);
    // A missing radius comes back written as 0.0; unknown keys are dropped.
    auto short_form = schema::from_text<std::vector<Anchor>>(R"([[[1,2],[0,0],[0,0]],{"pt":[0,0],"h_in":[0,0],"h_out":[0,0],"type":"corner"}])");
    ASSERT_TRUE(short_form);
    EXPECT_EQ(schema::to_text(*short_form),
              R"([{"pt":{"x":1.0,"y":2.0},"h_in":{"x":0.0,"y":0.0},"h_out":{"x":0.0,"y":0.0},"radius":0.0},)"
              R"({"pt":{"x":0.0,"y":0.0},"h_in":{"x":0.0,"y":0.0},"h_out":{"x":0.0,"y":0.0},"radius":0.0}])");
}

// The optional anchor list of a restored tab's selection path.
TEST(PathRecords, OptionalAnchorListFromText) {
    auto read = [](std::string_view text) {
        json::TextReader r(text);
        return anchor::deserialize_optional_list_json(r);
    };
    auto none = read(" null");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    auto empty = read("[]");
    ASSERT_TRUE(empty && empty->has_value());
    EXPECT_TRUE((*empty)->empty());
    auto three = read("[[[0,0],[1,1],[2,2]], {\"pt\":[5,5],\"h_in\":[0,0],\"h_out\":[0,0],\"radius\":4,\"x\":[]}]");
    ASSERT_TRUE(three && three->has_value()) << three.error();
    ASSERT_EQ((*three)->size(), 2u);
    EXPECT_EQ((**three)[0], (Anchor{{0, 0}, {1, 1}, {2, 2}, 0}));
    EXPECT_EQ((**three)[1].radius, 4.0f);

    const std::vector<std::pair<std::string, std::string>> errors = {
        {"[[[0,0],[0,0]]]", "invalid length 2, expected struct Anchor with 4 elements"},
        {"[[[0,0],[0,0],[0,0],1,2]]", "trailing characters"},
        {R"([{"pt":[0,0],"h_in":[0,0]}])", "missing field `h_out`"},
        {R"([{"h_out":[0,0]}])", "missing field `pt`"},
        {R"([{"pt":[0,0],"h_in":null,"h_out":[0,0]}])", "invalid type: null, expected struct Pt"},
        {R"([{"pt":[0,0],"h_in":[0,0],"h_out":[0,0]},5])", "invalid type: integer `5`, expected struct Anchor"},
        {R"("path")", "invalid type: string \"path\", expected a sequence"},
        {"{}", "invalid type: map, expected a sequence"},
        {"true", "invalid type: boolean `true`, expected a sequence"},
        {"nul", "EOF while parsing a value"},
        {"nulx", "expected ident"},
    };
    for (const auto& [in, want] : errors) {
        auto r = read(in);
        ASSERT_FALSE(r) << in;
        EXPECT_EQ(strip_position(r.error()), want) << in;
        EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
    }
    // The reader stops right after the value, for the record that walks on.
    json::TextReader r("null, 5");
    ASSERT_TRUE(anchor::deserialize_optional_list_json(r));
    EXPECT_EQ(r.peek(), ',');
}

TEST(PathRecords, ContourListFromText) {
    auto read = [](std::string_view text, int used_levels = 0) {
        json::TextReader r(text);
        for (int i = 0; i < used_levels; ++i) r.enter();
        return read_contour_list_json(r);
    };
    auto empty = read("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    auto one_empty = read(" [ [ ] ]");
    ASSERT_TRUE(one_empty);
    ASSERT_EQ(one_empty->size(), 1u);
    EXPECT_TRUE((*one_empty)[0].empty());
    auto two = read(R"([[[0,0],{"x":1,"y":2}]])");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 1u);
    EXPECT_EQ((*two)[0], (std::vector<Pt>{{0, 0}, {1, 2}}));

    auto bad = read("[[0,0]]");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "invalid type: integer `0`, expected struct Pt at line 1 column 3");
    EXPECT_EQ(read("\"x\"").error(), "invalid type: string \"x\", expected a sequence at line 1 column 3");
    EXPECT_EQ(read("").error(), "EOF while parsing a value at line 1 column 0");
    // Enclosing values may already hold all but the last levels of the nesting budget.
    EXPECT_TRUE(read("[[]]", 125));
    EXPECT_EQ(strip_position(read("[[]]", 126).error()), "recursion limit exceeded");
    EXPECT_EQ(strip_position(read("[]", 127).error()), "recursion limit exceeded");
}

// ---------------------------------------------------------------------------------------
// Colours, stops, gradients

TEST(PaintRecords, StopLists) {
    using Stops = std::vector<GradientStop>;
    auto mixed = schema::from_text<Stops>("[{\"offset\":0.75,\"color\":" + black + "},[-0.5,[1,2,3,4]],[7,[0,0,0,0]],[0.75," +
                                          black + "]]");
    ASSERT_TRUE(mixed);
    ASSERT_EQ(mixed->size(), 4u);
    EXPECT_EQ((*mixed)[0].offset, 0.75f);
    EXPECT_EQ((*mixed)[1], (GradientStop{-0.5f, Rgba{1, 2, 3, 4}}));
    EXPECT_EQ((*mixed)[2].offset, 7.0f);
    EXPECT_EQ((*mixed)[3].offset, 0.75f);  // unsorted and repeated offsets stay as stored

    std::string many = "[";
    for (int i = 0; i < 20000; ++i) many += (i ? ",[" : "[") + std::to_string(i % 7) + ",[1,2,3,4]]";
    many += "]";
    auto lots = schema::from_text<Stops>(many);
    ASSERT_TRUE(lots);
    EXPECT_EQ(lots->size(), 20000u);

    run<Stops>({
        {"[]", kOk},
        {"[{\"offset\":0,\"color\":" + black + ",\"mid\":0.5}]", kOk},
        {"[{}]", "missing field `offset`", kSame, kSame, "Missing field offset"},
        {"[{\"color\":" + black + "}]", "missing field `offset`", kSame, kSame, "Missing field offset"},
        {R"([{"offset":1}])", "missing field `color`", kSame, kSame, "Missing field color"},
        {"[[0.5]]", "invalid length 1, expected struct GradientStop with 2 elements", kSame, kSame,
         "Invalid length 1. Expected struct GradientStop with 2 elements"},
        {"[[]]", "invalid length 0, expected struct GradientStop with 2 elements", kSame, kSame,
         "Invalid length 0. Expected struct GradientStop with 2 elements"},
        {"[[0," + black + ",1]]", "trailing characters", "invalid length 3, expected fewer elements in array",
         "invalid length 3, expected 2 elements in sequence", kOk},
        {"[\"x\"]", "invalid type: string \"x\", expected struct GradientStop", kSame, kSame,
         "Invalid type string \"x\". Expected struct GradientStop"},
        {"[{\"offset\":null,\"color\":" + black + "}]", "invalid type: null, expected f32", kSame, kSame,
         "Invalid type unit value. Expected f32"},
        {"{}", "invalid type: map, expected a sequence", kSame, kSame, "Invalid type map. Expected a sequence"},
    });
}

TEST(PaintRecords, ColourForms) {
    auto extra = schema::from_generic<Rgba>(*json::parse_content("[255,0,0,255,7]"));
    ASSERT_TRUE(extra);
    EXPECT_EQ(*extra, (Rgba{255, 0, 0, 255}));
    // Channels of any integer width and sign, as long as they fit.
    auto widths = schema::from_generic<Rgba>(C::seq({C::uint(K::U8, 1), C::uint(K::U16, 2), C::sint(K::I32, 3),
                                                     C::sint(K::I64, 255)}));
    ASSERT_TRUE(widths) << widths.error();
    EXPECT_EQ(*widths, (Rgba{1, 2, 3, 255}));
    run<Rgba>({
        {"[255,0,0]", "invalid length 3, expected struct Rgba with 4 elements", kSame, kSame,
         "Invalid length 3. Expected struct Rgba with 4 elements"},
        {R"({"r":1,"g":2,"b":3})", "missing field `a`", kSame, kSame, "Missing field a"},
        {R"({"r":1,"g":2,"b":3,"a":4,"alpha":5})", kOk},
        {R"("#ff0000")", "invalid type: string \"#ff0000\", expected struct Rgba", kSame, kSame,
         "Invalid type string \"#ff0000\". Expected struct Rgba"},
        {"[255.0,0,0,0]", "invalid type: floating point `255.0`, expected u8", kSame, kSame,
         "Invalid type floating point `255.0`. Expected u8"},
        {"[256,0,0,0]", "invalid value: integer `256`, expected u8", kSame, kSame,
         "Invalid value integer `256`. Expected u8"},
        {"[-1,0,0,0]", "invalid value: integer `-1`, expected u8", kSame, kSame, "Invalid value integer `-1`. Expected u8"},
    });
}

TEST(PaintRecords, GradientForms) {
    const std::string head = R"("kind":"Linear","from":[0,0],"to":[1,0],"stops":[])";
    auto g = schema::from_text<Gradient>("{" + head + "}");
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->radial_axis);
    EXPECT_EQ(g->spread, GradientSpread::Pad);
    EXPECT_EQ(g->focal, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(g->inner_radius, 0.0f);
    EXPECT_FALSE(g->silhouette);
    auto seq = schema::from_text<Gradient>(R"(["Linear",[0,0],[1,0],[]])");
    ASSERT_TRUE(seq);
    EXPECT_EQ(*seq, *g);
    auto full = schema::from_text<Gradient>(R"(["Conic",[0,0],[1,0],[],[2,3],"Reflect",[0.5,0.5],2,{"paths":[],"winding":true}])");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->kind, GradientKind::Conic);
    EXPECT_EQ(full->spread, GradientSpread::Reflect);
    ASSERT_TRUE(full->silhouette);
    EXPECT_TRUE(full->silhouette->winding);
    auto loose = schema::from_generic<Gradient>(*json::parse_content(R"({"kind":"Linear","from":[0.1,0.2,0.3],"to":[1,0],"stops":[]})"));
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->from, (std::array<float, 2>{0.1f, 0.2f}));

    run<Gradient>({
        {"{" + head + R"(,"radial_axis":null,"silhouette":null})", kOk},
        {R"(["Linear",[0,0],[1,0]])", "invalid length 3, expected struct Gradient with 9 elements", kSame, kSame,
         "Invalid length 3. Expected struct Gradient with 9 elements"},
        {R"({"from":[0,0],"to":[1,0]})", "missing field `kind`", kSame, kSame, "Missing field kind"},
        {R"({"kind":"Linear","stops":[]})", "missing field `from`", kSame, kSame, "Missing field from"},
        {R"({"kind":"conic","from":[0,0],"to":[1,0],"stops":[]})",
         "unknown variant `conic`, expected one of `Linear`, `Radial`, `Shape`, `Conic`", kSame, kSame,
         "Unknown variant conic. Expected one of Linear, Radial, Shape, Conic"},
        {R"({"kind":3,"from":[0,0],"to":[1,0],"stops":[]})", "expected value",
         "invalid type: integer `3`, expected string or map", kAsTree, "Invalid type integer `3`. Expected string or map"},
        {"{" + head + R"(,"spread":null})", "expected value", "invalid type: null, expected string or map", kAsTree,
         "Invalid type unit value. Expected string or map"},
        {"{" + head + R"(,"spread":{"Repeat":null}})", kOk},
        {"{" + head + R"(,"spread":"pad"})", "unknown variant `pad`, expected one of `Pad`, `Repeat`, `Reflect`", kSame,
         kSame, "Unknown variant pad. Expected one of Pad, Repeat, Reflect"},
        {"{" + head + R"(,"focal":null})", "invalid type: null, expected an array of length 2", kSame, kSame,
         "Invalid type unit value. Expected an array of length 2"},
        {R"({"kind":"Linear","from":[0.1],"to":[1,0],"stops":[]})", "invalid length 1, expected an array of length 2",
         kSame, kSame, "Invalid length 1. Expected an array of length 2"},
        {R"({"kind":"Linear","from":[0,0],"to":[1,0],"stops":{}})", "invalid type: map, expected a sequence", kSame, kSame,
         "Invalid type map. Expected a sequence"},
        {"{" + head + R"(,"silhouette":{"paths":[]}})", "missing field `winding`", kSame, kSame, "Missing field winding"},
        {"\"Linear\"", "invalid type: string \"Linear\", expected struct Gradient", kSame, kSame,
         "Invalid type string \"Linear\". Expected struct Gradient"},
    });

    // Variant positions are map keys of any unsigned width on the plug-in road.
    auto gradient_with_kind = [](C kind) {
        return C::map({C::string("kind"), std::move(kind), C::string("from"), *json::parse_content("[0,0]"),
                       C::string("to"), *json::parse_content("[1,0]"), C::string("stops"), C::seq()});
    };
    auto conic = schema::from_generic<Gradient>(gradient_with_kind(C::map({C::uint(K::U16, 3), C::unit()})));
    ASSERT_TRUE(conic) << conic.error();
    EXPECT_EQ(conic->kind, GradientKind::Conic);
    EXPECT_EQ(generic_error<Gradient>(gradient_with_kind(C::map({C::uint(K::U32, 4), C::unit()}))),
              "Invalid value integer `4`. Expected variant index 0 <= i < 4");
    EXPECT_EQ(generic_error<Gradient>(gradient_with_kind(C::map({C::sint(K::I64, -1), C::unit()}))),
              "Invalid type integer `-1`. Expected variant identifier");
    EXPECT_EQ(generic_error<Gradient>(gradient_with_kind(C::uint(K::U8, 3))),
              "Invalid type integer `3`. Expected string or map");
    EXPECT_EQ(content_error<Gradient>(gradient_with_kind(C::uint(K::U8, 3))),
              "invalid type: integer `3`, expected string or map");
    // An empty option is none; one holding a value is unwrapped.
    C axis = gradient_with_kind(C::string("Radial"));
    axis.items.push_back(C::string("radial_axis"));
    axis.items.push_back(C::some(*json::parse_content("[3,4]")));
    auto radial = schema::from_generic<Gradient>(axis);
    ASSERT_TRUE(radial) << radial.error();
    EXPECT_EQ(radial->radial_axis, (std::array<float, 2>{3, 4}));
    axis.items.back() = C::none();
    auto no_axis = schema::from_generic<Gradient>(axis);
    ASSERT_TRUE(no_axis);
    EXPECT_FALSE(no_axis->radial_axis);
}

TEST(PaintRecords, GradientWrittenForms) {
    Gradient g = two_stop_gradient();
    const std::string stops = R"("stops":[{"offset":0.0,"color":{"r":0,"g":0,"b":0,"a":255}},)"
                              R"({"offset":1.0,"color":{"r":255,"g":255,"b":255,"a":255}}])";
    EXPECT_EQ(written(g), R"({"kind":"Linear","from":[0.0,0.0],"to":[1.0,0.0],)" + stops +
                              R"(,"spread":"Pad","focal":[0.0,0.0],"inner_radius":0.0})");
    g.kind = GradientKind::Radial;
    g.radial_axis = std::array<float, 2>{3, 4};
    g.spread = GradientSpread::Reflect;
    g.silhouette = DistanceSilhouette{{PathContour{{Anchor{{0, 0}, {0, 0}, {1, 0}, 0}, Anchor{{5, 5}, {0, -1}, {0, 0}, 2}}, true}},
                                      false};
    const std::string text = written(g);
    EXPECT_EQ(text, R"({"kind":"Radial","from":[0.0,0.0],"to":[1.0,0.0],)" + stops +
                        R"(,"radial_axis":[3.0,4.0],"spread":"Reflect","focal":[0.0,0.0],"inner_radius":0.0,)"
                        R"("silhouette":{"paths":[{"anchors":[{"pt":{"x":0.0,"y":0.0},"h_in":{"x":0.0,"y":0.0},)"
                        R"("h_out":{"x":1.0,"y":0.0},"radius":0.0},{"pt":{"x":5.0,"y":5.0},"h_in":{"x":0.0,"y":-1.0},)"
                        R"("h_out":{"x":0.0,"y":0.0},"radius":2.0}],"closed":true}],"winding":false}})");
    auto back = schema::from_text<Gradient>(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, g);
    // An empty silhouette keeps its keys.
    g.silhouette = DistanceSilhouette{};
    EXPECT_NE(schema::to_text(g).find(R"("silhouette":{"paths":[],"winding":false})"), std::string::npos);
    for (auto [spread, name] : {std::pair{GradientSpread::Pad, "\"Pad\""}, std::pair{GradientSpread::Repeat, "\"Repeat\""},
                                std::pair{GradientSpread::Reflect, "\"Reflect\""}}) {
        g.spread = spread;
        EXPECT_NE(schema::to_text(g).find(std::string("\"spread\":") + name), std::string::npos);
    }
    // The indented form differs only in white space.
    const std::string pretty = schema::to_pretty_text(g);
    auto reread = json::parse(pretty);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->to_text(), schema::to_value(g).to_text());
    EXPECT_LT(pretty.find("\"radial_axis\""), pretty.find("\"spread\""));
    EXPECT_LT(pretty.find("\"inner_radius\""), pretty.find("\"silhouette\""));
    // A non-finite point is written as null, which does not read back.
    g.from[0] = std::numeric_limits<float>::quiet_NaN();
    const std::string nan_text = schema::to_text(g);
    EXPECT_NE(nan_text.find(R"("from":[null,0.0])"), std::string::npos);
    EXPECT_EQ(text_error<Gradient>(nan_text), "invalid type: null, expected f32");
}

TEST(PaintRecords, ValueTreeFieldsAndFloats) {
    const json::Value pt = schema::to_value(Pt{1.5f, 2});
    ASSERT_NE(pt.find("x"), nullptr);
    EXPECT_EQ(pt.find("x")->as_f64(), 1.5);
    EXPECT_EQ(pt.find("y")->kind(), json::Value::Kind::Float);
    EXPECT_EQ(pt.to_text(), R"({"x":1.5,"y":2.0})");
    // A field written twice keeps the later value.
    json::ValueBuilder b;
    b.begin_object();
    b.key("origin");
    schema::write(b, Pt{1, 1});
    b.key("origin");
    schema::write(b, Pt{2, 3});
    b.end_object();
    EXPECT_EQ(b.take().to_text(), R"({"origin":{"x":2.0,"y":3.0}})");
    GradientStop stop{0.1f, Rgba{1, 2, 3, 4}};
    const json::Value s = schema::to_value(stop);
    EXPECT_EQ(s.find("offset")->as_f64(), static_cast<double>(0.1f));
    EXPECT_EQ(s.find("color")->to_text(), R"({"a":4,"b":3,"g":2,"r":1})");
    stop.offset = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(schema::to_value(stop).find("offset")->is_null());
    Fill linear{Fill::Linear{{0, 0}, {1, 1}, Rgba{9, 8, 7, 6}, Rgba{1, 1, 1, 1}}};
    const json::Value f = schema::to_value(linear);
    EXPECT_EQ(f.to_text(),
              R"({"Linear":{"c0":{"a":6,"b":7,"g":8,"r":9},"c1":{"a":1,"b":1,"g":1,"r":1},"from":[0.0,0.0],"to":[1.0,1.0]}})");
    Fx glow{Fx::InnerGlow{}};
    EXPECT_EQ(schema::to_value(glow).find("InnerGlow")->find("source")->as_string(), "Edge");
    std::get<Fx::InnerGlow>(glow.v).source = GlowSource::Center;
    std::get<Fx::InnerGlow>(glow.v).blend = BlendMode::Luminosity;
    EXPECT_EQ(schema::to_value(glow).find("InnerGlow")->find("source")->as_string(), "Center");
    EXPECT_EQ(schema::to_value(glow).find("InnerGlow")->find("blend")->as_string(), "Luminosity");
}

TEST(PaintRecords, PixelsCellNative) {
    Cell plain{Cell::Pixels{2, 3, "AAAA", std::nullopt}};
    EXPECT_EQ(written(plain), R"({"Pixels":{"w":2,"h":3,"data":"AAAA"}})");
    auto native = json::parse(R"({"samples":"x","depth":"U16","cmyk":[1,-2,0.5,null,true]})");
    ASSERT_TRUE(native);
    Cell with{Cell::Pixels{2, 3, "AAAA", *native}};
    EXPECT_EQ(written(with),
              R"({"Pixels":{"w":2,"h":3,"data":"AAAA","native":{"cmyk":[1,-2,0.5,null,true],"depth":"U16","samples":"x"}}})");
}

// ---------------------------------------------------------------------------------------
// Fills

TEST(PaintRecords, FillSources) {
    const std::string list = "one of `Pattern`, `Gradient`, `None`, `Solid`, `Linear`, `Radial`";
    const std::string glist = "Expected one of Pattern, Gradient, None, Solid, Linear, Radial";
    const std::string lin = R"("from":[0,0],"to":[1,0],"c0":)" + black;
    run<Fill>({
        {R"("None")", kOk},
        {R"({"None":null})", kOk},
        {R"({"None":{}})", "invalid type: map, expected unit", kSame, kOk, "Invalid type map. Expected unit"},
        {R"({"None":5})", "invalid type: integer `5`, expected unit", kSame, kSame, "Invalid type integer `5`. Expected unit"},
        {R"("Solid")", "invalid type: unit variant, expected newtype variant", kSame, kSame,
         "Invalid type unit variant. Expected newtype variant"},
        {R"("Linear")", "invalid type: unit variant, expected struct variant", kSame, kSame,
         "Invalid type unit variant. Expected struct variant"},
        {R"({"Solid":)" + black + "}", kOk},
        {R"({"Linear":[[0,0],[1,0],)" + black + "," + black + "]}", kOk, "invalid type: sequence, expected struct variant",
         kOk, "Invalid type sequence. Expected struct variant"},
        {R"({"Linear":{)" + lin + "}}", "missing field `c1`", kSame, kSame, "Missing field c1"},
        {R"({"Linear":{)" + lin + R"(,"c2":5,"c1":)" + black + "}}", kOk},
        {R"({"Linear":{"from":[0,0,0],"to":[1,0],"c0":)" + black + R"(,"c1":)" + black + "}}", "trailing characters",
         "invalid length 3, expected fewer elements in array", "invalid length 3, expected 2 elements in sequence", kOk},
        {R"({"Radial":[)" + black + "," + black + "," + black + "]}", "trailing characters",
         "invalid type: sequence, expected struct variant", "invalid length 3, expected 2 elements in sequence",
         "Invalid type sequence. Expected struct variant"},
        {R"({"Radial":[)" + black + "]}", "invalid length 1, expected struct variant Fill::Radial with 2 elements",
         "invalid type: sequence, expected struct variant", "invalid length 1, expected struct variant Fill::Radial with 2 elements",
         "Invalid type sequence. Expected struct variant"},
        {R"({"Radial":5})", "invalid type: integer `5`, expected struct variant Fill::Radial",
         "invalid type: integer `5`, expected struct variant", "invalid type: integer `5`, expected struct variant",
         "Invalid type integer `5`. Expected struct variant"},
        {R"({"Solid":)" + black + R"(,"None":null})", "expected value", "invalid value: map, expected map with a single key",
         kAsTree, "Invalid value map. Expected map with a single key"},
        {"{}", "expected value", "invalid value: map, expected map with a single key", kAsTree,
         "Invalid value map. Expected map with a single key"},
        {R"("solid")", "unknown variant `solid`, expected " + list, kSame, kSame, "Unknown variant solid. " + glist},
        {"5", "expected value", "invalid type: integer `5`, expected string or map", kAsTree,
         "Invalid type integer `5`. Expected string or map"},
        {"[1]", "expected value", "invalid type: sequence, expected string or map", kAsTree,
         "Invalid type sequence. Expected string or map"},
        {R"({"Pattern":{"definitions":"<pattern id='p'/>","id":"p","transform":[1,0,0,1,0,0],"opacity":0.5}})", kOk},
    });
    // Variant positions as map keys: any unsigned width on the plug-in road, u8 or u64 in
    // buffered content.
    C colour = *json::parse_content(black);
    auto solid = schema::from_generic<Fill>(C::map({C::uint(K::U32, 3), colour}));
    ASSERT_TRUE(solid) << solid.error();
    EXPECT_EQ(std::get<Rgba>(solid->v), (Rgba{0, 0, 0, 255}));
    EXPECT_TRUE(schema::from_content<Fill>(C::map({C::uint(K::U64, 3), colour})));
    EXPECT_EQ(content_error<Fill>(C::map({C::uint(K::U16, 3), colour})),
              "invalid type: integer `3`, expected variant identifier");
    EXPECT_EQ(generic_error<Fill>(C::map({C::uint(K::U8, 6), C::unit()})),
              "Invalid value integer `6`. Expected variant index 0 <= i < 6");
    EXPECT_EQ(content_error<Fill>(C::map({C::uint(K::U8, 6), C::unit()})),
              "invalid value: integer `6`, expected variant index 0 <= i < 6");
    EXPECT_EQ(generic_error<Fill>(C::map({C::sint(K::I8, -1), C::unit()})),
              "Invalid type integer `-1`. Expected variant identifier");
    // A character key names a variant like a one-character string.
    EXPECT_EQ(generic_error<Fill>(C::map({C::character(U'S'), C::unit()})), "Unknown variant S. " + glist);
    // A pattern's definitions are shared by every copy of the fill.
    auto pattern = schema::from_text<Fill>(R"({"Pattern":{"definitions":"<p/>","id":"p","transform":[1,0,0,1,0,0],"opacity":1}})");
    ASSERT_TRUE(pattern);
    Fill copy = *pattern;
    EXPECT_TRUE(std::get<SvgPattern>(copy.v).definitions.shares_with(std::get<SvgPattern>(pattern->v).definitions));
}

TEST(PaintRecords, SvgPatternForms) {
    auto seven = schema::from_generic<SvgPattern>(
        *json::parse_content(R"({"definitions":"d","id":"p","transform":[1,0,0,1,5,6,9],"opacity":1})"));
    ASSERT_TRUE(seven) << seven.error();
    EXPECT_EQ(seven->transform, (std::array<float, 6>{1, 0, 0, 1, 5, 6}));
    run<SvgPattern>({
        {R"(["d","p",[1,0,0,1,0,0],1,"extra"])", "trailing characters", "invalid length 5, expected fewer elements in array",
         "invalid length 5, expected 4 elements in sequence", kOk},
        {R"(["d","p",[1,0,0,1,0,0]])", "invalid length 3, expected struct SvgPattern with 4 elements", kSame, kSame,
         "Invalid length 3. Expected struct SvgPattern with 4 elements"},
        {R"({"definitions":"d","id":"p","transform":[1,0,0,1,0,0]})", "missing field `opacity`", kSame, kSame,
         "Missing field opacity"},
        {R"({"transform":[1,0,0,1,0,0],"opacity":1})", "missing field `definitions`", kSame, kSame,
         "Missing field definitions"},
        {R"({"definitions":"d","id":"p","transform":[1,0,0,1,0],"opacity":1})",
         "invalid length 5, expected an array of length 6", kSame, kSame, "Invalid length 5. Expected an array of length 6"},
        {R"({"definitions":"d","id":7,"transform":[1,0,0,1,0,0],"opacity":1})", "invalid type: integer `7`, expected a string",
         kSame, kSame, "Invalid type integer `7`. Expected a string"},
        {"true", "invalid type: boolean `true`, expected struct SvgPattern", kSame, kSame,
         "Invalid type boolean `true`. Expected struct SvgPattern"},
    });
    EXPECT_EQ(generic_error<SvgPattern>(C::character('x')), "Invalid type character `x`. Expected struct SvgPattern");
}

// ---------------------------------------------------------------------------------------
// Strokes, styles, appearances

TEST(StrokeRecords, Sources) {
    const std::string base = R"("color":)" + black + R"(,"width":2,"cap":"Butt","join":"Miter")";
    const std::string caps = "one of `Butt`, `Round`, `Square`";
    run<Stroke>({
        {"{" + base + "}", kOk},
        {"{" + base + R"(,"dash":null,"gradient":null})", kOk},
        {R"({"color":)" + black + R"(,"width":2,"join":"Miter"})", "missing field `cap`", kSame, kSame, "Missing field cap"},
        {R"({"width":2,"join":"Miter"})", "missing field `color`", kSame, kSame, "Missing field color"},
        {R"({"color":)" + black + R"(,"join":"Miter"})", "missing field `width`", kSame, kSame, "Missing field width"},
        {"{" + base + R"(,"dash":[]})", "invalid length 0, expected a tuple of size 2", kSame, kSame,
         "Invalid length 0. Expected a tuple of size 2"},
        {"{" + base + R"(,"dash":[4]})", "invalid length 1, expected a tuple of size 2", kSame, kSame,
         "Invalid length 1. Expected a tuple of size 2"},
        {"{" + base + R"(,"dash":[4,2,1]})", "trailing characters", "invalid length 3, expected fewer elements in array",
         "invalid length 3, expected 2 elements in sequence", kOk},
        {"{" + base + R"(,"dash":"4 2"})", "invalid type: string \"4 2\", expected a tuple of size 2", kSame, kSame,
         "Invalid type string \"4 2\". Expected a tuple of size 2"},
        {"{" + base + R"(,"dash":{"dash":4,"gap":2}})", "invalid type: map, expected a tuple of size 2", kSame, kSame,
         "Invalid type map. Expected a tuple of size 2"},
        {"{" + base + R"(,"dash":["a",1]})", "invalid type: string \"a\", expected f32", kSame, kSame,
         "Invalid type string \"a\". Expected f32"},
        {"{" + base + R"(,"cap":"Butt"})", "duplicate field `cap`", kOk, kSame, kSkip},
        {R"({"color":)" + black + R"(,"width":2,"cap":"Miter","join":"Miter"})",
         "unknown variant `Miter`, expected " + caps, kSame, kSame, "Unknown variant Miter. Expected one of Butt, Round, Square"},
        {R"({"color":)" + black + R"(,"width":2,"cap":"Round","join":"Round"})", kOk},
        {R"({"color":)" + black + R"(,"width":2,"cap":"butt","join":"Miter"})", "unknown variant `butt`, expected " + caps,
         kSame, kSame, "Unknown variant butt. Expected one of Butt, Round, Square"},
        {R"({"color":)" + black + R"(,"width":2,"cap":1,"join":"Miter"})", "expected value",
         "invalid type: integer `1`, expected string or map", kAsTree, "Invalid type integer `1`. Expected string or map"},
        {R"({"color":)" + black + R"(,"width":2,"cap":{"Butt":0},"join":"Miter"})", "invalid type: integer `0`, expected unit",
         kSame, kSame, "Invalid type integer `0`. Expected unit"},
        {R"({"color":)" + black + R"(,"width":2,"cap":{"Butt":null,"Round":null},"join":"Miter"})", "expected value",
         "invalid value: map, expected map with a single key", kAsTree, "Invalid value map. Expected map with a single key"},
        {"{" + base + R"(,"alignment":"Middle"})",
         "unknown variant `Middle`, expected one of `Center`, `Inside`, `Outside`", kSame, kSame,
         "Unknown variant Middle. Expected one of Center, Inside, Outside"},
        {"{" + base + R"(,"join":"Bevel","width":null})", "duplicate field `join`", "invalid type: null, expected f32",
         kSame, kSkip},
        {"[]", "invalid length 2, expected struct Stroke with 8 elements", kSame, kSame,
         "Invalid length 2. Expected struct Stroke with 8 elements"},
        {R"(["Inside"])", "invalid length 2, expected struct Stroke with 8 elements", kSame, kSame,
         "Invalid length 2. Expected struct Stroke with 8 elements"},
        {R"(["Inside",null,)" + black + "]", "invalid length 3, expected struct Stroke with 8 elements", kSame, kSame,
         "Invalid length 3. Expected struct Stroke with 8 elements"},
        {R"(["Inside",null,)" + black + R"(,1,"Round","Bevel"])",
         "invalid length 6, expected struct Stroke with 8 elements", kSame, kSame,
         "Invalid length 6. Expected struct Stroke with 8 elements"},
        {R"(["Inside",null,)" + black + R"(,1,"Round","Bevel",null])", kOk},
        {R"(["Inside",null,)" + black + R"(,1,"Round","Bevel",[4,2],1,"extra"])", "trailing characters",
         "invalid length 9, expected fewer elements in array", "invalid length 9, expected 8 elements in sequence", kOk},
        {"\"Stroke\"", "invalid type: string \"Stroke\", expected struct Stroke", kSame, kSame,
         "Invalid type string \"Stroke\". Expected struct Stroke"},
    });
    auto plain = schema::from_text<Stroke>("{" + base + "}");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->alignment, StrokeAlignment::Center);
    EXPECT_FALSE(plain->gradient);
    EXPECT_FALSE(plain->dash);
    EXPECT_EQ(plain->dash_offset, 0.0f);
    EXPECT_EQ(plain->width, 2.0f);
    auto round = schema::from_text<Stroke>(R"({"color":)" + black + R"(,"width":2,"cap":"Round","join":{"Round":null}})");
    ASSERT_TRUE(round);
    EXPECT_EQ(round->cap, StrokeCap::Round);
    EXPECT_EQ(round->join, StrokeJoin::Round);
}

TEST(StrokeRecords, BufferedContentSpecifics) {
    C colour = *json::parse_content(black);
    // Fields by position, the dash wrapped in some, the gradient as an empty option.
    C map = C::map({C::uint(K::U8, 2), colour, C::uint(K::U64, 3), C::f32(1.5f), C::string("cap"), C::string("Square"),
                    C::bytes("join"), C::map({C::uint(K::U64, 2), C::unit()}), C::uint(K::U8, 6),
                    C::some(C::seq({C::uint(K::U64, 4), C::f64(2)})), C::uint(K::U8, 1), C::none(), C::uint(K::U8, 8),
                    C::string("ignored")});
    auto s = schema::from_content<Stroke>(map);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->width, 1.5f);
    EXPECT_EQ(s->cap, StrokeCap::Square);
    EXPECT_EQ(s->join, StrokeJoin::Bevel);
    EXPECT_EQ(s->dash, (std::array<float, 2>{4, 2}));
    EXPECT_FALSE(s->gradient);
    // A unit variant may carry an empty map in buffered content.
    C cap_map = C::map({C::string("color"), colour, C::string("width"), C::f64(1), C::string("cap"),
                        C::map({C::string("Butt"), C::map()}), C::string("join"), C::string("Miter")});
    EXPECT_TRUE(schema::from_content<Stroke>(cap_map));
    C bad_index = C::map({C::string("color"), colour, C::string("width"), C::f64(1), C::string("cap"),
                          C::map({C::uint(K::U8, 3), C::unit()}), C::string("join"), C::string("Miter")});
    EXPECT_EQ(content_error<Stroke>(bad_index), "invalid value: integer `3`, expected variant index 0 <= i < 3");
}

TEST(StrokeRecords, WrittenForms) {
    Stroke s;
    s.color = Rgba{0, 0, 0, 255};
    s.width = 1;
    EXPECT_EQ(written(s), R"({"alignment":"Center","color":{"r":0,"g":0,"b":0,"a":255},"width":1.0,"cap":"Butt",)"
                          R"("join":"Miter","dash":null,"dash_offset":0.0})");
    s.alignment = StrokeAlignment::Outside;
    s.width = 2;
    s.cap = StrokeCap::Round;
    s.dash = std::array<float, 2>{4, 2};
    Style style{Fill{Rgba{255, 0, 0, 255}}, s};
    EXPECT_EQ(written(style), R"({"fill":{"Solid":{"r":255,"g":0,"b":0,"a":255}},"stroke":{"alignment":"Outside",)"
                              R"("color":{"r":0,"g":0,"b":0,"a":255},"width":2.0,"cap":"Round","join":"Miter",)"
                              R"("dash":[4.0,2.0],"dash_offset":0.0}})");
    style.stroke->gradient = two_stop_gradient();
    const std::string with_gradient = written(style);
    EXPECT_NE(with_gradient.find(R"("alignment":"Outside","gradient":{"kind":"Linear")"), std::string::npos);
    auto back = schema::from_text<Style>(with_gradient);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, style);
    auto tree_back = schema::from_value<Style>(schema::to_value(style));
    ASSERT_TRUE(tree_back);
    EXPECT_EQ(*tree_back, style);
    auto content_back = schema::from_content<Style>(*json::parse_content(with_gradient));
    ASSERT_TRUE(content_back);
    EXPECT_EQ(*content_back, style);
    // No gradient: no key. No stroke: null.
    EXPECT_EQ(written(Style{}), R"({"fill":"None","stroke":null})");
    const json::Value tree = schema::to_value(s);
    EXPECT_EQ(tree.find("gradient"), nullptr);
    EXPECT_EQ(tree.find("dash")->to_text(), "[4.0,2.0]");
    // An unknown key read in is not written back.
    auto extra = schema::from_text<Stroke>(R"({"color":)" + black + R"(,"width":2,"cap":"Butt","join":"Miter","miter":4})");
    ASSERT_TRUE(extra);
    EXPECT_EQ(schema::to_text(*extra).find("miter"), std::string::npos);
}

TEST(StyleRecords, StyleAndAppearance) {
    run<Style>({
        {R"({"fill":"None"})", kOk},
        {R"({"fill":"None","stroke":null})", kOk},
        {R"({"stroke":null})", "missing field `fill`", kSame, kSame, "Missing field fill"},
        {R"(["None"])", "invalid length 1, expected struct Style with 2 elements", kSame, kSame,
         "Invalid length 1. Expected struct Style with 2 elements"},
        {"[]", "invalid length 0, expected struct Style with 2 elements", kSame, kSame,
         "Invalid length 0. Expected struct Style with 2 elements"},
        {R"({"Fill":"None"})", "missing field `fill`", kSame, kSame, "Missing field fill"},
    });
    const std::string look = R"("style":{"fill":"None"},"filters":{},"opacity":1,"fill_opacity":0.5,"blend":"Multiply")";
    run<Appearance>({
        {"{" + look + R"(,"blend_interior":true})", kOk},
        {R"({"style":{"fill":"None"},"opacity":1,"fill_opacity":1,"blend":"Normal","blend_interior":false})",
         "missing field `filters`", kSame, kSame, "Missing field filters"},
        {R"({"style":{"fill":"None"},"filters":[],"fill_opacity":1,"blend_interior":false})", "missing field `opacity`", kSame,
         kSame, "Missing field opacity"},
        {R"({"Style":{"fill":"None"},"filters":[],"opacity":1,"fill_opacity":1,"blend":"Normal","blend_interior":false})",
         "missing field `style`", kSame, kSame, "Missing field style"},
        {"{" + look + R"(,"blend_interior":1})", "invalid type: integer `1`, expected a boolean", kSame, kSame,
         "Invalid type integer `1`. Expected a boolean"},
        {"{" + look + R"(,"blend_interior":true,"opacity":null})", "duplicate field `opacity`",
         "invalid type: null, expected f32", kSame, kSkip},
        {R"([{"fill":"None"},{},1,1,"Normal",false])", "invalid length 6, expected struct Appearance with 7 elements", kSame,
         kSame, "Invalid length 6. Expected struct Appearance with 7 elements"},
        {R"([{"fill":"None"},{},1,1,"Normal",false,null])", kOk},
        {R"([{"fill":"None"},{},1,1,"Normal",false,{"data":"AAAA"}])", kOk},
    });
    auto a = schema::from_text<Appearance>("{" + look + R"(,"blend_interior":true})");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->filters.enabled);
    EXPECT_TRUE(a->filters.items.empty());
    EXPECT_EQ(a->opacity, 1.0f);
    EXPECT_FALSE(a->image);
    const std::string text = written(*a);
    EXPECT_TRUE(text.starts_with(R"({"style":{"fill":"None","stroke":null},"filters":{)"));
    EXPECT_TRUE(text.ends_with(R"(,"opacity":1.0,"fill_opacity":0.5,"blend":"Multiply","blend_interior":true,"image":null})"));
}

// ---------------------------------------------------------------------------------------
// Image fills

TEST(ImageFillRecords, Sources) {
    run<ImageFill>({
        {R"({"data":"AAAA"})", kOk},
        {R"({"data":""})", kOk},
        {R"(["iVBORw0KGgo="])", kOk},
        {R"(["AAAA","Contain"])", kOk},
        {R"({"data":"AAAA","focal":{"x":1.5,"y":-2}})", kOk},
        {"[]", "invalid length 0, expected struct ImageFill with 3 elements", kSame, kSame,
         "Invalid length 0. Expected struct ImageFill with 3 elements"},
        {R"({"fit":"Cover"})", "missing field `data`", kSame, kSame, "Missing field data"},
        {R"({"data":5})", "invalid type: integer `5`, expected a string", kSame, kSame,
         "Invalid type integer `5`. Expected a string"},
        {R"({"data":null})", "invalid type: null, expected a string", kSame, kSame, "Invalid type unit value. Expected a string"},
        {R"({"data":"AAAA","fit":"cover"})", "unknown variant `cover`, expected one of `Cover`, `Contain`, `Stretch`", kSame,
         kSame, "Unknown variant cover. Expected one of Cover, Contain, Stretch"},
        {R"({"data":"AAAA","fit":1})", "expected value", "invalid type: integer `1`, expected string or map", kAsTree,
         "Invalid type integer `1`. Expected string or map"},
        {R"({"data":"AAAA","fit":{"Stretch":null}})", kOk},
        {R"(["AAAA","Cover",{"x":0,"y":0},1])", "trailing characters", "invalid length 4, expected fewer elements in array",
         "invalid length 4, expected 3 elements in sequence", kOk},
        {R"("AAAA")", "invalid type: string \"AAAA\", expected struct ImageFill", kSame, kSame,
         "Invalid type string \"AAAA\". Expected struct ImageFill"},
        {R"({"data":"AAAA","data":"AAAA"})", "duplicate field `data`", kOk, kSame, kSkip},
    });
    auto only_data = schema::from_text<ImageFill>(R"(["AAAA"])");
    ASSERT_TRUE(only_data);
    EXPECT_EQ(only_data->fit, ImageFit::Cover);
    EXPECT_EQ(only_data->focal, (Pt{0.5f, 0.5f}));
    auto focal = schema::from_text<ImageFill>(R"({"data":"AAAA","focal":{"x":1.5,"y":-2}})");
    ASSERT_TRUE(focal);
    EXPECT_EQ(focal->focal, (Pt{1.5f, -2}));
    // The optional image of an appearance or a frame.
    EXPECT_EQ(text_error<std::optional<ImageFill>>("5"), "invalid type: integer `5`, expected struct ImageFill");
    auto none = schema::from_text<std::optional<ImageFill>>("null");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

// The text ends up in data: URLs and markup, so anything that is not base64 is refused.
TEST(ImageFillRecords, DataMustBeBase64) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AAA\\\"><script>", "Image fill data is not base64: Invalid symbol 34, offset 3."},
        {"not base64", "Image fill data is not base64: Invalid symbol 32, offset 3."},
        {"AAAAA", "Image fill data is not base64: Invalid input length: 5"},
        {"AA==AA==", "Image fill data is not base64: Invalid symbol 61, offset 2."},
        {std::string(200000, 'A') + "!AAA", "Image fill data is not base64: Invalid symbol 33, offset 200000."},
        {std::string(200001, 'A'), "Image fill data is not base64: Invalid input length: 200001"},
    };
    for (const auto& [data, want] : cases) {
        const std::string in = R"({"data":")" + data + "\"}";
        EXPECT_EQ(text_error<ImageFill>(in), want) << in;
        EXPECT_EQ(tree_error<ImageFill>(in), want) << in;
        EXPECT_EQ(content_error<ImageFill>(in), want) << in;
        EXPECT_EQ(generic_error<ImageFill>(in), want) << in;
    }
    auto framed = schema::from_text<FrameLayout>(R"({"image":{"data":"a b"}})");
    ASSERT_FALSE(framed);
    EXPECT_TRUE(framed.error().starts_with("Image fill data is not base64")) << framed.error();
}

TEST(ImageFillRecords, SizeLimit) {
    constexpr std::size_t kLimit = 134'217'732;
    json::Value fill = json::Value::object();
    fill.as_object().emplace("data", json::Value::string(std::string(kLimit, 'A')));
    auto at_limit = schema::from_value<ImageFill>(fill);
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->data->size(), kLimit);
    // Copies share the text.
    Appearance a;
    a.image = std::move(*at_limit);
    Appearance b = a;
    EXPECT_TRUE(a.image->data.shares_with(b.image->data));

    fill.as_object()["data"].as_string().push_back('A');
    EXPECT_EQ(schema::from_value<ImageFill>(fill).error(), "Image fill exceeds the supported encoded size");
    json::Value look = schema::to_value(Appearance{});
    look.as_object()["image"] = std::move(fill);
    EXPECT_EQ(schema::from_value<Appearance>(look).error(), "Image fill exceeds the supported encoded size");
}

TEST(ImageFillRecords, WrittenForms) {
    ImageFill f{Shared<std::string>(std::string("iVBORw0KGgo=")), ImageFit::Contain, Pt{0.5f, 0.5f}};
    EXPECT_EQ(written(f), R"({"data":"iVBORw0KGgo=","fit":"Contain","focal":{"x":0.5,"y":0.5}})");
    for (auto [fit, name] : {std::pair{ImageFit::Cover, "Cover"}, std::pair{ImageFit::Contain, "Contain"},
                             std::pair{ImageFit::Stretch, "Stretch"}}) {
        f.fit = fit;
        EXPECT_EQ(schema::to_value(f).find("fit")->as_string(), name);
    }
    // An appearance always writes its image, null when none; a frame only when it has one.
    EXPECT_TRUE(written(Appearance{}).ends_with(R"("image":null})"));
    EXPECT_TRUE(schema::to_value(Appearance{}).find("image")->is_null());
    EXPECT_EQ(schema::to_text(FrameLayout{}).find("\"image\""), std::string::npos);
    EXPECT_EQ(schema::to_value(FrameLayout{}).find("image"), nullptr);
    FrameLayout framed;
    framed.image = f;
    EXPECT_NE(written(framed).find(R"("image":{"data":"iVBORw0KGgo=","fit":"Stretch","focal":{"x":0.5,"y":0.5}})"),
              std::string::npos);
    // Two objects holding one text both write it whole.
    Appearance one;
    one.image = f;
    Appearance two = one;
    const std::string pair_text = schema::to_text(std::vector<Appearance>{one, two});
    EXPECT_NE(pair_text.find("iVBORw0KGgo="), pair_text.rfind("iVBORw0KGgo="));
    auto back = schema::from_text<std::vector<Appearance>>(pair_text);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0], one);
}
