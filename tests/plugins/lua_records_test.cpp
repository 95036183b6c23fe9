#include <gtest/gtest.h>

#include "document/document.h"
#include "document/library_files.h"
#include "document/live_psd_fixture.h"
#include "document/random_documents.h"
#include "document/schema/fixtures.h"
#include "document/stored_forms.h"
#include "plugins/lua_testing.h"

namespace tsr::plugins {
namespace {

using testing::LuaTest;
using fixture::Sample;

class LuaRecords : public LuaTest {};

TEST_F(LuaRecords, RecordsRoundTripThroughTables) {
    Sample s;
    s.id = 7;
    s.name = "a\"b\x01";
    s.opacity = 0.1f;
    s.points = {{1.5f, -2}, {0, 3}};
    s.hidden = true;
    s.join = fixture::Join::Bevel;
    s.note = "n";
    s.tags = {{"b", "2"}, {"a", "1"}};
    s.bytes = {0, 255, 3};
    s.precise = 1e300;
    s.offset = -9;
    EXPECT_EQ(round_trip(s), s);
    EXPECT_EQ(round_trip(Sample{}), Sample{});

    for (const fixture::PaintBox& p :
         {fixture::PaintBox{fixture::None{}}, fixture::PaintBox{fixture::Color{1, 2, 3, 4}},
          fixture::PaintBox{fixture::Linear{{1, 2}, {3, 4}}}})
        EXPECT_EQ(round_trip(p), p);
    for (const fixture::EditBox& e : {fixture::EditBox{fixture::Write{"/a"}}, fixture::EditBox{fixture::Toggle{"/b", true}}})
        EXPECT_EQ(round_trip(e), e);
    fixture::Layout counted{7u, {{3, "three"}, {10, "ten"}}};
    fixture::Layout listed{std::vector<fixture::Point>{{1, 2}}, {}};
    EXPECT_EQ(round_trip(counted), counted);
    EXPECT_EQ(round_trip(listed), listed);

    Gesture g{{{1.5f, -2}, {3, 4}}, true, false, true};
    EXPECT_EQ(round_trip(g), g);
    EXPECT_EQ(round_trip(Rgba{255, 128, 0, 255}), (Rgba{255, 128, 0, 255}));
}

TEST_F(LuaRecords, WholeDocumentsRoundTrip) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        tsr::testing::RandomDocs gen(seed);
        Document doc = gen.document();
        auto back = round_trip(doc);
        ASSERT_TRUE(back) << "seed " << seed << ": " << back.error();
        EXPECT_TRUE(*back == doc) << "seed " << seed;
        EXPECT_EQ(schema::to_text(*back), schema::to_text(doc)) << "seed " << seed;
    }
}

TEST_F(LuaRecords, LiveStateAndPsdDescriptorsRoundTrip) {
    const Document doc = tsr::testing::live_psd::document();
    auto back = round_trip(doc);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(*back == doc);
    EXPECT_EQ(schema::to_text(*back), schema::to_text(doc));
}

TEST_F(LuaRecords, TableShapes) {
    Sample s;
    s.id = 3;
    s.weight = 2;
    s.note = std::nullopt;
    // Integers stay integers, floats become floats; absent optionals are null, not nil;
    // left-out fields are absent; lists carry the marker even when empty.
    EXPECT_EQ(check(s, "return math.type(v.id) .. ' ' .. math.type(v.weight) .. ' ' .. tostring(v.opacity == null)"
                       " .. ' ' .. tostring(v.note == nil) .. ' ' .. tostring(v.points == nil)"
                       " .. ' ' .. tostring(getmetatable(v.bytes) ~= nil) .. ' ' .. #v.bytes"),
              "integer float true true true true 0");
    EXPECT_EQ(check(Rgba{255, 128, 0, 255}, "return v.r .. ',' .. v.g .. ',' .. v.b .. ',' .. v.a .. ' ' .. #v"
                                            " .. ' ' .. tostring(getmetatable(v) == nil)"),
              "255,128,0,255 0 true");
    EXPECT_EQ(check(fixture::PaintBox{fixture::None{}}, "return v.paint"), "None");
    EXPECT_EQ(check(fixture::PaintBox{fixture::Linear{{1, 2}, {3, 4}}},
                    "return v.paint.Linear.from[1] .. ' ' .. v.paint.Linear.to[2]"),
              "1.0 4.0");
    EXPECT_EQ(check(fixture::Layout{5u, {{12, "x"}}}, "return math.type(v.slots) .. ' ' .. v.pages['12']"), "integer x");
    EXPECT_EQ(check(StackJustify::SpaceEvenly, "return v"), "SpaceEvenly");
    EXPECT_EQ(check(Studio::Layout, "return v"), "layout");
    EXPECT_EQ(check(BlendMode::Luminosity, "return v"), "Luminosity");
}

