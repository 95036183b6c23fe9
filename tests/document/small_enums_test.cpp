#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "document/library_files.h"
#include "document/page.h"
#include "document/records_schema.h"
#include "document/schema/schema.h"
#include "document/style.h"
#include "document/text_wrap.h"
#include "tree_cases.h"

using namespace tsr;

using tree_cases::from_tree;
using tree_cases::run;

TEST(ColorFromTree, ArrayAndObjectFormsAgree) {
    auto a = from_tree<Rgba>("[255,0,0,255]");
    auto o = from_tree<Rgba>(R"({"a":255,"b":0,"g":0,"r":255,"alpha":7})");
    ASSERT_TRUE(a && o);
    EXPECT_EQ(*a, (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(*a, *o);
}

TEST(ColorFromTree, Errors) {
    run<Rgba>({
        {R"({"r":1,"g":2,"b":3})", "missing field `a`"},
        {R"({"R":1,"g":2,"b":3,"a":4})", "missing field `r`"},
        {"[1,2,3]", "invalid length 3, expected struct Rgba with 4 elements"},
        {"[1,2,3,4,5]", "invalid length 5, expected fewer elements in array"},
        {"[256,0,0,0]", "invalid value: integer `256`, expected u8"},
        {"[-1,0,0,0]", "invalid value: integer `-1`, expected u8"},
        {"[0.5,0,0,0]", "invalid type: floating point `0.5`, expected u8"},
        {"\"red\"", "invalid type: string \"red\", expected struct Rgba"},
        {"null", "invalid type: null, expected struct Rgba"},
    });
}

TEST(SmallEnumsFromTree, UnitVariants) {
    EXPECT_EQ(from_tree<StrokeJoin>("\"Miter\""), StrokeJoin::Miter);
    EXPECT_EQ(from_tree<StrokeJoin>(R"({"Miter":null})"), StrokeJoin::Miter);
    EXPECT_EQ(from_tree<MeasureUnit>("\"Points\""), MeasureUnit::Points);
    EXPECT_EQ(from_tree<TextWrapMode>("\"JumpObject\""), TextWrapMode::JumpObject);
    EXPECT_EQ(from_tree<QuickMaskIndicates>("\"Selected\""), QuickMaskIndicates::Selected);
    run<LineJoin>({
        {R"({"Miter":0})", "invalid type: integer `0`, expected unit"},
        {"\"miter\"", "unknown variant `miter`, expected one of `Miter`, `Round`, `Bevel`"},
        {"{}", "invalid value: map, expected map with a single key"},
        {R"({"Miter":null,"Round":null})", "invalid value: map, expected map with a single key"},
        {"1", "invalid type: integer `1`, expected string or map"},
    });
    run<MaskIndicates>({{"\"Both\"", "unknown variant `Both`, expected `Masked` or `Selected`"}});
    run<StrokeAlignment>({{"\"Middle\"", "unknown variant `Middle`, expected one of `Center`, `Inside`, `Outside`"}});
    run<StrokeCap>({{"\"Flat\"", "unknown variant `Flat`, expected one of `Butt`, `Round`, `Square`"}});
    run<MeasureUnit>({{"\"Feet\"",
                       "unknown variant `Feet`, expected one of `Pixels`, `Millimeters`, `Centimeters`, `Inches`, "
                       "`Points`"}});
    run<TextWrapMode>({{"\"Tight\"",
                        "unknown variant `Tight`, expected one of `None`, `BoundingBox`, `ObjectShape`, `JumpObject`"}});
}

TEST(SmallEnumsFromTree, ProjectionStructVariants) {
    auto p = from_tree<Projection>(R"({"Perspective":{"fov":60}})");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(std::get<projection::Perspective>(p->v).fov, 60.0);
    run<Projection>({
        {"\"Perspective\"", "invalid type: unit variant, expected struct variant"},
        {R"({"Perspective":7})", "invalid type: integer `7`, expected struct variant"},
        {R"({"Orthographic":{}})", "missing field `height`"},
        {R"({"Orthographic":{"height":"2"}})", "invalid type: string \"2\", expected f64"},
        {R"({"Orthographic":{"height":2,"zoom":1}})", ""},
        {"\"Fisheye\"", "unknown variant `Fisheye`, expected `Perspective` or `Orthographic`"},
    });
}

TEST(SmallEnumsFromTree, LightKinds) {
    auto d = from_tree<LightKind>("\"Directional\"");
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->v.index(), 0u);
    auto s = from_tree<LightKind>(R"({"Spot":{"inner":10,"outer":20.5,"angle":3}})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(std::get<light_kind::Spot>(s->v).inner, 10.0);
    EXPECT_EQ(std::get<light_kind::Spot>(s->v).outer, 20.5);
    run<LightKind>({
        {R"({"Spot":{"inner":10}})", "missing field `outer`"},
        {"\"Spot\"", "invalid type: unit variant, expected struct variant"},
        {R"({"Point":1})", "invalid type: integer `1`, expected unit"},
        {"\"Area\"", "unknown variant `Area`, expected one of `Directional`, `Point`, `Spot`"},
    });
    EXPECT_EQ(schema::to_text(*s), R"({"Spot":{"inner":10.0,"outer":20.5}})");
}
