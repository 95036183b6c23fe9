#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/schema/schema.h"
#include "json/text_reader.h"
#include "project/native.h"
#include "project/project.h"
#include "document/raw_list.h"
#include "resources/pixel_budget.h"

using namespace tsr;

namespace testdoc {
namespace schema = tsr::schema;

struct Board {
    std::uint64_t id = 0;
    std::string name;
    float width = 0;
    bool operator==(const Board&) const = default;
};
const schema::RecordDesc& describe(schema::tag<Board>) {
    static const schema::Record r{"Board", schema::field<&Board::id>("id"), schema::field<&Board::name>("name"),
                                  schema::field<&Board::width>("width")};
    return r.desc;
}

struct Doc {
    std::string name;
    std::vector<Board> artboards;
    bool operator==(const Doc&) const = default;
};
const schema::RecordDesc& describe(schema::tag<Doc>) {
    static const schema::Record r{"Doc", schema::field<&Doc::name>("name"),
                                  schema::field<&Doc::artboards, schema::dflt, document::RawList<Board>>("artboards")};
    return r.desc;
}

// A document whose text changes every time it is written.
struct Restless {
    static inline int writes = 0;
};
struct RestlessCodec {
    static bool read(schema::De&, Restless&) { return true; }
    static bool write(json::Emitter& e, const Restless&) { return e.string(std::string(static_cast<std::size_t>(++Restless::writes), 'x')); }
};
struct RestlessDoc {
    Restless r;
};
const schema::RecordDesc& describe(schema::tag<RestlessDoc>) {
    static const schema::Record r{"RestlessDoc", schema::field<&RestlessDoc::r, 0, RestlessCodec>("r")};
    return r.desc;
}

}  // namespace testdoc

using TestProject = project::BasicProject<testdoc::Doc>;

TEST(ProjectContainer, ReadsEitherFormInAnyKeyOrder) {
    struct Case {
        std::string text;
        std::string error;  // empty: reads
    };
    for (const Case& c : std::initializer_list<Case>{
             {"{\"doc\":{\"name\":\"a\"},\"version\":7}", ""},
             {"{\"version\":7,\"doc\":{\"name\":\"a\"},\"extra\":[1,{\"x\":null}]}", ""},
             {"[7,{\"name\":\"a\"}]", ""},
             {"[7,{\"name\":\"a\"},{\"k\":\"v\"}]", ""},
             {"{\"version\":7}", "missing field `doc` at line 1 column 13"},
             {"{}", "missing field `version` at line 1 column 2"},
             {"[7]", "invalid length 1, expected struct Project with 3 elements at line 1 column 3"},
             {"[]", "invalid length 0, expected struct Project with 3 elements at line 1 column 2"},
             {"[7,{\"name\":\"a\"},{},1]", "trailing characters at line 1 column 20"},
             {"{\"version\":1,\"version\":2,\"doc\":{\"name\":\"a\"}}", "duplicate field `version` at line 1 column 22"},
             {"{\"version\":4294967296,\"doc\":{\"name\":\"a\"}}",
              "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
             {"7", "invalid type: integer `7`, expected struct Project at line 1 column 1"},
             {"{\"version\":7,\"doc\":{\"name\":\"a\"}} x", "trailing characters at line 1 column 34"},
         }) {
        auto p = schema::from_text<TestProject>(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(p) << c.text << ": " << p.error();
            EXPECT_EQ(p->version, 7u);
            EXPECT_EQ(p->doc.name, "a");
        } else {
            ASSERT_FALSE(p) << c.text;
            EXPECT_EQ(p.error(), c.error);
        }
    }
}

TEST(ProjectContainer, SvgSourcesAreWrittenInKeyOrderAndOnlyWhenPresent) {
    TestProject p;
    p.version = 3;
    p.doc.name = "n";
    EXPECT_EQ(schema::to_text(p), "{\"version\":3,\"doc\":{\"name\":\"n\",\"artboards\":[]}}");
    p.svg_sources["b"] = std::make_shared<const std::string>("<svg/>");
    p.svg_sources["a"] = std::make_shared<const std::string>("<svg id=\"a\"/>");
    std::string text = schema::to_text(p);
    EXPECT_EQ(text,
              "{\"version\":3,\"doc\":{\"name\":\"n\",\"artboards\":[]},\"svg_sources\":{\"a\":\"<svg id=\\\"a\\\"/>\","
              "\"b\":\"<svg/>\"}}");
    auto back = schema::from_text<TestProject>(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->svg_sources.size(), 2u);
    EXPECT_EQ(*back->svg_sources.at("a"), "<svg id=\"a\"/>");
    // A key given twice inside the map keeps the later text.
    auto twice = schema::from_text<TestProject>("{\"version\":1,\"doc\":{\"name\":\"\"},\"svg_sources\":{\"k\":\"1\",\"k\":\"2\"}}");
    ASSERT_TRUE(twice);
    EXPECT_EQ(*twice->svg_sources.at("k"), "2");
}

TEST(ProjectContainer, TwoPassEncodingFillsABudgetedBufferExactly) {
    TestProject p;
    p.version = 9;
    p.doc.name = std::string("esc\"aped\x01", 9);
    p.doc.artboards = {{1, "A", 1e13f}, {2, "B", 1.5e-7f}};
    p.svg_sources["s"] = std::make_shared<const std::string>("<svg>\n</svg>");
    auto before = PixelBudget::global()->snapshot().reserved;
    auto out = project::encode_two_pass(p);
    ASSERT_TRUE(out) << out.error();
    std::string text(reinterpret_cast<const char*>(out->samples().data()), out->size());
    EXPECT_EQ(text, schema::to_text(p));
    EXPECT_EQ(out->capacity(), text.size());
    EXPECT_GE(PixelBudget::global()->snapshot().reserved, before + text.size());

    testdoc::RestlessDoc restless;
    auto changed = project::encode_two_pass(restless);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "Project changed during encoding");
}

