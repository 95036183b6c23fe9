#include <gtest/gtest.h>

#include <string>

#include "document/effects.h"
#include "document/records_schema.h"
#include "tree_cases.h"

using namespace tsr;
using tree_cases::from_tree;
using tree_cases::run;

namespace {
std::string numbers(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? ",0" : "0");
    return s + "]";
}
const std::string kColor = "[1,2,3,4]";
}  // namespace

TEST(FxFromTree, Reads) {
    auto blur = from_tree<Fx>(R"({"Blur":{"std":2}})");
    ASSERT_TRUE(blur) << blur.error();
    EXPECT_EQ(std::get<Fx::Blur>(blur->v).std, 2.0f);
    auto glass = from_tree<Fx>(R"({"DarivUzodu":[1.5]})");
    ASSERT_TRUE(glass) << glass.error();
    DarivUzodu want;
    want.ior = 1.5f;
    EXPECT_EQ(std::get<DarivUzodu>(glass->v), want);
    auto glow = from_tree<Fx>(R"({"InnerGlow":{"blur":1,"color":)" + kColor + R"(,"source":{"Center":null}}})");
    ASSERT_TRUE(glow) << glow.error();
    EXPECT_EQ(std::get<Fx::InnerGlow>(glow->v).source, GlowSource::Center);
}

TEST(FxFromTree, Errors) {
    const std::string single = "invalid value: map, expected map with a single key";
    run<Fx>({
        {"\"DarivUzodu\"", "invalid type: unit variant, expected newtype variant"},
        {"\"Blur\"", "invalid type: unit variant, expected struct variant"},
        {R"({"Blur":[2.0]})", "invalid type: sequence, expected struct variant"},
        {R"({"Shadow":{"blur":1,"color":)" + kColor + "}}", "missing field `dx`"},
        {R"({"Shadow":{"opacity":"x","color":5}})", "invalid type: integer `5`, expected struct Rgba"},
        {"{}", single},
        {R"({"Blur":{"std":1},"Offset":{"dx":0,"dy":0}})", single},
        {"5", "invalid type: integer `5`, expected string or map"},
        {R"({"DarivUzodu":)" + numbers(11) + "}", "invalid length 11, expected fewer elements in array"},
        {R"({"DarivUzodu":["x"]})", "invalid type: string \"x\", expected f32"},
        {R"({"ColorMatrix":{"values":)" + numbers(3) + "}}", "invalid length 3, expected an array of length 20"},
        {R"({"ColorMatrix":{"values":)" + numbers(21) + "}}", "invalid length 21, expected fewer elements in array"},
        {R"({"Displacement":{"scale":1,"x_ch":300,"y_ch":0}})", "invalid value: integer `300`, expected u8"},
        {R"({"Displacement":{"scale":1,"x_ch":1.0,"y_ch":0}})", "invalid type: floating point `1.0`, expected u8"},
        {R"({"Turbulence":{"fractal":1,"base":1,"octaves":1,"seed":1}})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"InnerGlow":{"blur":1,"color":)" + kColor + R"(,"source":{"Center":1}}})",
         "invalid type: integer `1`, expected unit"},
        {R"({"InnerGlow":{"blur":1,"color":)" + kColor + R"(,"source":"center"}})",
         "unknown variant `center`, expected `Edge` or `Center`"},
    });
}
