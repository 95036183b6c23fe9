// Stored forms of artwork masks, the PSD and SVG records kept on layers, retained sources and
// the cloud link.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "document/artwork_mask.h"
#include "document/cloud_link.h"
#include "document/psd_data.h"
#include "document/records_schema.h"
#include "document/schema/schema.h"
#include "document/source_attachment.h"
#include "document/svg_filter_graph.h"
#include "json/content.h"
#include "json/text_reader.h"
#include "json/value.h"

using namespace tsr;

namespace {

std::string strip_position(const std::string& e) {
    const auto at = e.rfind(" at line ");
    return at == std::string::npos ? e : e.substr(0, at);
}

struct Case {
    std::string in;
    std::string error;  // empty: every source reads it
};

// JSON text, the value tree and buffered content give the same outcome.
template <class T>
void run_same(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        auto t = schema::from_text<T>(c.in);
        auto v = schema::from_value<T>(*json::parse(c.in));
        auto k = schema::from_content<T>(*json::parse_content(c.in));
        if (c.error.empty()) {
            EXPECT_TRUE(t) << c.in << ": " << t.error();
            EXPECT_TRUE(v) << c.in << ": " << v.error();
            EXPECT_TRUE(k) << c.in << ": " << k.error();
            if (t && v && k) {
                EXPECT_EQ(*t, *v) << c.in;
                EXPECT_EQ(*t, *k) << c.in;
            }
            continue;
        }
        ASSERT_FALSE(t) << c.in;
        EXPECT_EQ(strip_position(t.error()), c.error) << c.in << " (text)";
        ASSERT_FALSE(v) << c.in;
        EXPECT_EQ(v.error(), c.error) << c.in << " (value)";
        ASSERT_FALSE(k) << c.in;
        EXPECT_EQ(k.error(), c.error) << c.in << " (content)";
    }
}

const std::string kId = "[1,0,0,1,0,0]";
const std::string kEmptyDescriptor = R"({"name":"","class":"null","fields":[]})";

}  // namespace

TEST(ArtworkMaskRecord, ReadForms) {
    run_same<ArtworkMask>({
        {R"({"source":{"layer":3},"mode":"Luminance","transform":[1,0,0,1,0,0],"region_transform":[1,0,0,1,0,0]})",
         ""},
        {R"({"source":{"layer":3,"shape":null},"mode":"Luminance","transform":[1,0,0,1,0,0],"region":null,"region_transform":[1,0,0,1,0,0],"extra":{"a":[1]}})",
         ""},
        {"[[3,null],\"Alpha\"," + kId + ",null," + kId + "]", ""},
        {"[[3,null],\"Alpha\"," + kId + ",null]", "invalid length 4, expected struct ArtworkMask with 5 elements"},
        {R"({"source":{"layer":3},"transform":[1,0,0,1,0,0],"region_transform":[1,0,0,1,0,0]})",
         "missing field `mode`"},
        {R"({"transform":[1,0,0,1,0,0],"region_transform":[1,0,0,1,0,0]})", "missing field `source`"},
        {R"({"source":{"layer":3},"mode":"alpha"})", "unknown variant `alpha`, expected `Alpha` or `Luminance`"},
        {R"({"source":{"layer":3},"mode":"Alpha","transform":[1,0,0,1,0]})",
         "invalid length 5, expected an array of length 6"},
        {R"({"source":{"layer":3},"mode":"Alpha","transform":[1,0,0,1,0,"0"]})",
         "invalid type: string \"0\", expected f32"},
        {R"({"source":{"layer":3},"mode":"Alpha","transform":[1,0,0,1,0,0],"region":{"min":{"x":0,"y":0}}})",
         "missing field `max`"},
        {R"({"source":{"layer":-3}})", "invalid value: integer `-3`, expected u64"},
        {R"({"source":{}})", "missing field `layer`"},
    });
    // Buffered content names a variant by position only as the key of a one-entry map.
    const auto mode_as = [](json::Content mode) {
        return schema::from_content<ArtworkMask>(json::Content::map(
            {json::Content::string("source"), *json::parse_content(R"({"layer":1})"), json::Content::string("mode"),
             std::move(mode), json::Content::string("transform"), *json::parse_content("[1,0,0,1,0,0]"),
             json::Content::string("region_transform"), *json::parse_content("[1,0,0,1,0,0]")}));
    };
    auto by_index = mode_as(json::Content::map({json::Content::uint(json::Content::Kind::U64, 2), json::Content::unit()}));
    ASSERT_FALSE(by_index);
    EXPECT_EQ(by_index.error(), "invalid value: integer `2`, expected variant index 0 <= i < 2");
    auto by_key = mode_as(json::Content::map({json::Content::uint(json::Content::Kind::U64, 1), json::Content::unit()}));
    ASSERT_TRUE(by_key) << by_key.error();
    EXPECT_EQ(by_key->mode, ArtworkMaskMode::Luminance);
    auto bare = mode_as(json::Content::uint(json::Content::Kind::U64, 1));
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error(), "invalid type: integer `1`, expected string or map");

    auto huge = schema::from_text<ArtworkMask>(
        R"({"source":{"layer":3},"mode":"Alpha","transform":[1e300,0,0,1,0,0],"region_transform":[1,0,0,1,0,0]})");
    ASSERT_TRUE(huge) << huge.error();
    EXPECT_TRUE(std::isinf(huge->transform[0]));
}

