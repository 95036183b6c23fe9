#include "plugins/lua_effects.h"

#include <gtest/gtest.h>

#include "document/library_files.h"
#include "document/records_schema.h"
#include "json/content.h"
#include "plugins/lua_testing.h"

namespace tsr::plugins {
namespace {

using C = json::Content;
using K = json::Content::Kind;

class LuaEffects : public testing::LuaTest {
public:
    std::expected<std::vector<Fx>, std::string> effects(const std::string& code) {
        int top = lua_gettop(L);
        eval(code);
        auto r = read_effect_list(L, -1);
        EXPECT_EQ(lua_gettop(L), top + 1);
        lua_settop(L, top);
        return r;
    }
};

// A host object whose serialised tree is given as is.
class RawObject final : public SerialRecord {
public:
    explicit RawObject(std::expected<C, std::string> c) : c_(std::move(c)) {}
    std::expected<C, std::string> serialize() const override { return c_; }

private:
    std::expected<C, std::string> c_;
};

void set_object(lua_State* L, const char* name, std::shared_ptr<const SerialRecord> obj) {
    push_serial_object(L, std::move(obj));
    lua_setglobal(L, name);
}

std::vector<Fx> one_of_each() {
    Rgba c{10, 20, 30, 40};
    fx::ColorMatrix m;
    for (int i = 0; i < 20; ++i) m.values[static_cast<std::size_t>(i)] = 0.25f * static_cast<float>(i);
    DarivUzodu glass;
    glass.ior = 1.5f;
    glass.falloff = 3;
    return {Fx{fx::Blur{2.5f}},
            Fx{fx::Shadow{BlendMode::Multiply, 0.5f, false, 1, 2, -3, 4, c}},
            Fx{fx::InnerShadow{BlendMode::Screen, 0.25f, 1, 2, 3, 4, c}},
            Fx{fx::OuterGlow{1, 2, c, BlendMode::Hue, 0.75f}},
            Fx{fx::InnerGlow{1, 2, c, BlendMode::Color, 0.5f, GlowSource::Center}},
            Fx{fx::ColorOverlay{c, BlendMode::Luminosity, 0.5f}},
            Fx{fx::Offset{1, -1}},
            Fx{fx::Morphology{true, 3}},
            Fx{fx::Saturate{1.5f}},
            Fx{fx::HueRotate{90}},
            Fx{fx::Brightness{0.5f}},
            Fx{fx::Contrast{2}},
            Fx{fx::Invert{1}},
            Fx{m},
            Fx{fx::Turbulence{true, 0.05f, 4, 4294967295u}},
            Fx{fx::Displacement{8, 0, 3}},
            Fx{glass}};
}

TEST_F(LuaEffects, EveryKindRoundTripsThroughEffectTables) {
    std::vector<Fx> all = one_of_each();
    ASSERT_TRUE(push_lua(L, all));
    auto back = read_effect_list(L, -1);
    lua_pop(L, 1);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, all);

    // The same list handed over as host objects, whole or entry by entry.
    set_object(L, "whole", std::make_shared<SerialRecordOf<std::vector<Fx>>>(all));
    auto whole = effects("whole");
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(*whole, all);
    std::string entries = "return {";
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string name = "fx" + std::to_string(i);
        set_object(L, name.c_str(), std::make_shared<SerialRecordOf<Fx>>(all[i]));
        entries += name + ",";
    }
    auto each = effects(entries + "}");
    ASSERT_TRUE(each) << each.error();
    EXPECT_EQ(*each, all);
}

