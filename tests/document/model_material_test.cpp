#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "document/records_schema.h"
#include "document/scene_records.h"
#include "document/schema/schema.h"

#include "document/three_forms.h"

using namespace tsr;

using namespace tsr::testing::three_forms;

TEST(MaterialRecord, DefaultsAndValues) {
    for (const char* in : {"{}", "[]"}) {
        const Material m = read_same<Material>(in);
        EXPECT_EQ(m, Material{});
        EXPECT_EQ(m.base_color, (std::array<float, 4>{1, 1, 1, 1}));
        EXPECT_EQ(m.alpha_cutoff, 0.5f);
    }
    const Material two = read_same<Material>(R"(["Red",[1,0,0,1]])");
    EXPECT_EQ(two.name, "Red");
    EXPECT_EQ(two.base_color[1], 0.0f);
    const Material m = read_same<Material>(R"({"metallic":2.5,"normal_tex":[2,0],"alpha_mode":{"Blend":null},"x":[{}]})");
    EXPECT_EQ(m.metallic, 2.5f);
    EXPECT_EQ(m.normal_tex, (TexRef{2, 0}));
    EXPECT_EQ(m.alpha_mode, AlphaMode::Blend);
    EXPECT_TRUE(std::isinf(read_same<Material>(R"({"metallic":1e39})").metallic));

    const std::string text = schema::to_text(m);
    EXPECT_TRUE(text.starts_with(R"({"name":"","base_color":[1.0,1.0,1.0,1.0],"base_color_tex":null,"metallic":2.5,)"))
        << text;
    EXPECT_NE(text.find(R"("normal_tex":{"texture":2,"uv_set":0})"), std::string::npos);
    EXPECT_EQ(read_same<Material>(text), m);
}

TEST(MaterialRecord, Errors) {
    refuse<Material>(R"({"metallic":null})", "invalid type: null, expected f32");
    refuse<Material>(R"({"name":null})", "invalid type: null, expected a string");
    refuse<Material>(R"({"base_color":[1,1,1]})", "invalid length 3, expected an array of length 4");
    refuse<Material>(R"({"normal_tex":{"texture":1}})", "missing field `uv_set`");
    refuse<Material>(R"({"normal_tex":{"uv_set":1}})", "missing field `texture`");
    refuse<Material>(R"({"normal_tex":[1]})", "invalid length 1, expected struct TexRef with 2 elements");
    refuse<Material>(R"({"normal_tex":{"texture":-1,"uv_set":0}})", "invalid value: integer `-1`, expected usize");
    refuse<Material>(R"({"alpha_mode":"mask"})", "unknown variant `mask`, expected one of `Opaque`, `Mask`, `Blend`");
    refuse<Material>("true", "invalid type: boolean `true`, expected struct Material");
    EXPECT_FALSE(schema::from_text<Material>(R"({"emissive":[0,0,0,0]})"));
    EXPECT_FALSE(schema::from_text<Material>("[" + std::string("\"\",") + "[1,1,1,1],null,1,1,null,null,1,null,1,[0,0,0],null,\"Opaque\",0.5,false,false,0]"));
}

TEST(TextureRecord, Forms) {
    const std::string obj = R"({"wrap":["Clamp","Mirror"],"width":1,"height":1,"data":[[0,0,0,1]],"extra":1})";
    const Texture t = read_same<Texture>(obj);
    EXPECT_EQ(t.wrap, (std::array<TextureWrap, 2>{TextureWrap::Clamp, TextureWrap::Mirror}));
    EXPECT_EQ(t.data, (std::vector<std::array<float, 4>>{{0, 0, 0, 1}}));
    EXPECT_EQ(read_same<Texture>(R"([1,1,[[0,0,0,1]],["Clamp","Mirror"]])"), t);
    EXPECT_EQ(schema::to_text(t), R"({"width":1,"height":1,"data":[[0.0,0.0,0.0,1.0]],"wrap":["Clamp","Mirror"]})");
    refuse<Texture>(R"([1,1,[]])", "invalid length 3, expected struct Texture with 4 elements");
    refuse<Texture>(R"({"width":1,"height":1,"data":[[0,0,0]],"wrap":["Repeat","Repeat"]})",
                    "invalid length 3, expected an array of length 4");
    refuse<Texture>(R"({"width":1,"height":1,"data":[],"wrap":["Repeat"]})", "invalid length 1, expected an array of length 2");
    refuse<Texture>(R"({"width":1,"height":1,"data":[],"wrap":["repeat","Clamp"]})",
                    "unknown variant `repeat`, expected one of `Repeat`, `Clamp`, `Mirror`");
    refuse<Texture>(R"({"width":1,"data":[],"wrap":["Clamp","Clamp"]})", "missing field `height`");
    EXPECT_TRUE(schema::from_text<Texture>(R"({"width":4,"height":4,"data":[[1.5,0,0,1]],"wrap":["Clamp","Clamp"]})"));
}
