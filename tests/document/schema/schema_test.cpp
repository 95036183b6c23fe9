#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "document/schema/schema.h"
#include "document/schema/text_source.h"
#include "fixtures.h"
#include "json/content.h"
#include "json/text_reader.h"
#include "json/value.h"

using namespace tsr;
using fixture::Sample;

namespace {

using Outcome = std::optional<std::string>;  // none: the read succeeds
constexpr std::nullopt_t ok = std::nullopt;
const std::string skip = "-";  // the source cannot hold this input

// Reads one text through every source: JSON text, value tree, buffered content and the
// generic value tree.
template <class T>
struct AllSources {
    std::expected<T, std::string> text, tree, content, generic;
};

template <class T>
AllSources<T> read_everywhere(const std::string& text) {
    AllSources<T> r{schema::from_text<T>(text), std::unexpected("no tree"), std::unexpected("no content"),
                    std::unexpected("no generic")};
    if (auto v = json::parse(text)) r.tree = schema::from_value<T>(*v);
    if (auto c = json::parse_content(text)) {
        r.content = schema::from_content<T>(*c);
        json::Content g = *c;
        g.sort_maps();
        r.generic = schema::from_generic<T>(g);
    }
    return r;
}

template <class T>
void expect_outcome(const std::expected<T, std::string>& got, const Outcome& want, const char* source, const std::string& in) {
    if (want == skip) return;
    if (want) {
        ASSERT_FALSE(got.has_value()) << source << ": " << in;
        EXPECT_EQ(got.error(), *want) << source << ": " << in;
    } else {
        EXPECT_TRUE(got.has_value()) << source << ": " << in << " -> " << (got ? std::string() : got.error());
    }
}

struct ErrorCase {
    std::string in;
    Outcome text, tree, content, generic;
};

template <class T>
void run_cases(std::initializer_list<ErrorCase> cases) {
    for (const ErrorCase& c : cases) {
        auto r = read_everywhere<T>(c.in);
        expect_outcome(r.text, c.text, "text", c.in);
        expect_outcome(r.tree, c.tree, "tree", c.in);
        expect_outcome(r.content, c.content, "content", c.in);
        expect_outcome(r.generic, c.generic, "generic", c.in);
    }
}

}  // namespace

TEST(RecordWriting, CompactFormFollowsDeclarationAndOmissionRules) {
    Sample s;
    s.id = 7;
    s.name = "a\"b";
    EXPECT_EQ(schema::to_text(s), "{\"id\":7,\"name\":\"a\\\"b\",\"opacity\":null,\"weight\":1.5,\"bytes\":[],\"precise\":0.0,\"offset\":0}");

    s.opacity = 0.1f;
    s.points = {{1, 2}};
    s.hidden = true;
    s.join = fixture::Join::Bevel;
    s.note = "n";
    s.tags = {{"b", "2"}, {"a", "1"}};
    s.bytes = {0, 17, 255};
    s.precise = 1e16;
    s.offset = -3;
    EXPECT_EQ(schema::to_text(s),
              "{\"id\":7,\"name\":\"a\\\"b\",\"opacity\":0.1,\"weight\":1.5,\"points\":[{\"x\":1.0,\"y\":2.0}],\"hidden\":true,"
              "\"join\":\"Bevel\",\"note\":\"n\",\"tags\":{\"a\":\"1\",\"b\":\"2\"},\"bytes\":[0,17,255],\"precise\":1e+16,"
              "\"offset\":-3}");
}

TEST(RecordWriting, ValueTreeSortsKeysAndWidensF32) {
    Sample s;
    s.id = 1;
    s.opacity = 0.1f;
    json::Value v = schema::to_value(s);
    EXPECT_EQ(v.to_text(),
              "{\"bytes\":[],\"id\":1,\"name\":\"\",\"offset\":0,\"opacity\":0.10000000149011612,\"precise\":0.0,\"weight\":1.5}");
}