TEST_F(LuaEffects, TablesReadWithDefaults) {
    auto two = effects("{{Blur={std=2.5}}, {Offset={dx=1,dy=-1}}}");
    ASSERT_TRUE(two) << two.error();
    EXPECT_EQ(*two, (std::vector<Fx>{Fx{fx::Blur{2.5f}}, Fx{fx::Offset{1, -1}}}));

    auto shadow = effects("{{Shadow={dx=1,dy=1,blur=2,color={r=1,g=2,b=3,a=4}}}}");
    ASSERT_TRUE(shadow) << shadow.error();
    EXPECT_EQ(shadow->at(0), (Fx{fx::Shadow{BlendMode::Normal, 1, true, 0, 1, 1, 2, Rgba{1, 2, 3, 4}}}));
    auto multiply = effects("{{Shadow={dx=1,dy=1,blur=2,color={r=1,g=2,b=3,a=4},blend='Multiply'}}}");
    ASSERT_TRUE(multiply);
    EXPECT_EQ(std::get<fx::Shadow>(multiply->at(0).v).blend, BlendMode::Multiply);

    auto note = effects("{{Blur={std=1,note='x'}}}");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->at(0), Fx{fx::Blur{1}});
    auto center = effects("{{InnerGlow={blur=1,color={r=0,g=0,b=0,a=0},source='Center'}}}");
    ASSERT_TRUE(center);
    EXPECT_EQ(std::get<fx::InnerGlow>(center->at(0).v).source, GlowSource::Center);
    auto glass = effects("{{DarivUzodu={}}}");
    ASSERT_TRUE(glass);
    EXPECT_EQ(glass->at(0), Fx{DarivUzodu{}});
    auto ior = effects("{{DarivUzodu={ior=1.5}}}");
    ASSERT_TRUE(ior);
    DarivUzodu expect;
    expect.ior = 1.5f;
    EXPECT_EQ(ior->at(0), Fx{expect});
    auto empty = effects("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

struct Case {
    std::string lua;
    std::string error;  // after "deserialize error: "
};

TEST_F(LuaEffects, TableErrors) {
    const std::string kinds =
        "one of `Blur`, `Shadow`, `InnerShadow`, `OuterGlow`, `InnerGlow`, `ColorOverlay`, `Offset`, "
        "`Morphology`, `Saturate`, `HueRotate`, `Brightness`, `Contrast`, `Invert`, `ColorMatrix`, "
        "`Turbulence`, `Displacement`, `DarivUzodu`";
    const std::string glow = "{{InnerGlow={blur=1,color={r=0,g=0,b=0,a=0},";
    const std::string twenty = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20";
    const std::string nest = "local function nest(n) local t = {} for i = 1, n do t = {t} end return t end ";
    const Case cases[] = {
        {"{'Blur'}", "invalid type: unit variant, expected struct variant"},
        {"{'DarivUzodu'}", "invalid type: unit variant, expected newtype variant"},
        {"{{Blur={2}}}", "invalid type: integer `1`, expected field identifier"},
        {"{{Blur=2}}", "invalid type: integer, expected table"},
        {"{{Blur=2.5}}", "invalid type: number, expected table"},
        {"{{Blur='x'}}", "invalid type: string, expected table"},
        {"{{Blur={}}}", "missing field `std`"},
        {"{{Blur={std=true}}}", "invalid type: boolean `true`, expected f32"},
        {"{{Blur={std=null}}}", "invalid type: Option value, expected f32"},
        {"{{Blur={std={}}}}", "invalid type: map, expected f32"},
        {"{{Blur={std={1}}}}", "invalid type: sequence, expected f32"},
        {"{{Blur={std=1,f=print}}}", "unsupported value type `function`"},
        {"{{Blur={std=1,f={{print}}}}}", "unsupported value type `function`"},
        {"{{Shadow={dx='1',dy=1,blur=2,color={r=1,g=2,b=3,a=4}}}}", "invalid type: string \"1\", expected f32"},
        {"{{Shadow={dx=1,dy=1,blur=2,color={r=1,g=2,b=3,a=4},blend={Multiply=true}}}}",
         "invalid type: newtype variant, expected unit variant"},
        {"{{Shadow={dx=1,dy=1,blur=2,color={r=1,g=2,b=3,a=4},blend={}}}}",
         "invalid value: map, expected map with a single key"},
        {"{{Shadow={dx=1,dy=1,blur=2,color={r=1,g=2,b=3,a=4},blend=3}}}", "bad enum value"},
        {"{{Shadow={dy=1,blur=2}}}", "missing field `dx`"},
        {"{{Shadow={dx=1,dy=1,blur=2,color=5}}}", "invalid type: integer, expected table"},
        {"{{Shadow={dx=1,dy=1,blur=2,color={r=1}}}}", "missing field `g`"},
        {"{{Shadow={dx=1,dy=1,blur=2,color={1,2,3,4}}}}", "invalid type: integer `1`, expected field identifier"},
        {"{{Shadow={dx=1,dy=1,blur=2,color={r=256,g=0,b=0,a=0}}}}", "invalid value: integer `256`, expected u8"},
        {(glow + "source='center'}}}"), "unknown variant `center`, expected `Edge` or `Center`"},
        {(glow + "source={Center=true}}}}"), "invalid type: newtype variant, expected unit variant"},
        {(glow + "source=1}}}"), "bad enum value"},
        {"{{Displacement={scale=1,x_ch=1.0,y_ch=0}}}", "invalid type: floating point `1.0`, expected u8"},
        {"{{Displacement={scale=1,x_ch=256,y_ch=0}}}", "invalid value: integer `256`, expected u8"},
        {"{{Displacement={scale=1,x_ch=-1,y_ch=0}}}", "invalid value: integer `-1`, expected u8"},
        {"{{Turbulence={fractal=1,base=1,octaves=1,seed=1}}}", "invalid type: integer `1`, expected a boolean"},
        {"{{Turbulence={fractal=true,base=1,octaves=4294967296,seed=1}}}",
         "invalid value: integer `4294967296`, expected u32"},
        {"{{Morphology={radius=1}}}", "missing field `erode`"},
        {"{{ColorMatrix={values={1,2,3}}}}", "invalid length 3, expected an array of length 20"},
        {("{{ColorMatrix={values={" + twenty + ",21}}}}"), "invalid length 21, expected fewer elements in the table"},
        {"{{ColorMatrix={values={1,2,nil,4}}}}", "invalid length 2, expected an array of length 20"},
        {"{{ColorMatrix={values={a=1}}}}", "invalid length 0, expected an array of length 20"},
        {"{{ColorMatrix={values={1,'x'}}}}", "invalid type: string \"x\", expected f32"},
        {"{{ColorMatrix={values=5}}}", "invalid type: integer `5`, expected an array of length 20"},
        {"{{DarivUzodu={1.5}}}", "invalid type: integer `1`, expected field identifier"},
        {"{{DarivUzodu=1.5}}", "invalid type: number, expected table"},
        {"{'Glow'}", ("unknown variant `Glow`, expected " + kinds)},
        {"{{Glow={}}}", ("unknown variant `Glow`, expected " + kinds)},
        {"{{blur={std=1}}}", ("unknown variant `blur`, expected " + kinds)},
        {"{{}}", "invalid value: map, expected map with a single key"},
        {"{{Blur={std=1},Offset={dx=1,dy=1}}}", "invalid value: map, expected map with a single key"},
        {"{5}", "bad enum value"},
        {"{print}", "bad enum value"},
        {"{{Blur={std=1}}, 'Blur'}", "invalid type: unit variant, expected struct variant"},
        {"5", "invalid type: integer, expected a sequence"},
        {"'Blur'", "invalid type: string, expected a sequence"},
        {"local c = {std=1} c.self = c return {{Blur=c}}", "recursive table detected"},
        {(nest + "return {{Blur={std=1,deep=nest(300)}}}"), "recursion limit exceeded"},
    };
    for (const Case& c : cases) {
        auto r = effects(c.lua);
        ASSERT_FALSE(r) << c.lua;
        EXPECT_EQ(r.error(), "deserialize error: " + c.error) << c.lua;
    }
}

// Host objects are read from the generic tree they serialise into.
TEST_F(LuaEffects, SerialisedObjects) {
    auto str = [](const char* s) { return C::string(s); };
    auto one = [](C k, C v) { return C::map({std::move(k), std::move(v)}); };
    auto colour = C::map({str("a"), C::uint(K::U8, 4), str("b"), C::uint(K::U8, 3), str("g"), C::uint(K::U8, 2),
                          str("r"), C::uint(K::U8, 1)});
    struct Entry {
        C tree;
        const char* error;  // nullptr: reads
    };
    const Entry entries[] = {
        {one(str("Blur"), one(str("std"), C::uint(K::U64, 2))), nullptr},
        {one(C::uint(K::U16, 4), C::map({str("blur"), C::f64(1), str("color"), colour})), nullptr},
        {str("Blur"), "Invalid type unit variant. Expected struct variant"},
        {str("DarivUzodu"), "Invalid type unit variant. Expected newtype variant"},
        {one(C::uint(K::U64, 17), C::map()), "Invalid value integer `17`. Expected variant index 0 <= i < 17"},
        {one(C::sint(K::I64, -1), C::map()), "Invalid type integer `-1`. Expected variant identifier"},
        {one(str("blur"), C::map()),
         "Unknown variant blur. Expected one of Blur, Shadow, InnerShadow, OuterGlow, InnerGlow, ColorOverlay, "
         "Offset, Morphology, Saturate, HueRotate, Brightness, Contrast, Invert, ColorMatrix, Turbulence, "
         "Displacement, DarivUzodu"},
        {one(str("Blur"), C::seq({C::f64(2)})), "Invalid type sequence. Expected struct variant"},
        {one(str("Blur"), C::map()), "Missing field std"},
        {one(str("Blur"), C::map({C::uint(K::U64, 0), C::f64(1), str("std"), C::f64(2)})), "Duplicate field std"},
        {one(str("Displacement"), C::map({str("scale"), C::f64(1), str("x_ch"), C::uint(K::U64, 300),
                                          str("y_ch"), C::uint(K::U8, 0)})),
         "Invalid value integer `300`. Expected u8"},
        {C::map(), "Invalid value map. Expected map with a single key"},
        {C::uint(K::U64, 5), "Invalid type integer `5`. Expected string or map"},
    };
    for (const Entry& e : entries) {
        set_object(L, "obj", std::make_shared<RawObject>(e.tree));
        auto r = effects("{obj}");
        if (!e.error) {
            EXPECT_TRUE(r) << r.error();
            continue;
        }
        ASSERT_FALSE(r) << e.error;
        EXPECT_EQ(r.error(), std::string("deserialize error: ") + e.error);
    }

    // The content of a table entry may be a host object: by key, or by position with the
    // engine's array rules, surplus elements ignored.
    set_object(L, "pos", std::make_shared<RawObject>(C::seq({str("Normal"), C::f64(1), C::boolean(true)})));
    auto short_seq = effects("{{Shadow=pos}}");
    ASSERT_FALSE(short_seq);
    EXPECT_EQ(short_seq.error(), "deserialize error: Invalid length 4. Expected struct variant Fx::Shadow with 8 elements");
    set_object(L, "pos", std::make_shared<RawObject>(C::seq({C::f64(1.5), C::f64(9)})));
    auto blur = effects("{{Blur=pos}}");
    ASSERT_TRUE(blur) << blur.error();
    EXPECT_EQ(blur->at(0), Fx{fx::Blur{1.5f}});
    set_object(L, "pos", std::make_shared<RawObject>(str("x")));
    auto text = effects("{{Shadow=pos}}");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "deserialize error: Invalid type string \"x\". Expected struct variant Fx::Shadow");

    set_object(L, "whole", std::make_shared<RawObject>(C::map()));
    auto not_list = effects("whole");
    ASSERT_FALSE(not_list);
    EXPECT_EQ(not_list.error(), "deserialize error: Invalid type map. Expected a sequence");
    set_object(L, "broken", std::make_shared<RawObject>(std::unexpected(std::string("no record"))));
    auto broken = effects("broken");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "serialize error: no record");
    auto broken_entry = effects("{broken}");
    ASSERT_FALSE(broken_entry);
    EXPECT_EQ(broken_entry.error(), "serialize error: no record");
}

