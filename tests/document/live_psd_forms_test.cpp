// A document's live-collaboration state and its layers' PSD descriptors as typed records:
// written in declared key order by every sink, read back by every source, and refused with
// the readers' texts.
#include <gtest/gtest.h>

#include <string>

#include "document/live_psd_fixture.h"
#include "document/records_schema.h"
#include "document/three_forms.h"
#include "json/content.h"
#include "json/text_reader.h"
#include "json/value.h"

using namespace tsr;
namespace live_psd = tsr::testing::live_psd;
namespace three = tsr::testing::three_forms;

namespace {

// `text` with the first `from` replaced by `to`.
std::string with(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

const std::string kValueNames =
    "one of `Object`, `List`, `Text`, `Integer`, `Large`, `Double`, `Unit`, `Bool`, `Enum`, `Bytes`, `Class`, "
    "`ObjectArray`, `UnitFloat`";

}  // namespace

TEST(LiveAndPsdForms, WrittenInDeclaredOrder) {
    const Document doc = live_psd::document();
    const std::string text = schema::to_text(doc);
    // "collaboration" is the last key written when there are no comments or layout tokens.
    EXPECT_TRUE(text.ends_with(R"("collaboration":)" + live_psd::kReplica + "}")) << text;
    const std::string layer_head =
        R"("layers":[{"psd_smart":)" + live_psd::kSmartObject + R"(,"psd_type":)" + live_psd::kTypeData + R"(,"id":)";
    EXPECT_NE(text.find(layer_head), std::string::npos) << text;

    // Both passes of a native save agree with the text.
    auto size = schema::count_project_size(doc);
    ASSERT_TRUE(size.has_value()) << size.error();
    EXPECT_EQ(*size, text.size());
    std::string sized(text.size(), '\0');
    ASSERT_TRUE(schema::write_sized(doc, sized.data(), sized.size()).has_value());
    EXPECT_EQ(sized, text);

    // A value tree keeps every object's members in key order.
    const json::Value tree = schema::to_value(doc);
    const json::Value* live = tree.find("collaboration");
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->to_text().starts_with(R"({"actor":"a","base":{"/layers":"List",)")) << live->to_text();
    EXPECT_EQ(schema::to_text(*schema::from_value<collaboration::Replica>(*live)), live_psd::kReplica);
    const json::Value& layer = tree.find("layers")->as_array().at(0);
    EXPECT_TRUE(layer.find("psd_type")->find("warp")->to_text().starts_with(R"({"class":"warp","fields":[)"));

    // A document without either writes neither key.
    Document plain = live_psd::document();
    plain.collaboration.reset();
    plain.layers[0].psd_smart = std::nullopt;
    plain.layers[0].psd_type = std::nullopt;
    const std::string bare = schema::to_text(plain);
    for (const char* key : {R"("collaboration")", R"("psd_smart")", R"("psd_type")", R"("descriptor")"})
        EXPECT_EQ(bare.find(key), std::string::npos) << key;
}

TEST(LiveAndPsdForms, RoundTripThroughEverySource) {
    const Document doc = live_psd::document();
    const std::string text = schema::to_text(doc);
    EXPECT_TRUE(three::read_same<Document>(text) == doc);
    auto tree = schema::from_value<Document>(schema::to_value(doc));
    ASSERT_TRUE(tree.has_value()) << tree.error();
    EXPECT_TRUE(*tree == doc);
    json::Content generic = *json::parse_content(text);
    generic.sort_maps();
    auto from_generic = schema::from_generic<Document>(generic);
    ASSERT_TRUE(from_generic.has_value()) << from_generic.error();
    EXPECT_TRUE(*from_generic == doc);
    EXPECT_EQ(schema::to_text(*from_generic), text);

    // Keys in another order (as a printed value tree has them) read the same; a null replica is none.
    const std::string printed = schema::to_value(doc).to_text();
    EXPECT_TRUE(three::read_same<Document>(printed) == doc);
    const std::string null_live = with(text, R"("collaboration":)" + live_psd::kReplica, R"("collaboration":null)");
    EXPECT_FALSE(three::read_same<Document>(null_live).collaboration.has_value());
}