TEST(RecordWriting, PrettyForm) {
    fixture::Point p{1, 2};
    EXPECT_EQ(schema::to_pretty_text(p), "{\n  \"x\": 1.0,\n  \"y\": 2.0\n}");
}

TEST(RecordWriting, NonFiniteFloatsBecomeNullAndDoNotReadBack) {
    Sample s;
    s.weight = std::numeric_limits<float>::infinity();
    std::string text = schema::to_text(s);
    EXPECT_NE(text.find("\"weight\":null"), std::string::npos);
    auto back = schema::from_text<Sample>(text);
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error().substr(0, 34), "invalid type: null, expected f32 a");
}

// Every sink of the compact text receives the same bytes, and every source reads them back.
TEST(RecordParity, SinksAgreeAndSourcesRoundTrip) {
    std::vector<Sample> samples(3);
    samples[0].id = 0;
    samples[1].id = 4294967295u;
    samples[1].name = std::string("\x01\t\"\\/\xc3\xa9", 7);
    samples[1].opacity = -0.0f;
    samples[1].points = {{1e13f, 1.5e-7f}, {-1, 0.25f}};
    samples[1].note = "";
    samples[1].tags = {{"z", "\n"}};
    samples[2].weight = 3.4028235e38f;
    samples[2].join = fixture::Join::Round;
    samples[2].precise = 1.0 / 3.0;
    samples[2].offset = INT64_MIN;
    samples[2].bytes.assign(300, 255);
    for (const Sample& s : samples) {
        std::string text = schema::to_text(s);
        auto counted = schema::count_project_size(s);
        ASSERT_TRUE(counted);
        EXPECT_EQ(*counted, text.size());
        auto idml = schema::count_idml_size(s);
        ASSERT_TRUE(idml);
        EXPECT_EQ(*idml, text.size());
        auto lib = schema::write_library(s);
        ASSERT_TRUE(lib);
        EXPECT_EQ(*lib, text);
        std::string sized(text.size(), '\0');
        ASSERT_TRUE(schema::write_sized(s, sized.data(), sized.size()));
        EXPECT_EQ(sized, text);
        std::string too_big(text.size() + 1, '\0');
        auto mismatch = schema::write_sized(s, too_big.data(), too_big.size());
        ASSERT_FALSE(mismatch);
        EXPECT_EQ(mismatch.error(), "Project changed during encoding");

        auto all = read_everywhere<Sample>(text);
        ASSERT_TRUE(all.text) << all.text.error();
        EXPECT_EQ(*all.text, s);
        ASSERT_TRUE(all.tree) << all.tree.error();
        EXPECT_EQ(*all.tree, s);
        ASSERT_TRUE(all.content) << all.content.error();
        EXPECT_EQ(*all.content, s);
        ASSERT_TRUE(all.generic) << all.generic.error();
        EXPECT_EQ(*all.generic, s);
        auto from_tree = schema::from_value<Sample>(schema::to_value(s));
        ASSERT_TRUE(from_tree);
        EXPECT_EQ(*from_tree, s);
    }
}