TEST_F(LuaEffects, ColourAndBlendForms) {
    EXPECT_EQ(read<Rgba>("{r=1,g=2,b=3,a=4}", LuaForm::Tables), (Rgba{1, 2, 3, 4}));
    eval("5");
    EXPECT_EQ(rgba_from_lua(L, -1).error(), "invalid type: integer, expected table");
    lua_pop(L, 1);
    eval("{r=1,g=2,b=3}");
    EXPECT_EQ(rgba_from_lua(L, -1).error(), "missing field `a`");
    lua_pop(L, 1);
    eval("{Normal=null}");
    EXPECT_EQ(blend_mode_from_lua(L, -1).error(), "invalid type: newtype variant, expected unit variant");
    lua_pop(L, 1);
    eval("'Overlay'");
    EXPECT_EQ(blend_mode_from_lua(L, -1), BlendMode::Overlay);
    lua_pop(L, 1);
    eval("{ior=1.5, [2]=3}");
    EXPECT_EQ(dariv_uzodu_from_lua(L, -1).error(), "invalid type: integer `2`, expected field identifier");
    lua_pop(L, 1);
    eval("{}");
    auto m = fx_visit_enum_lua(L, "Saturate", -1);
    EXPECT_EQ(m.error(), "missing field `amount`");
    lua_pop(L, 1);
}

