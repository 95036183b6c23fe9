#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "document/effects.h"
#include "document/records_schema.h"
#include "document/schema/schema.h"
#include "json/content.h"
#include "json/text_reader.h"
#include "json/value.h"

using namespace tsr;

namespace {

// Text errors carry a position; the rest of the message is shared by every input form.
std::string without_position(std::string e) {
    if (auto at = e.rfind(" at line "); at != std::string::npos) e.resize(at);
    return e;
}

struct Read {
    std::expected<Fx, std::string> text, tree, content;
};

Read read_all(const std::string& in) {
    Read r{schema::from_text<Fx>(in), std::unexpected("unparsed"), std::unexpected("unparsed")};
    if (!r.text) r.text = std::unexpected(without_position(r.text.error()));
    if (auto v = json::parse(in)) r.tree = schema::from_value<Fx>(*v);
    if (auto c = json::parse_content(in)) r.content = schema::from_content<Fx>(*c);
    return r;
}

const std::string kFxNames =
    "one of `Blur`, `Shadow`, `InnerShadow`, `OuterGlow`, `InnerGlow`, `ColorOverlay`, `Offset`, `Morphology`, "
    "`Saturate`, `HueRotate`, `Brightness`, `Contrast`, `Invert`, `ColorMatrix`, `Turbulence`, `Displacement`, "
    "`DarivUzodu`";

std::string numbers(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? ",1" : "1");
    return s + "]";
}

const std::string kColor = R"({"r":1,"g":2,"b":3,"a":4})";

}  // namespace

TEST(FxRecord, ShadowDefaultsAndKeyOrderIndependence) {
    for (const std::string& in : {R"({"Shadow":{"dx":1,"dy":2,"blur":3,"color":)" + kColor + "}}",
                                 R"({"Shadow":{"color":)" + kColor + R"(,"blur":3,"dy":2,"dx":1,"knockuot":false}})"}) {
        auto r = read_all(in);
        for (auto* got : {&r.text, &r.tree, &r.content}) {
            ASSERT_TRUE(got->has_value()) << in << " -> " << got->error();
            const auto& s = std::get<Fx::Shadow>((*got)->v);
            EXPECT_EQ(s.blend, BlendMode::Normal);
            EXPECT_EQ(s.opacity, 1.0f);
            EXPECT_TRUE(s.knockout);
            EXPECT_EQ(s.spread, 0.0f);
            EXPECT_EQ(s.dx, 1.0f);
            EXPECT_EQ(s.color, (Rgba{1, 2, 3, 4}));
        }
    }
}

TEST(FxRecord, GlassReadsAllDefaultsFromEmptyMapOrArray) {
    for (const std::string in : {R"({"DarivUzodu":{}})", R"({"DarivUzodu":[]})"}) {
        auto r = read_all(in);
        for (auto* got : {&r.text, &r.tree, &r.content}) {
            ASSERT_TRUE(got->has_value()) << in << " -> " << got->error();
            const auto& g = std::get<DarivUzodu>((*got)->v);
            EXPECT_EQ(g, DarivUzodu{});
            EXPECT_EQ(g.spec_power, 55.61f);
            EXPECT_EQ(g.falloff, 168.0f);
        }
    }
}

// Failures shared by the input forms; an empty text means the read succeeds.
TEST(FxRecord, ErrorTable) {
    struct Case {
        std::string in, error;
        // A value tree keeps each key once, so duplicates never reach it ("-"), and it refuses the
        // positional form of the struct variants.
        std::string tree = "=";
    };
    const std::vector<Case> cases = {
        {R"({"Glow":{}})", "unknown variant `Glow`, expected " + kFxNames},
        {R"({"blur":{"std":1}})", "unknown variant `blur`, expected " + kFxNames},
        {R"({"Blur":{}})", "missing field `std`"},
        {R"({"Shadow":{"dy":1,"blur":1}})", "missing field `dx`"},
        {R"({"Blur":{"std":1,"std":1}})", "duplicate field `std`", "-"},
        {R"({"Blur":{"std":true}})", "invalid type: boolean `true`, expected f32"},
        {R"({"Blur":{"std":"1"}})", "invalid type: string \"1\", expected f32"},
        {R"({"Morphology":{"erode":1,"radius":1}})", "invalid type: integer `1`, expected a boolean"},
        {R"({"Displacement":{"scale":1,"x_ch":256,"y_ch":0}})", "invalid value: integer `256`, expected u8"},
        {R"({"Displacement":{"scale":1,"x_ch":-1,"y_ch":0}})", "invalid value: integer `-1`, expected u8"},
        {R"({"Turbulence":{"fractal":true,"base":1,"octaves":3.0,"seed":1}})",
         "invalid type: floating point `3.0`, expected u32"},
        {R"({"Turbulence":{"fractal":true,"base":1,"octaves":4294967296,"seed":1}})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"InnerGlow":{"blur":1,"color":)" + kColor + R"(,"source":"Middle"}})",
         "unknown variant `Middle`, expected `Edge` or `Center`"},
        {R"({"ColorOverlay":{"color":)" + kColor + R"(,"blend":"Add"}})",
         "unknown variant `Add`, expected one of `Normal`, `Multiply`, `Screen`, `Overlay`, `Darken`, `Lighten`, "
         "`ColorDodge`, `ColorBurn`, `HardLight`, `SoftLight`, `Difference`, `Exclusion`, `Hue`, `Saturation`, "
         "`Color`, `Luminosity`"},
        {R"({"ColorMatrix":{"values":)" + numbers(19) + "}}", "invalid length 19, expected an array of length 20"},
        {R"({"ColorMatrix":{"values":)" + numbers(20) + "}}", ""},
        {R"({"DarivUzodu":5})", "invalid type: integer `5`, expected struct DarivUzodu"},
        {R"({"OuterGlow":[1]})", "invalid length 2, expected struct variant Fx::OuterGlow with 5 elements",
         "invalid type: sequence, expected struct variant"},
        {R"({"Shadow":["Normal",1,true,0,1,2,3]})",
         "invalid length 7, expected struct variant Fx::Shadow with 8 elements",
         "invalid type: sequence, expected struct variant"},
        {R"({"OuterGlow":[1,0,)" + kColor + "]}", "", "invalid type: sequence, expected struct variant"},
        {R"({"Blur":{"std":1,"extra":[1,{}]}})", ""},
        {R"({"DarivUzodu":[1.5]})", ""},
        {R"({"DarivUzodu":null})", "invalid type: null, expected struct DarivUzodu"},
    };
    for (const Case& c : cases) {
        auto r = read_all(c.in);
        for (auto* got : {&r.text, &r.tree, &r.content}) {
            std::string want = c.error;
            if (got == &r.tree && c.tree != "=") want = c.tree;
            if (want == "-") continue;
            if (want.empty()) {
                EXPECT_TRUE(got->has_value()) << c.in << " -> " << got->error();
            } else {
                ASSERT_FALSE(got->has_value()) << c.in;
                EXPECT_EQ(got->error(), want) << c.in;
            }
        }
    }
}