TEST(RecordReading, ObjectAndArrayForms) {
    auto a = schema::from_text<Sample>("{\"name\":\"n\",\"id\":3}");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->id, 3u);
    EXPECT_EQ(a->weight, 1.5f);
    EXPECT_FALSE(a->opacity);

    auto b = schema::from_text<Sample>(" [ 3 , \"n\" , 0.5 , 7 , [] , true , \"Round\" , null ] ");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->opacity, 0.5f);
    EXPECT_EQ(b->weight, 7.0f);
    EXPECT_EQ(b->join, fixture::Join::Round);
    EXPECT_TRUE(b->tags.empty());

    auto tail = schema::from_text<fixture::Tail>("[1,2,3]");
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->c, 3);

    // Unknown keys are skipped whatever they hold; case matters.
    std::string deep = std::string(200, '[') + std::string(200, ']');
    auto c = schema::from_text<Sample>("{\"id\":1,\"Opacity\":" + deep + ",\"name\":\"n\",\" id\":{\"a\":[1,{}]}}");
    ASSERT_TRUE(c) << c.error();
    EXPECT_FALSE(c->opacity);
    auto bad_skip = schema::from_text<Sample>("{\"id\":1,\"x\":[1,],\"name\":\"n\"}");
    ASSERT_FALSE(bad_skip);
    EXPECT_EQ(bad_skip.error(), "trailing comma at line 1 column 16");

    // Keys written with escapes match.
    EXPECT_TRUE(schema::from_text<Sample>("{\"\\u0069\\u0064\":1,\"name\":\"n\"}"));

    // An integer becomes the nearest f32 in one rounding: 2^60 + 2^36 + 1 lies just above the
    // midpoint of two f32 values, where a detour through f64 would land on the midpoint and
    // round down to 2^60.
    auto big = schema::from_text<Sample>("{\"id\":1,\"name\":\"n\",\"weight\":1152921573326323713}");
    ASSERT_TRUE(big) << big.error();
    EXPECT_EQ(big->weight, std::ldexp(1.0f, 60) + std::ldexp(1.0f, 37));
}

