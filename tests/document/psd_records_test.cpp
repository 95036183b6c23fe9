// PSD descriptor values: variant names in order, the written form of every value, reading
// on the text, tree and buffered paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "document/psd_records.h"
#include "document/records_schema.h"
#include "json/content.h"
#include "json/text_reader.h"

using namespace tsr;
using PsdDescriptor = psd::Descriptor;
using psd::Value;
namespace pv = psd::value;

namespace {

const std::string kValueList =
    "one of `Object`, `List`, `Text`, `Integer`, `Large`, `Double`, `Unit`, `Bool`, `Enum`, `Bytes`, `Class`, "
    "`ObjectArray`, `UnitFloat`";

template <class T>
std::string text_error(const std::string& in) {
    auto r = schema::from_text<T>(in);
    EXPECT_FALSE(r.has_value()) << in;
    if (r) return "";
    return r.error().substr(0, r.error().rfind(" at line "));
}
template <class T>
std::string tree_error(const std::string& in) {
    auto tree = json::parse(in);
    EXPECT_TRUE(tree.has_value()) << in;
    auto r = schema::from_value<T>(*tree);
    EXPECT_FALSE(r.has_value()) << in;
    return r ? "" : r.error();
}

const psd::FourCC kPxl{'#', 'P', 'x', 'l'};

}  // namespace

TEST(PsdValues, NamesInDeclarationOrder) {
    const auto& d = describe_variant(schema::tag<Value>{});
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < d.count; ++i) names.push_back(d.variants[i].name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"Object", "List", "Text", "Integer", "Large", "Double", "Unit",
                                                   "Bool", "Enum", "Bytes", "Class", "ObjectArray", "UnitFloat"}));
    EXPECT_EQ(text_error<Value>(R"({"text":"a"})"), "unknown variant `text`, expected " + kValueList);
    EXPECT_EQ(text_error<Value>(R"("Text")"), "invalid type: unit variant, expected newtype variant");
    EXPECT_EQ(text_error<Value>(R"("Unit")"), "invalid type: unit variant, expected struct variant");
    EXPECT_EQ(tree_error<Value>(R"({"Text":"a","Bool":true})"),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(tree_error<Value>("{}"), "invalid value: map, expected map with a single key");
}