TEST_F(LuaEffects, ParameterLimits) {
    EXPECT_TRUE(check_effect_limits(one_of_each()));
    EXPECT_TRUE(check_effect_limits({}));
    struct Limit {
        const char* lua;
        bool ok;
    };
    const Limit cases[] = {
        {"{{Blur={std=512}}}", true},
        {"{{Blur={std=512.5}}}", false},
        {"{{Blur={std=-1}}}", false},
        {"{{Blur={std=0/0}}}", false},
        {"{{Blur={std=1/0}}}", false},
        {"{{Turbulence={fractal=true,base=0,octaves=1,seed=1}}}", false},
        {"{{Turbulence={fractal=true,base=1,octaves=8,seed=1}}}", true},
        {"{{Turbulence={fractal=true,base=1,octaves=9,seed=1}}}", false},
        {"{{Morphology={erode=true,radius=64}}}", true},
        {"{{Morphology={erode=true,radius=65}}}", false},
        {"{{Offset={dx=-4096,dy=0}}}", true},
        {"{{HueRotate={degrees=720}}}", true},
        {"{{ColorMatrix={values={150,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}}}}", false},
        {"{{Displacement={scale=1,x_ch=4,y_ch=0}}}", false},
        {"{{Shadow={dx=1,dy=1,blur=2,color={r=1,g=2,b=3,a=4},opacity=1.5}}}", false},
        {"{{DarivUzodu={ior=0.5}}}", false},
        {"{{DarivUzodu={}}}", true},
        {"{{Blur={std=1}}, {Saturate={amount=101}}}", false},
    };
    for (const Limit& c : cases) {
        auto list = effects(c.lua);
        ASSERT_TRUE(list) << c.lua << ": " << list.error();
        auto r = check_effect_limits(*list);
        EXPECT_EQ(bool(r), c.ok) << c.lua;
        if (!r) {
            EXPECT_EQ(r.error(), "Effect parameters exceed supported limits");
        }
    }
}

TEST_F(LuaEffects, GestureEntry) {
    ASSERT_TRUE(push_gesture(L, std::nullopt));
    EXPECT_TRUE(is_null(L, -1));
    lua_pop(L, 1);
    ASSERT_TRUE(push_gesture(L, Gesture{{{1.5f, -2}}, false, true, false}));
    lua_setglobal(L, "g");
    eval("return g.points[1][1] .. ' ' .. g.points[1][2] .. ' ' .. tostring(g.shift) .. tostring(g.alt)");
    EXPECT_STREQ(lua_tostring(L, -1), "1.5 -2.0 truefalse");
    lua_pop(L, 1);
}

}  // namespace
}  // namespace tsr::plugins