TEST(RecordReading, ErrorsBySource) {
    const std::string a = "{\"id\":1,\"name\":\"a\"";
    run_cases<Sample>({
        {"{}", "missing field `id` at line 1 column 2", "missing field `id`", "missing field `id`", "Missing field id"},
        {"{\"id\":1}", "missing field `name` at line 1 column 8", "missing field `name`", "missing field `name`",
         "Missing field name"},
        {"{\"id\":1,\"name\":\"a\",\"id\":2}", "duplicate field `id` at line 1 column 23", ok, "duplicate field `id`",
         "Duplicate field id"},
        {"{\"id\":-1,\"name\":\"a\"}", "invalid value: integer `-1`, expected u32 at line 1 column 8",
         "invalid value: integer `-1`, expected u32", "invalid value: integer `-1`, expected u32",
         "Invalid value integer `-1`. Expected u32"},
        {"{\"id\":4294967296,\"name\":\"a\"}", "invalid value: integer `4294967296`, expected u32 at line 1 column 16",
         "invalid value: integer `4294967296`, expected u32", "invalid value: integer `4294967296`, expected u32",
         "Invalid value integer `4294967296`. Expected u32"},
        {"{\"id\":1.5,\"name\":\"a\"}", "invalid type: floating point `1.5`, expected u32 at line 1 column 9",
         "invalid type: floating point `1.5`, expected u32", "invalid type: floating point `1.5`, expected u32",
         "Invalid type floating point `1.5`. Expected u32"},
        {a + ",\"weight\":null}", "invalid type: null, expected f32 at line 1 column 32", "invalid type: null, expected f32",
         "invalid type: null, expected f32", "Invalid type unit value. Expected f32"},
        {a + ",\"weight\":7}", ok, ok, ok, ok},
        {a + ",\"name\":true}", "duplicate field `name` at line 1 column 25", "invalid type: boolean `true`, expected a string", "duplicate field `name`", "Duplicate field name"},
        {"[1,\"a\"]", "invalid length 2, expected struct Sample with 12 elements at line 1 column 7",
         "invalid length 2, expected struct Sample with 12 elements",
         "invalid length 2, expected struct Sample with 12 elements",
         "Invalid length 2. Expected struct Sample with 12 elements"},
        // An optional field without a default is required in the positional form.
        {"[1,\"a\",null]", "invalid length 7, expected struct Sample with 12 elements at line 1 column 12",
         "invalid length 7, expected struct Sample with 12 elements", "invalid length 7, expected struct Sample with 12 elements",
         "Invalid length 7. Expected struct Sample with 12 elements"},
        {"[1,\"a\",null,1,[],false,\"Miter\",null]", ok, ok, ok, ok},
        {"[1,\"a\",null,1,[],false,\"Miter\",null,{},[],0,0,1]", "trailing characters at line 1 column 47",
         "invalid length 13, expected fewer elements in array", "invalid length 13, expected 12 elements in sequence", ok},
        {"[1,\"a\",null,1,[],false,\"Miter\",null,{},[],0,0,]", "trailing comma at line 1 column 47", skip, skip, skip},
        {a + ",\"join\":\"round\"}", "unknown variant `round`, expected one of `Miter`, `Round`, `Bevel` at line 1 column 33",
         "unknown variant `round`, expected one of `Miter`, `Round`, `Bevel`",
         "unknown variant `round`, expected one of `Miter`, `Round`, `Bevel`",
         "Unknown variant round. Expected one of Miter, Round, Bevel"},
        {a + ",\"join\":{\"Round\":null}}", ok, ok, ok, ok},
        {a + ",\"join\":{\"Round\":null,\"Bevel\":null}}", "expected value at line 1 column 40",
         "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key",
         "Invalid value map. Expected map with a single key"},
        {a + ",\"join\":{}}", "expected value at line 1 column 28", "invalid value: map, expected map with a single key",
         "invalid value: map, expected map with a single key", "Invalid value map. Expected map with a single key"},
        {a + ",\"join\":5}", "expected value at line 1 column 27", "invalid type: integer `5`, expected string or map",
         "invalid type: integer `5`, expected string or map", "Invalid type integer `5`. Expected string or map"},
        {a + ",\"join\":2}", "expected value at line 1 column 27", "invalid type: integer `2`, expected string or map",
         "invalid type: integer `2`, expected string or map", "Invalid type integer `2`. Expected string or map"},
        {a + ",\"join\":{\"Round\":1}}", "invalid type: integer `1`, expected unit at line 1 column 36",
         "invalid type: integer `1`, expected unit", "invalid type: integer `1`, expected unit",
         "Invalid type integer `1`. Expected unit"},
        {"\"x\"", "invalid type: string \"x\", expected struct Sample at line 1 column 3",
         "invalid type: string \"x\", expected struct Sample", "invalid type: string \"x\", expected struct Sample",
         "Invalid type string \"x\". Expected struct Sample"},
        {a + ",\"points\":{}}", "invalid type: map, expected a sequence at line 1 column 28",
         "invalid type: map, expected a sequence", "invalid type: map, expected a sequence",
         "Invalid type map. Expected a sequence"},
        {a + ",\"hidden\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 29",
         "invalid type: integer `1`, expected a boolean", "invalid type: integer `1`, expected a boolean",
         "Invalid type integer `1`. Expected a boolean"},
    });
    run_cases<fixture::Tail>({
        {"[]", "invalid length 2, expected struct Tail with 3 elements at line 1 column 2",
         "invalid length 2, expected struct Tail with 3 elements", "invalid length 2, expected struct Tail with 3 elements",
         "Invalid length 2. Expected struct Tail with 3 elements"},
        {"{\"c\":1}", ok, ok, ok, ok},
    });
}

TEST(RecordReading, RefusedUnknownKeys) {
    run_cases<fixture::Strict>({
        {"{\"w\":1,\"h\":1,\"data\":[],\"native\":null,\"depth\":1}",
         "unknown field `depth`, expected one of `w`, `h`, `data`, `native` at line 1 column 44",
         "unknown field `depth`, expected one of `w`, `h`, `data`, `native`",
         "unknown field `depth`, expected one of `w`, `h`, `data`, `native`",
         "Unknown field depth. Expected one of w, h, data, native"},
    });
    // Buffered content may name fields by position.
    json::Content c = json::Content::map();
    c.items = {json::Content::uint(json::Content::Kind::U64, 3), json::Content::string("rgba"),
               json::Content::uint(json::Content::Kind::U8, 0), json::Content::uint(json::Content::Kind::U64, 2),
               json::Content::string("h"), json::Content::uint(json::Content::Kind::U64, 3),
               json::Content::string("data"), json::Content::seq()};
    auto r = schema::from_content<fixture::Strict>(c);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->w, 2u);
    EXPECT_EQ(r->native, "rgba");
    c.items.push_back(json::Content::uint(json::Content::Kind::U64, 7));
    c.items.push_back(json::Content::unit());
    EXPECT_EQ(schema::from_content<fixture::Strict>(c).error(), "invalid value: integer `7`, expected field index 0 <= i < 4");
    c.items.back() = json::Content::unit();
    c.items[c.items.size() - 2] = json::Content::sint(json::Content::Kind::I64, 1);
    EXPECT_EQ(schema::from_content<fixture::Strict>(c).error(), "invalid type: integer `1`, expected field identifier");
}