TEST(ArtworkMaskRecord, WrittenForm) {
    ArtworkMask m{{12, std::nullopt}, ArtworkMaskMode::Alpha};
    EXPECT_EQ(schema::to_text(m),
              R"({"source":{"layer":12,"shape":null},"mode":"Alpha","transform":[1.0,0.0,0.0,1.0,0.0,0.0],"region":null,"region_transform":[1.0,0.0,0.0,1.0,0.0,0.0]})");
    m.source.shape = 5;
    m.mode = ArtworkMaskMode::Luminance;
    m.region = Bounds{{0, 0}, {10, 20}};
    const std::string text = schema::to_text(m);
    EXPECT_NE(text.find(R"("source":{"layer":12,"shape":5},"mode":"Luminance")"), std::string::npos);
    EXPECT_NE(text.find(R"("region":{"min":{"x":0.0,"y":0.0},"max":{"x":10.0,"y":20.0}})"), std::string::npos);
    EXPECT_EQ(*schema::from_text<ArtworkMask>(text), m);
    EXPECT_EQ(*schema::from_value<ArtworkMask>(schema::to_value(m)), m);
}

TEST(SmartObjectRecord, FormsAndOmissions) {
    const std::string four = R"("descriptor":)" + kEmptyDescriptor +
                             R"(,"quad":[0,0,10,0,10,10,0,10],"size":[10,10],"preview_transform":[1,0,0,1,0,0])";
    run_same<SmartObject>({
        {"{" + four + "}", ""},
        {"{" + four + R"(,"external_link":null,"edit_path":null})", ""},
        {"{" + four + R"(,"retained_blocks":[[[1,2,3,4],[7,8]],[[1,2,3,4],[]]]})", ""},
        {"{" + four + R"(,"retained_blocks":null})", "invalid type: null, expected a sequence"},
        {"{" + four + R"(,"retained_blocks":[[[1,2,3,4]]]})", "invalid length 1, expected a tuple of size 2"},
        {"{" + four + R"(,"retained_blocks":[[[66,73,77],[]]]})", "invalid length 3, expected an array of length 4"},
        {"{" + four + R"(,"retained_blocks":[[[1,2,3,4],[256]]]})", "invalid value: integer `256`, expected u8"},
        {"{" + four + R"(,"edit_path":42})", "invalid type: integer `42`, expected a string"},
        {R"({"descriptor":)" + kEmptyDescriptor + R"(,"quad":[0,0,10,0,10,10,0],"size":[10,10],"preview_transform":[1,0,0,1,0,0]})",
         "invalid length 7, expected an array of length 8"},
        {R"({"descriptor":)" + kEmptyDescriptor + R"(,"Quad":[0,0,10,0,10,10,0,10],"size":[10,10],"preview_transform":[1,0,0,1,0,0]})",
         "missing field `quad`"},
        {R"([["","null",[]],[0,0,10,0,10,10,0,10],[10,10],[1,0,0,1,0,0]])", ""},
        {R"([["","null",[]],[0,0,10,0,10,10,0,10],[10,10]])", "invalid length 3, expected struct SmartObject with 7 elements"},
        {"3", "invalid type: integer `3`, expected struct SmartObject"},
    });
    // Only text and buffered content can hold a key twice.
    const std::string twice = "{" + four + R"(,"quad":[0,0,0,0,0,0,0,0]})";
    EXPECT_EQ(strip_position(schema::from_text<SmartObject>(twice).error()), "duplicate field `quad`");
    EXPECT_EQ(schema::from_content<SmartObject>(*json::parse_content(twice)).error(), "duplicate field `quad`");

    auto s = schema::from_text<SmartObject>("{" + four + R"(,"external_link":null,"retained_blocks":[]})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(schema::to_text(*s),
              R"({"descriptor":)" + kEmptyDescriptor +
                  R"(,"quad":[0.0,0.0,10.0,0.0,10.0,10.0,0.0,10.0],"size":[10.0,10.0],"preview_transform":[1.0,0.0,0.0,1.0,0.0,0.0]})");
    s->edit_path = "";
    s->retained_blocks.push_back(RetainedBlock{{1, 2, 3, 4}, {7, 8}});
    const std::string text = schema::to_text(*s);
    EXPECT_NE(text.find(R"(,"edit_path":"","retained_blocks":[[[1,2,3,4],[7,8]]]})"), std::string::npos) << text;
    EXPECT_EQ(*schema::from_text<SmartObject>(text), *s);
}