TEST_F(LuaRecords, GestureTable) {
    EXPECT_EQ(check(Gesture{{{1.5f, -2}}, false, false, false},
                    "local p = v.points[1]; return #v.points .. ' ' .. p[1] .. ' ' .. p[2] .. ' ' .. math.type(p[2])"
                    " .. ' ' .. tostring(p.x) .. ' ' .. tostring(v.alt) .. tostring(v.shift) .. tostring(v.ctrl)"),
              "1 1.5 -2.0 float nil falsefalsefalse");
    EXPECT_EQ(check(Gesture{}, "return #v.points .. ' ' .. type(v.points)"), "0 table");
}

struct ErrorCase {
    std::string lua;
    std::string error;  // empty: reads
};

template <class T>
void expect_errors(LuaTest& t, std::initializer_list<ErrorCase> cases) {
    for (const ErrorCase& c : cases) {
        auto r = t.template read<T>(c.lua);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << c.lua << ": " << r.error();
            continue;
        }
        ASSERT_FALSE(r) << c.lua;
        EXPECT_EQ(r.error(), c.error) << c.lua;
    }
}

TEST_F(LuaRecords, ColourErrors) {
    expect_errors<Rgba>(*this, {
        {"{r=255,g=0,b=0,a=255}", ""},
        {"{255,0,0,255}", ""},
        {"marked({255,0,0,255})", ""},
        {"{r=0,g=0,b=0,a=0,alpha=9}", ""},
        {"{r=255}", "missing field `g`"},
        {"{g=1,b=1,a=1}", "missing field `r`"},
        {"{r=256,g=0,b=0,a=0}", "invalid value: integer `256`, expected u8"},
        {"{r=-1,g=0,b=0,a=0}", "invalid value: integer `-1`, expected u8"},
        {"{r=255.0,g=0,b=0,a=0}", "invalid type: floating point `255.0`, expected u8"},
        {"{r='1',g=0,b=0,a=0}", "invalid type: string \"1\", expected u8"},
        {"{r=null,g=0,b=0,a=0}", "invalid type: Option value, expected u8"},
        {"{r={},g=0,b=0,a=0}", "invalid type: map, expected u8"},
        {"{r={1},g=0,b=0,a=0}", "invalid type: sequence, expected u8"},
        {"{255,0,0}", "invalid length 3, expected struct Rgba with 4 elements"},
        {"marked({})", "invalid length 0, expected struct Rgba with 4 elements"},
        {"{255,0,0,255,1}", "invalid length 5, expected fewer elements in the table"},
        {"'red'", "invalid type: string \"red\", expected struct Rgba"},
        {"true", "invalid type: boolean `true`, expected struct Rgba"},
        {"1.5", "invalid type: floating point `1.5`, expected struct Rgba"},
        {"print", "unsupported value type `function`"},
        {"{r=print,g=0,b=0,a=0}", "unsupported value type `function`"},
        {"{r=coroutine.create(print),g=0,b=0,a=0}", "unsupported value type `thread`"},
    });
}