TEST(EnumReading, VariantsWithData) {
    run_cases<fixture::PaintBox>({
        {"{\"paint\":\"None\"}", ok, ok, ok, ok},
        {"{\"paint\":\"Solid\"}", "invalid type: unit variant, expected newtype variant at line 1 column 16",
         "invalid type: unit variant, expected newtype variant", "invalid type: unit variant, expected newtype variant",
         "Invalid type unit variant. Expected newtype variant"},
        {"{\"paint\":{\"Solid\":{\"r\":1,\"g\":2,\"b\":3,\"a\":4}}}", ok, ok, ok, ok},
        {"{\"paint\":{\"Linear\":[[0,0],[1,1]]}}", ok, "invalid type: sequence, expected struct variant", ok,
         "Invalid type sequence. Expected struct variant"},
        {"{\"paint\":{\"Linear\":{\"from\":[0],\"to\":[1,1]}}}",
         "invalid length 1, expected an array of length 2 at line 1 column 30",
         "invalid length 1, expected an array of length 2", "invalid length 1, expected an array of length 2",
         "Invalid length 1. Expected an array of length 2"},
        {"{\"paint\":{\"Linear\":{\"from\":[0,1,2],\"to\":[1,1]}}}", "trailing characters at line 1 column 33",
         "invalid length 3, expected fewer elements in array", "invalid length 3, expected 2 elements in sequence", ok},
        {"{\"paint\":{\"Linear\":{\"from\":[0,0]}}}", "missing field `to` at line 1 column 33", "missing field `to`",
         "missing field `to`", "Missing field to"},
        {"{\"paint\":{\"Two\":1}}", "unknown variant `Two`, expected one of `None`, `Solid`, `Linear` at line 1 column 15",
         "unknown variant `Two`, expected one of `None`, `Solid`, `Linear`",
         "unknown variant `Two`, expected one of `None`, `Solid`, `Linear`",
         "Unknown variant Two. Expected one of None, Solid, Linear"},
        {"{\"paint\":null}", "expected value at line 1 column 10", "invalid type: null, expected string or map",
         "invalid type: null, expected string or map", "Invalid type unit value. Expected string or map"},
    });
    fixture::PaintBox box{fixture::Linear{{0, 0.5f}, {1, 1}}};
    EXPECT_EQ(schema::to_text(box), "{\"paint\":{\"Linear\":{\"from\":[0.0,0.5],\"to\":[1.0,1.0]}}}");
    box.paint = fixture::None{};
    EXPECT_EQ(schema::to_text(box), "{\"paint\":\"None\"}");
    box.paint = fixture::Color{1, 2, 3, 4};
    EXPECT_EQ(schema::to_text(box), "{\"paint\":{\"Solid\":{\"r\":1,\"g\":2,\"b\":3,\"a\":4}}}");
}

TEST(EnumReading, NameLists) {
    std::string_view one[] = {"A"};
    std::string_view two[] = {"Alpha", "Luminance"};
    EXPECT_EQ(schema::name_list(one), "`A`");
    EXPECT_EQ(schema::name_list(two), "`Alpha` or `Luminance`");
}