TEST(PsdValues, WrittenFormOfEveryValue) {
    PsdDescriptor inner{"", "null", {{"Nm  ", Value{std::string("x")}}}};
    const struct {
        Value value;
        std::string text;
    } cases[] = {
        {{inner}, R"({"Object":{"name":"","class":"null","fields":[["Nm  ",{"Text":"x"}]]}})"},
        {{std::vector<Value>{Value{true}, Value{std::int32_t{-3}}}}, R"({"List":[{"Bool":true},{"Integer":-3}]})"},
        {{std::string("é")}, R"({"Text":"é"})"},
        {{std::int32_t{7}}, R"({"Integer":7})"},
        {{std::numeric_limits<std::int64_t>::min()}, R"({"Large":-9223372036854775808})"},
        {{100.0}, R"({"Double":100.0})"},
        {{pv::Unit{kPxl, 12.5}}, R"({"Unit":{"unit":[35,80,120,108],"value":12.5}})"},
        {{false}, R"({"Bool":false})"},
        {{pv::Enum{"Ornt", "Hrzn"}}, R"({"Enum":{"class":"Ornt","value":"Hrzn"}})"},
        {{pv::Bytes{{'t', 'd', 't', 'a'}, {0, 255}}}, R"({"Bytes":{"kind":[116,100,116,97],"value":[0,255]}})"},
        {{pv::Class{"", "Lyr "}}, R"({"Class":{"name":"","class":"Lyr "}})"},
        {{pv::ObjectArray{"", "rationalPoint", {{"Hrzn", kPxl, {1.0, 2.5}}}}},
         R"({"ObjectArray":{"name":"","class":"rationalPoint","items":[["Hrzn",[35,80,120,108],[1.0,2.5]]]}})"},
        {{pv::UnitFloat{kPxl, 0.1f}}, R"({"UnitFloat":{"unit":[35,80,120,108],"value":0.1}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(schema::to_text(c.value), c.text);
        auto back = schema::from_text<Value>(c.text);
        ASSERT_TRUE(back.has_value()) << c.text << ": " << back.error();
        EXPECT_EQ(*back, c.value) << c.text;
        auto tree = schema::from_value<Value>(schema::to_value(c.value));
        ASSERT_TRUE(tree.has_value()) << c.text << ": " << tree.error();
        EXPECT_EQ(*tree, c.value) << c.text;
    }
}

TEST(PsdValues, PayloadChecks) {
    EXPECT_EQ(text_error<Value>(R"({"Integer":2147483648})"),
              "invalid value: integer `2147483648`, expected i32");
    EXPECT_EQ(text_error<Value>(R"({"Integer":1.0})"), "invalid type: floating point `1.0`, expected i32");
    EXPECT_EQ(std::get<double>(schema::from_text<Value>(R"({"Double":1})")->v), 1.0);
    EXPECT_EQ(text_error<Value>(R"({"Unit":{"unit":[35,80,120],"value":1}})"),
              "invalid length 3, expected an array of length 4");
    EXPECT_EQ(text_error<Value>(R"({"Bytes":{"kind":[1,2,3,4],"value":[256]}})"),
              "invalid value: integer `256`, expected u8");
    EXPECT_EQ(text_error<Value>(R"({"Enum":{"class":"a"}})"), "missing field `value`");
    EXPECT_EQ(text_error<Value>(R"({"Class":{"name":"a","name":"b","class":"c"}})"), "duplicate field `name`");
    EXPECT_EQ(text_error<Value>(R"({"ObjectArray":{"name":"","class":"","items":[["k",[1,2,3,4]]]}})"),
              "invalid length 2, expected a tuple of size 3");
    // Unknown keys are skipped; a positional Unit reads on the text path only.
    auto unit = schema::from_text<Value>(R"({"Unit":{"extra":{"a":[1]},"value":2,"unit":[35,80,120,108]}})");
    ASSERT_TRUE(unit.has_value()) << unit.error();
    EXPECT_EQ(*unit, (Value{pv::Unit{kPxl, 2}}));
    EXPECT_EQ(*schema::from_text<Value>(R"({"Unit":[[35,80,120,108],2]})"), (Value{pv::Unit{kPxl, 2}}));
    EXPECT_EQ(tree_error<Value>(R"({"Unit":[[35,80,120,108],2]})"),
              "invalid type: sequence, expected struct variant");
}

TEST(PsdDescriptors, FieldsKeepOrderAndRepeats) {
    const std::string text =
        R"({"name":"d","class":"Txt ","fields":[["b",{"Integer":1}],["a",{"Bool":true}],["b",{"Integer":2}]]})";
    auto d = schema::from_text<PsdDescriptor>(text);
    ASSERT_TRUE(d.has_value()) << d.error();
    ASSERT_EQ(d->fields.size(), 3u);
    EXPECT_EQ(d->fields[0].first, "b");
    EXPECT_EQ(d->fields[2].second, Value{std::int32_t{2}});
    EXPECT_EQ(schema::to_text(*d), text);
    // Sorted keys, as a printed value tree has them, and the positional form.
    auto sorted = schema::from_text<PsdDescriptor>(R"({"class":"c","fields":[],"name":"n"})");
    ASSERT_TRUE(sorted.has_value());
    EXPECT_EQ(*sorted, (PsdDescriptor{"n", "c", {}}));
    EXPECT_EQ(*schema::from_text<PsdDescriptor>(R"(["n","c",[]])"), (PsdDescriptor{"n", "c", {}}));
    EXPECT_EQ(text_error<PsdDescriptor>(R"(["n","c"])"), "invalid length 2, expected struct Descriptor with 3 elements");
    EXPECT_EQ(text_error<PsdDescriptor>(R"({"name":"n","class":"c","fields":[["k"]]})"),
              "invalid length 1, expected a tuple of size 2");
}