TEST_F(LuaRecords, EnumerationErrors) {
    expect_errors<BlendMode>(*this, {
        {"'Luminosity'", ""},
        {"'luminosity'",
         "unknown variant `luminosity`, expected one of `Normal`, `Multiply`, `Screen`, `Overlay`, `Darken`, "
         "`Lighten`, `ColorDodge`, `ColorBurn`, `HardLight`, `SoftLight`, `Difference`, `Exclusion`, `Hue`, "
         "`Saturation`, `Color`, `Luminosity`"},
        {"{Multiply=true}", "invalid type: newtype variant, expected unit variant"},
        {"{Multiply=null}", "invalid type: newtype variant, expected unit variant"},
        {"{}", "invalid value: map, expected map with a single key"},
        {"{Multiply=1,Screen=1}", "invalid value: map, expected map with a single key"},
        {"3", "bad enum value"},
        {"true", "bad enum value"},
        {"null", "bad enum value"},
    });
    expect_errors<Studio>(*this, {
        {"'layout'", ""},
        {"'Layout'", "unknown variant `Layout`, expected one of `design`, `pixel`, `photo`, `motion`, `layout`"},
    });
    expect_errors<StackDirection>(*this, {
        {"'Horizontal'", ""},
        {"'Sideways'", "unknown variant `Sideways`, expected `Vertical` or `Horizontal`"},
        {"2", "bad enum value"},
    });
    EXPECT_EQ(read<StackFlow>("'Grid'"), StackFlow::Grid);
    EXPECT_EQ(read<StackAlign>("'Baseline'"), StackAlign::Baseline);
    EXPECT_EQ(read<StackJustify>("'SpaceEvenly'"), StackJustify::SpaceEvenly);
}

TEST_F(LuaRecords, RecordErrors) {
    expect_errors<Sample>(*this, {
        {"{id=1,name='a'}", ""},
        {"{id=1}", "missing field `name`"},
        {"{name='a'}", "missing field `id`"},
        {"{id=1.0,name='a'}", "invalid type: floating point `1.0`, expected u32"},
        {"{id=4294967296,name='a'}", "invalid value: integer `4294967296`, expected u32"},
        {"{id=1,name=2}", "invalid type: integer `2`, expected a string"},
        {"{id=1,name='a',weight=true}", "invalid type: boolean `true`, expected f32"},
        {"{id=1,name='a',points={x=1}}", "invalid type: map, expected a sequence"},
        {"{id=1,name='a',points={{x=1}}}", "missing field `y`"},
        {"{id=1,name='a',points={{1,2,3}}}", "invalid length 3, expected fewer elements in the table"},
        {"{id=1,name='a',join='Square'}", "unknown variant `Square`, expected one of `Miter`, `Round`, `Bevel`"},
        {"{id=1,name='a',tags={a=1}}", "invalid type: integer `1`, expected a string"},
        {"{id=1,name='a',tags={'x'}}", "invalid type: integer `1`, expected a string"},
        {"{id=1,name='a',bytes={1,2,256}}", "invalid value: integer `256`, expected u8"},
        {"{id=1,name='a',extra=print}", "unsupported value type `function`"},
        {"{id=1,name='a',extra={{{print}}}}", "unsupported value type `function`"},
        {"{id=1,name='a',[true]=1}", ""},
        {"{id=1,name='a',points={}}", ""},
        {"{id=1,name='a',points=marked({})}", ""},
        {"{1,'a'}", "invalid length 2, expected struct Sample with 12 elements"},
        {"{1,'a',null}", "invalid length 7, expected struct Sample with 12 elements"},
        {"{1,'a',null,2,{},false,'Miter',null}", ""},
    });
    expect_errors<fixture::Tail>(*this, {
        {"marked({})", "invalid length 2, expected struct Tail with 3 elements"},
        {"{1,2,3}", ""},
    });
    expect_errors<fixture::Strict>(*this, {
        {"{w=1,h=1,data={}}", ""},
        {"{w=1,h=1,data={},extra=1}", "unknown field `extra`, expected one of `w`, `h`, `data`, `native`"},
    });
    expect_errors<fixture::PaintBox>(*this, {
        {"{paint='Linear'}", "invalid type: unit variant, expected struct variant"},
        {"{paint={Solid=3}}", "invalid type: integer `3`, expected struct Color"},
        {"{paint={Linear={from={1,2}}}}", "missing field `to`"},
        {"{paint={Linear={{1,2},{3,4}}}}", ""},
        {"{paint={[1]={}}}", "invalid type: integer `1`, expected variant identifier"},
    });
    expect_errors<fixture::Layout>(*this, {
        {"{slots='x',pages={}}", "data did not match any variant of untagged enum Slots"},
        {"{slots=3,pages={['4']='four',[5]='five'}}", ""},
        {"{slots=3,pages={x='y'}}", "invalid type: string \"x\", expected u64"},
    });
    auto layout = read<fixture::Layout>("{slots=3,pages={['4']='four',[5]='five'}}");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->pages.at(4), "four");
    EXPECT_EQ(layout->pages.at(5), "five");
    auto nulls = read<Sample>("{id=1,name='a',opacity=null}");
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->opacity);
    auto weight = read<Sample>("{id=1,name='a',weight=2}");
    ASSERT_TRUE(weight);
    EXPECT_EQ(weight->weight, 2.0f);
}