TEST(EnumReading, InternallyTagged) {
    run_cases<fixture::EditBox>({
        {"{\"edit\":{\"path\":\"a\"}}", "missing field `type` at line 1 column 20", "missing field `type`",
         "missing field `type`", "Missing field type"},
        {"{\"edit\":{\"type\":\"Write\",\"path\":\"a\"}}",
         "unknown variant `Write`, expected `write` or `toggle` at line 1 column 35",
         "unknown variant `Write`, expected `write` or `toggle`", "unknown variant `Write`, expected `write` or `toggle`",
         "Unknown variant Write. Expected one of write, toggle"},
        {"{\"edit\":{\"path\":\"p\",\"type\":\"toggle\",\"on\":true}}", ok, ok, ok, ok},
    });
    fixture::EditBox e{fixture::Toggle{"p", true}};
    std::string text = schema::to_text(e);
    EXPECT_EQ(text, "{\"edit\":{\"type\":\"toggle\",\"path\":\"p\",\"on\":true}}");
    auto back = schema::from_text<fixture::EditBox>(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, e);
}

TEST(EnumReading, UntaggedTriesVariantsInOrder) {
    run_cases<fixture::Layout>({
        {"{\"slots\":3}", ok, ok, ok, ok},
        {"{\"slots\":[{\"x\":1,\"y\":2},[3,4]]}", ok, ok, ok, ok},
        {"{\"slots\":-1}", "data did not match any variant of untagged enum Slots at line 1 column 11",
         "data did not match any variant of untagged enum Slots", "data did not match any variant of untagged enum Slots",
         "data did not match any variant of untagged enum Slots"},
        {"{\"slots\":2.5}", "data did not match any variant of untagged enum Slots at line 1 column 12",
         "data did not match any variant of untagged enum Slots", "data did not match any variant of untagged enum Slots",
         "data did not match any variant of untagged enum Slots"},
        {"{\"slots\":\"x\"}", "data did not match any variant of untagged enum Slots at line 1 column 12",
         "data did not match any variant of untagged enum Slots", "data did not match any variant of untagged enum Slots",
         "data did not match any variant of untagged enum Slots"},
    });
    auto r = schema::from_text<fixture::Layout>("{\"slots\":[{\"x\":1,\"y\":2}]}");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->slots.index(), 1u);
    EXPECT_EQ(schema::to_text(*r), "{\"slots\":[{\"x\":1.0,\"y\":2.0}]}");
}

TEST(IntegerKeyedMaps, NumericOrderAndKeyErrors) {
    auto r = schema::from_text<fixture::Layout>("{\"slots\":1,\"pages\":{\"17\":\"a\", \"2\":\"b\"}}");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(schema::to_text(*r), "{\"slots\":1,\"pages\":{\"2\":\"b\",\"17\":\"a\"}}");
    struct Case {
        std::string pages, error;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"{\"x1\":\"a\"}", "invalid value: expected key to be a number in quotes at line 1 column 22"},
             {"{\"12 \":\"a\"}", "expected `\"` at line 1 column 24"},
             {"{\"-1\":\"a\"}", "invalid value: integer `-1`, expected u64 at line 1 column 23"},
             {"{\"1\":\"a\",}", "trailing comma at line 1 column 29"},
             {"{\"1\":\"a\" \"2\":\"b\"}", "expected `,` or `}` at line 1 column 29"},
         }) {
        auto e = schema::from_text<fixture::Layout>("{\"slots\":1,\"pages\":" + c.pages + "}");
        ASSERT_FALSE(e) << c.pages;
        EXPECT_EQ(e.error(), c.error);
    }
}