TEST(FxRecord, TooLongAndDatalessFormsFailEverywhere) {
    for (const std::string& in :
         {std::string(R"({"OuterGlow":[1,0,)") + kColor + ",\"Normal\",1,1]}", std::string(R"({"Blur":[1,2]})"),
          R"({"ColorMatrix":{"values":)" + numbers(21) + "}}", std::string(R"("Blur")"),
          std::string(R"("DarivUzodu")"), std::string(R"({"DarivUzodu":)") + numbers(11) + "}"}) {
        auto r = read_all(in);
        EXPECT_FALSE(r.text.has_value()) << in;
        EXPECT_FALSE(r.tree.has_value()) << in;
        EXPECT_FALSE(r.content.has_value()) << in;
    }
}

TEST(FxRecord, BufferedContentTooLongTexts) {
    struct Case {
        std::string in, error;
    };
    const std::vector<Case> cases = {
        {std::string(R"({"OuterGlow":[1,0,)") + kColor + ",\"Normal\",1,1]}",
         "invalid length 6, expected 5 elements in sequence"},
        {R"({"Blur":[1,2]})", "invalid length 2, expected 1 element in sequence"},
        {std::string(R"({"DarivUzodu":)") + numbers(11) + "}", "invalid length 11, expected 10 elements in sequence"},
        {R"({"ColorMatrix":{"values":)" + numbers(21) + "}}", "invalid length 21, expected 20 elements in sequence"},
        {R"({"ColorMatrix":{"values":{}}})", "invalid type: map, expected an array of length 20"},
        {R"("Blur")", "invalid type: unit variant, expected struct variant"},
        {R"("DarivUzodu")", "invalid type: unit variant, expected newtype variant"},
    };
    for (const Case& c : cases) {
        auto content = json::parse_content(c.in);
        ASSERT_TRUE(content) << c.in;
        auto got = schema::from_content<Fx>(*content);
        ASSERT_FALSE(got.has_value()) << c.in;
        EXPECT_EQ(got.error(), c.error) << c.in;
    }
}

TEST(FxRecord, WrittenFormHoldsEveryKeyAndReadsBack) {
    Fx shadow{Fx::Shadow{BlendMode::Multiply, 0.5f, false, 2, 1, -1, 3, Rgba{1, 2, 3, 4}}};
    EXPECT_EQ(schema::to_text(shadow),
              R"({"Shadow":{"blend":"Multiply","opacity":0.5,"knockout":false,"spread":2.0,"dx":1.0,"dy":-1.0,)"
              R"("blur":3.0,"color":{"r":1,"g":2,"b":3,"a":4}}})");
    Fx glow{Fx::InnerGlow{1, 0, Rgba{0, 0, 0, 255}, BlendMode::Normal, 1, GlowSource::Center}};
    EXPECT_EQ(schema::to_text(glow),
              R"({"InnerGlow":{"blur":1.0,"choke":0.0,"color":{"r":0,"g":0,"b":0,"a":255},"blend":"Normal",)"
              R"("opacity":1.0,"source":"Center"}})");
    Fx glass{DarivUzodu{}};
    EXPECT_EQ(schema::to_text(glass),
              R"({"DarivUzodu":{"ior":2.0,"chromatic":0.13,"edge_width":200.0,"spec_power":55.61,)"
              R"("spec_intensity":0.96,"fresnel_intensity":1.2,"blur":1.2,"split":0.45,"split_angle":130.0,)"
              R"("falloff":168.0}})");
    Fx turb{Fx::Turbulence{true, 0.05f, 4, 4294967295u}};
    Fx disp{Fx::Displacement{10, 0, 3}};
    for (const Fx& fx : {shadow, glow, glass, turb, disp}) {
        auto back = schema::from_text<Fx>(schema::to_text(fx));
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, fx);
        auto tree = schema::from_value<Fx>(schema::to_value(fx));
        ASSERT_TRUE(tree.has_value()) << tree.error();
        EXPECT_EQ(*tree, fx);
    }
}