TEST(LiveAndPsdForms, ReaderErrors) {
    const Document doc = live_psd::document();
    const std::string text = schema::to_text(doc);
    const std::string live = R"("collaboration":)" + live_psd::kReplica;
    const std::string smart = R"("psd_smart":)" + live_psd::kSmartObject;
    const std::string type = R"("psd_type":)" + live_psd::kTypeData;
    const std::string descriptor = R"({"name":"","class":"null","fields":[["Idnt",{"Text":"id-1"}],)";
    const struct {
        std::string from, to, error;
    } cases[] = {
        {live, R"("collaboration":"s1")", "invalid type: string \"s1\", expected struct Replica"},
        {live, R"("collaboration":[])", "invalid length 0, expected struct Replica with 11 elements"},
        {live, R"("collaboration":{"session":"s1","base":{},"changes":[]})", "missing field `actor`"},
        {live, R"("collaboration":{"session":"s1","actor":"a","base":{},"changes":[{}]})", "missing field `id`"},
        {R"("cursor":9)", R"("cursor":"9")", "invalid type: string \"9\", expected u64"},
        {R"("base":{"/layers":"List",)", R"("base":{"/layers":"Lists",)",
         "unknown variant `Lists`, expected one of `Object`, `List`, `Variant`, `Pixels`, `Value`"},
        {smart, R"("psd_smart":{"descriptor":{},"quad":[0,0,0,0,0,0,0,0],"size":[0,0],"preview_transform":[1,0,0,1,0,0]})",
         "missing field `name`"},
        {descriptor, R"({"name":"","class":7,"fields":[["Idnt",{"Text":"id-1"}],)", "invalid type: integer `7`, expected a string"},
        {descriptor, R"({"name":"","class":"null","fields":{},"x":[["Idnt",{"Text":"id-1"}],)",
         "invalid type: map, expected a sequence"},
        {R"(["Idnt",{"Text":"id-1"}])", R"(["Idnt",{"Texte":"id-1"}])", "unknown variant `Texte`, expected " + kValueNames},
        {R"(["Idnt",{"Text":"id-1"}])", R"(["Idnt",{"Text":1}])", "invalid type: integer `1`, expected a string"},
        {R"(["Idnt",{"Text":"id-1"}])", R"(["Idnt","Text"])", "invalid type: unit variant, expected newtype variant"},
        {type, R"("psd_type":{"text":"Hi","warp":{},"bounds":[0,0,0,0]})",
         "invalid type: string \"Hi\", expected struct Descriptor"},
        {R"({"Large":-5})", R"({"Large":-5.5})", "invalid type: floating point `-5.5`, expected i64"},
        {R"({"Enum":{"class":"warpStyle","value":"warpNone"}})", R"({"Enum":{"class":"warpStyle"}})",
         "missing field `value`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        three::refuse<Document>(with(text, c.from, c.to), c.error);
    }
    // Only text and buffered content can hold a key twice, and only their readers take
    // a PSD variant's fields by position.
    const std::string twice = with(text, R"("cursor":9)", R"("cursor":9,"cursor":9)");
    auto reads = three::reads<Document>(twice);
    ASSERT_TRUE(!reads[0] && reads[1] && !reads[2]);
    EXPECT_EQ(reads[0].error(), "duplicate field `cursor`");
    EXPECT_EQ(reads[2].error(), "duplicate field `cursor`");
    const std::string positional =
        with(text, R"({"Unit":{"unit":[35,80,120,108],"value":12.5}})", R"({"Unit":[[35,80,120,108],12.5]})");
    reads = three::reads<Document>(positional);
    ASSERT_TRUE(reads[0] && !reads[1] && reads[2]);
    EXPECT_TRUE(*reads[0] == doc && *reads[2] == doc);
    EXPECT_EQ(reads[1].error(), "invalid type: sequence, expected struct variant");
}