TEST(RawArtboards, CountOrList) {
    struct Case {
        std::string value;
        std::size_t count;  // boards read, or 0 when the read fails
    };
    for (const Case& c : std::initializer_list<Case>{
             {"3", 3}, {"0", 1}, {"1", 1}, {"[]", 0}, {"[{\"id\":5,\"name\":\"x\",\"width\":2}]", 1},
             {"[[5,\"x\",2]]", 1}, {"-1", 0}, {"2.5", 0}, {"\"x\"", 0}, {"4294967296", 0}, {"[{\"id\":5}]", 0}}) {
        std::string text = "{\"name\":\"d\",\"artboards\":" + c.value + "}";
        auto from_text = schema::from_text<testdoc::Doc>(text);
        auto tree = json::parse(text);
        ASSERT_TRUE(tree);
        auto from_tree = schema::from_value<testdoc::Doc>(*tree);
        bool should_read = c.count > 0 || c.value == "[]";
        for (const auto* r : {&from_text, &from_tree}) {
            if (should_read) {
                ASSERT_TRUE(*r) << c.value << ": " << r->error();
                EXPECT_EQ((*r)->artboards.size(), c.count) << c.value;
            } else {
                ASSERT_FALSE(*r) << c.value;
                EXPECT_EQ(r->error().substr(0, 51), "data did not match any variant of untagged enum Raw") << c.value;
            }
        }
    }
    auto blank = schema::from_text<testdoc::Doc>("{\"name\":\"d\",\"artboards\":2}");
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->artboards[1], testdoc::Board{});
    // A count no real document reaches is refused, not attempted.
    auto huge = schema::from_text<testdoc::Doc>("{\"name\":\"d\",\"artboards\":4294967295}");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "Document stores 4294967295 artboards; at most 10000 are supported at line 1 column 34");
}

TEST(NativeProject, DocumentsRoundTripAndReadTheOldArtboardCount) {
    Project p;
    p.version = 1;
    p.doc = Document::create("Poster", false, 2, false, 800, 600, 72, false);
    std::string text = schema::to_text(p);
    auto back = schema::from_text<Project>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->doc, p.doc);
    EXPECT_EQ(schema::to_text(*back), text);

    // An old file that stored a count of artboards reads as that many blank artboards.
    auto tree = json::parse(text);
    ASSERT_TRUE(tree);
    tree->as_object().at("doc").as_object().at("artboards") = json::Value::u64(3);
    for (const auto& r : {schema::from_text<Project>(tree->to_text()), schema::from_value<Project>(*tree)}) {
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(r->doc.artboards.size(), 3u);
        EXPECT_EQ(r->doc.artboards[2], Artboard{});
    }
}