TEST(TextSource, ReadNextElement) {
    struct Case {
        std::string text;
        std::vector<int> steps;  // results of successive calls, reading a number after each 1
        std::string error;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"[ ]", {0}, ""},
             {"[]", {0}, ""},
             {"[1 ,\t2\n]", {1, 1, 0}, ""},
             {"[1,]", {1, -1}, "trailing comma at line 1 column 4"},
             {"[1 2]", {1, -1}, "expected `,` or `]` at line 1 column 4"},
             {"[1\f]", {1, -1}, "expected `,` or `]` at line 1 column 3"},
             {"[1", {1, -1}, "EOF while parsing a list at line 1 column 2"},
             {"[1,", {1, -1}, "EOF while parsing a value at line 1 column 3"},
         }) {
        json::TextReader r(c.text);
        schema::TextDe de(r);
        ASSERT_EQ(r.peek(), '[');
        r.bump();
        bool first = true;
        for (int want : c.steps) {
            int got = de.read_next_element(first);
            ASSERT_EQ(got, want) << c.text;
            if (got == 1) {
                std::uint64_t n;
                ASSERT_TRUE(de.read_u64(n, UINT64_MAX, "u64"));
            }
            if (got == 0) {
                EXPECT_EQ(r.peek(), ']');
            }
        }
        if (!c.error.empty()) {
            EXPECT_EQ(r.error_message(), c.error) << c.text;
        }
    }
}

TEST(TextSource, NestingBudgetCountsTypedContainers) {
    // Unknown keys skip without limit; values read into records and captures count.
    auto r = schema::from_text<Sample>("{\"id\":1,\"name\":\"a\",\"zzz\":" + std::string(500, '[') + std::string(500, ']') + "}");
    EXPECT_TRUE(r);
    auto nested = [](int n) { return "{\"slots\":" + std::string(n, '[') + std::string(n, ']') + "}"; };
    auto deep = schema::from_text<fixture::Layout>(nested(127));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 136");
    auto fits = schema::from_text<fixture::Layout>(nested(126));
    ASSERT_FALSE(fits);
    EXPECT_EQ(fits.error().substr(0, 47), "data did not match any variant of untagged enum");
}

TEST(RecordWriting, FileWriterWritesTheCompactTextAndReportsErrors) {
    Sample s;
    s.id = 5;
    s.points.assign(20000, fixture::Point{1.25f, -2});  // larger than the write buffer
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(schema::write_fd(s, fileno(f)));
    std::string expected = schema::to_text(s);
    std::string got(expected.size() + 1, '\0');
    std::rewind(f);
    got.resize(std::fread(got.data(), 1, got.size(), f));
    std::fclose(f);
    EXPECT_EQ(got, expected);

    auto bad = schema::write_fd(s, -1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Bad file descriptor");
}

namespace fixture {
struct Node {
    std::vector<Node> children;
};
const schema::RecordDesc& describe(schema::tag<Node>) {
    static const schema::Record r{"Node", schema::field<&Node::children, schema::dflt>("children")};
    return r.desc;
}
}  // namespace fixture

TEST(TreeSources, NestingIsLimitedLikeText) {
    auto nested_value = [](int depth) {
        json::Value v = json::Value::object();
        for (int i = 1; i < depth; ++i) {
            json::Value::Object o;
            o.emplace("children", json::Value::array({std::move(v)}));
            v = json::Value::object(std::move(o));
        }
        return v;
    };
    // Each level is a record and a list: 64 levels (127 containers) fit, 65 do not.
    EXPECT_TRUE(schema::from_value<fixture::Node>(nested_value(64)));
    EXPECT_TRUE(schema::from_text<fixture::Node>(nested_value(64).to_text()));
    auto deep = schema::from_value<fixture::Node>(nested_value(65));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "recursion limit exceeded");
    auto deep_content = schema::from_content<fixture::Node>(json::Content::from_value(nested_value(65)));
    ASSERT_FALSE(deep_content);
    EXPECT_EQ(deep_content.error(), "recursion limit exceeded");
    auto deep_text = schema::from_text<fixture::Node>(nested_value(65).to_text());
    ASSERT_FALSE(deep_text);
    EXPECT_EQ(deep_text.error().substr(0, 24), "recursion limit exceeded");
}
