#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/effects.h"
#include "document/records_schema.h"
#include "document/schema/schema.h"
#include "json/content.h"
#include "json/text_reader.h"

using namespace tsr;
using C = json::Content;
using K = json::Content::Kind;

namespace {

C parsed(const std::string& text) { return *json::parse_content(text); }

C effect(C variant, C data) { return C::map({std::move(variant), std::move(data)}); }

// A Shadow data map with the four required keys, plus the given entries.
C shadow_map(std::vector<C> extra = {}) {
    std::vector<C> kv = {C::string("dx"),   C::f64(1),  C::string("dy"),    C::f64(2),
                         C::string("blur"), C::f64(3),  C::string("color"), parsed("[1,2,3,4]")};
    for (auto& e : extra) kv.push_back(std::move(e));
    return C::map(std::move(kv));
}

std::string error_of(const C& c) {
    auto r = schema::from_content<Fx>(c);
    return r ? std::string() : r.error();
}

}  // namespace

TEST(FxFromContent, VariantByIndexNameOrBytes) {
    for (C variant : {C::uint(K::U8, 1), C::uint(K::U64, 1), C::string("Shadow"), C::bytes("Shadow")}) {
        auto r = schema::from_content<Fx>(effect(variant, shadow_map()));
        ASSERT_TRUE(r) << r.error();
        const auto& s = std::get<Fx::Shadow>(r->v);
        EXPECT_TRUE(s.knockout);
        EXPECT_EQ(s.blend, BlendMode::Normal);
        EXPECT_EQ(s.dy, 2.0f);
    }
}

TEST(FxFromContent, KeysByNumberOrBytes) {
    // Key 4 is `dx`; 9 matches nothing and is ignored; a bytes key matches like text.
    C data = C::map({C::uint(K::U64, 4), C::f64(1), C::string("dy"), C::f64(2), C::string("blur"), C::f64(3),
                     C::string("color"), parsed("[1,2,3,4]"), C::uint(K::U8, 9), C::string("ignored"),
                     C::bytes("knockout"), C::boolean(false), C::bytes("\xff\xfe"), C::unit()});
    auto r = schema::from_content<Fx>(effect(C::string("Shadow"), data));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(std::get<Fx::Shadow>(r->v).dx, 1.0f);
    EXPECT_FALSE(std::get<Fx::Shadow>(r->v).knockout);
}

TEST(FxFromContent, ErrorTable) {
    const std::string names =
        "one of `Blur`, `Shadow`, `InnerShadow`, `OuterGlow`, `InnerGlow`, `ColorOverlay`, `Offset`, `Morphology`, "
        "`Saturate`, `HueRotate`, `Brightness`, `Contrast`, `Invert`, `ColorMatrix`, `Turbulence`, `Displacement`, "
        "`DarivUzodu`";
    auto turb = [](C octaves) {
        return effect(C::string("Turbulence"), C::map({C::string("fractal"), C::boolean(true), C::string("base"),
                                                       C::f64(1), C::string("octaves"), std::move(octaves),
                                                       C::string("seed"), C::uint(K::U64, 1)}));
    };
    auto disp = [](C x) {
        return effect(C::string("Displacement"), C::map({C::string("scale"), C::f64(1), C::string("x_ch"),
                                                         std::move(x), C::string("y_ch"), C::uint(K::U8, 0)}));
    };
    struct Case {
        C in;
        std::string error;
    };
    const std::vector<Case> cases = {
        {effect(C::uint(K::U64, 17), shadow_map()), "invalid value: integer `17`, expected variant index 0 <= i < 17"},
        {effect(C::sint(K::I64, 1), shadow_map()), "invalid type: integer `1`, expected variant identifier"},
        {effect(C::f64(1), shadow_map()), "invalid type: floating point `1.0`, expected variant identifier"},
        {effect(C::bytes("Gl\xffow"), shadow_map()), "unknown variant `Gl\xef\xbf\xbdow`, expected " + names},
        {effect(C::string("Shadow"), shadow_map({C::boolean(true), C::f64(0)})),
         "invalid type: boolean `true`, expected field identifier"},
        {effect(C::string("Shadow"), shadow_map({C::uint(K::U8, 4), C::f64(0)})), "duplicate field `dx`"},
        {effect(C::string("Shadow"), shadow_map({C::string("knockout"), C::uint(K::U8, 1)})),
         "invalid type: integer `1`, expected a boolean"},
        {effect(C::string("Blur"), C::map({C::string("std"), C::string("1")})),
         "invalid type: string \"1\", expected f32"},
        {effect(C::string("Blur"), C::map({C::string("std"), C::some(C::f64(1))})),
         "invalid type: Option value, expected f32"},
        {turb(C::f64(3)), "invalid type: floating point `3.0`, expected u32"},
        {turb(C::uint(K::U64, 4294967296ull)), "invalid value: integer `4294967296`, expected u32"},
        {turb(C::uint(K::U32, 4)), ""},
        {disp(C::uint(K::U16, 256)), "invalid value: integer `256`, expected u8"},
        {disp(C::sint(K::I8, -1)), "invalid value: integer `-1`, expected u8"},
        {disp(C::sint(K::I32, 3)), ""},
        {effect(C::string("DarivUzodu"), C::f64(1)), "invalid type: floating point `1.0`, expected struct DarivUzodu"},
        {effect(C::string("Blur"), C::string("x")), "invalid type: string \"x\", expected struct variant"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.in), c.error);
}