TEST(TypeDataAndSvgFilterGraph, Forms) {
    run_same<TypeData>({
        {R"({"text":)" + kEmptyDescriptor + R"(,"warp":)" + kEmptyDescriptor + R"(,"bounds":[0,0,1,1],"fifth":[1]})", ""},
        {R"({"text":)" + kEmptyDescriptor + R"(,"warp":)" + kEmptyDescriptor + "}", "missing field `bounds`"},
        {R"([["","",[]],["","",[]]])", "invalid length 2, expected struct TypeData with 3 elements"},
    });
    run_same<SvgFilterGraph>({
        {R"({"definitions":"<filter/>","original_definitions":"","filters":["f"],"transform":[1,0,0,1,0,0]})", ""},
        {R"(["<filter/>","",["f"],[1,0,0,1,0,0]])", ""},
        {R"({"definitions":"","original_definitions":"","filters":[]})", "missing field `transform`"},
        {R"(["","",[]])", "invalid length 3, expected struct SvgFilterGraph with 5 elements"},
    });
    auto g = schema::from_text<SvgFilterGraph>(R"(["a","b",["f"],[1,0,0,1,0,0]])");
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(schema::to_text(*g),
              R"({"definitions":"a","original_definitions":"b","filters":["f"],"transform":[1.0,0.0,0.0,1.0,0.0,0.0],"reductions":[]})");
}

TEST(SourceAttachmentRecord, FormsAndData) {
    const std::string sha = source_attachment::sha256_hex({1, 2, 3});
    const std::string id = source_attachment::id_from_digest(sha);
    const std::string head = R"("id":")" + id + R"(","name":"a.ai","format":"illustrator","sha256":")" + sha + "\"";
    run_same<SourceAttachment>({
        {"{" + head + R"(,"data":"AQID","x":1})", ""},
        {"{" + head + R"(,"data":""})", ""},
        {"{" + head + "}", "missing field `data`"},
        {R"({"name":"n"})", "missing field `id`"},
        {R"(["a","b","c","d"])", "invalid length 4, expected struct SourceAttachment with 5 elements"},
        {"{" + head + R"(,"data":"AQI"})", "Invalid padding"},
        {"{" + head + R"(,"data":7})", "invalid type: integer `7`, expected a string"},
    });
    SourceAttachment s = *schema::from_text<SourceAttachment>("{" + head + R"(,"data":"AQID"})");
    EXPECT_TRUE(s.verify());
    EXPECT_EQ(schema::to_text(s), "{" + head + R"(,"data":"AQID"})");
    for (auto [bytes, text] : {std::pair<std::vector<std::uint8_t>, std::string>{{1, 2}, "AQI="}, {{1}, "AQ=="}}) {
        s.data = Shared<std::vector<std::uint8_t>>(bytes);
        EXPECT_NE(schema::to_text(s).find("\"data\":\"" + text + "\""), std::string::npos);
    }
}

TEST(CloudLinkRecord, FormsAndOmissions) {
    run_same<CloudLink>({
        {R"({"project_id":"p","document_id":"d"})", ""},
        {R"(["p","d",true])", ""},
        {R"({"project_id":"p"})", "missing field `document_id`"},
        {R"({"enabled":true})", "missing field `project_id`"},
        {R"(["p"])", "invalid length 1, expected struct CloudLink with 6 elements"},
        {R"({"project_id":"p","document_id":"d","collaborators":null})", "invalid type: null, expected a sequence"},
        {R"({"project_id":"p","document_id":"d","enabled":1})", "invalid type: integer `1`, expected a boolean"},
        {"5", "invalid type: integer `5`, expected struct CloudLink"},
    });
    auto c = schema::from_text<CloudLink>(R"({"project_id":"p","document_id":"d","gallery_id":"","collaborators":[]})");
    ASSERT_TRUE(c);
    EXPECT_EQ(schema::to_text(*c), R"({"project_id":"p","document_id":"d","enabled":false,"published":false})");
    EXPECT_TRUE(schema::from_text<CloudLink>(R"(["p","d",true])")->enabled);
    c->collaborators = {"ann"};
    c->gallery_id = "g";
    EXPECT_EQ(schema::to_text(*c),
              R"({"project_id":"p","document_id":"d","enabled":false,"collaborators":["ann"],"published":false,"gallery_id":"g"})");
}