// Deep, cyclic and shared tables from plug-ins neither overflow the stack nor loop.
TEST_F(LuaRecords, DeepAndCyclicTables) {
    const char* nest =
        "local function nest(n) local t = {} for i = 1, n do t = {t} end return t end ";
    expect_errors<Sample>(*this, {
        // The record is one level; 126 more stay within the 127 the engine allows.
        {(std::string(nest) + "return {id=1,name='a',extra=nest(125)}"), ""},
        {(std::string(nest) + "return {id=1,name='a',extra=nest(126)}"), "recursion limit exceeded"},
        {(std::string(nest) + "return {id=1,name='a',extra=nest(100000)}"), "recursion limit exceeded"},
        {"local t = {id=1,name='a'} t.extra = t return t", "recursive table detected"},
        {"local p = {} p[1] = p return {id=1,name='a',points=p}", "recursive table detected"},
        {"local p = {x=1,y=2} p.extra = {p} return {id=1,name='a',points={p}}", "recursive table detected"},
        {"local s = {x=1,y=2} return {id=1,name='a',points={s,s,s}}", ""},
        // Shared subtables are walked once, so a wide diamond is no slower than a chain.
        {"local t = {} for i = 1, 100 do t = {a=t,b=t} end return {id=1,name='a',extra=t}", ""},
    });
    expect_errors<fixture::Layout>(*this, {
        {(std::string(nest) + "return {slots=nest(300),pages={}}"), "recursion limit exceeded"},
        {"local t = {} t[1] = t return {slots=t,pages={}}", "recursive table detected"},
        // A value copied whole may share tables, but not expand them without bound.
        {"local s = {1,2} return {slots={s,s,s,s},pages={}}", ""},
        {"local t = {1} for i = 1, 60 do t = {t,t} end return {slots=t,pages={}}", "Lua value too large"},
    });
}

// Lua's errors (here: memory) unwind the sink's C++ frames and come back as the error.
struct Allocator {
    lua_Alloc base;
    void* base_ud;
    bool refuse = false;
    static void* alloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
        auto* a = static_cast<Allocator*>(ud);
        if (a->refuse && nsize > 0 && (ptr == nullptr || nsize > osize)) return nullptr;
        return a->base(a->base_ud, ptr, osize, nsize);
    }
};

TEST_F(LuaRecords, LuaErrorsComeBackAsErrors) {
    Allocator a;
    a.base = lua_getallocf(L, &a.base_ud);
    lua_setallocf(L, &Allocator::alloc, &a);
    Sample s;
    s.points.resize(50);
    s.name = std::string(1000, 'x');
    int top = lua_gettop(L);
    a.refuse = true;
    auto r = push_lua(L, s);
    a.refuse = false;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "not enough memory");
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(round_trip(s), s);
    lua_setallocf(L, a.base, a.base_ud);
}

TEST_F(LuaRecords, SinkFailuresLeaveTheStack) {
    int top = lua_gettop(L);
    Sample s;
    s.points.resize(3);
    ASSERT_TRUE(push_lua(L, s));
    EXPECT_EQ(lua_gettop(L), top + 1);
    lua_settop(L, top);
    EXPECT_FALSE(read<Rgba>("{r=1}"));
    EXPECT_EQ(lua_gettop(L), top);
}

}  // namespace
}  // namespace tsr::plugins
