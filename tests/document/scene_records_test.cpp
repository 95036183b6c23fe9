#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/records_schema.h"
#include "document/scene_records.h"
#include "document/schema/schema.h"

#include "document/three_forms.h"

using namespace tsr;

using namespace tsr::testing::three_forms;

TEST(SceneRecord, Defaults) {
    for (const char* in : {"{}", "[]"}) {
        const Scene s = read_same<Scene>(in);
        EXPECT_TRUE(s.objects.empty());
        EXPECT_EQ(s.camera, Camera{});
        EXPECT_EQ(s.camera.position, (std::array<double, 3>{0, 0, 5}));
        EXPECT_FALSE(s.imported_camera);
        ASSERT_EQ(s.lights.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<light_kind::Directional>(s.lights[0].kind.v));
        EXPECT_EQ(s.lights[0].direction, (std::array<double, 3>{-0.4, -0.6, -1.0}));
        EXPECT_EQ(s.lights[0].intensity, 2.0);
        EXPECT_EQ(s.ambient, (std::array<double, 3>{0.12, 0.12, 0.12}));
        EXPECT_TRUE(s.imported_lights);
    }
    EXPECT_TRUE(read_same<Scene>(R"({"lights":[]})").lights.empty());
    EXPECT_EQ(read_same<Scene>(R"({"imported_camera":[7,2],"ambient":[1,1,1],"x":[{}]})").imported_camera,
              (ImportedCamera{7, 2}));
    EXPECT_FALSE(read_same<Scene>(R"({"imported_camera":null})").imported_camera);
    EXPECT_FALSE(read_same<Scene>(R"({"imported_lights":false})").imported_lights);
}

TEST(SceneRecord, Errors) {
    refuse<Scene>(R"({"imported_camera":[7]})", "invalid length 1, expected a tuple of size 2");
    refuse<Scene>(R"({"imported_camera":[-1,2]})", "invalid value: integer `-1`, expected u64");
    refuse<Scene>(R"({"imported_camera":[1,-2]})", "invalid value: integer `-2`, expected usize");
    refuse<Scene>(R"({"imported_camera":{"a":1}})", "invalid type: map, expected a tuple of size 2");
    refuse<Scene>(R"({"ambient":[1,1]})", "invalid length 2, expected an array of length 3");
    refuse<Scene>(R"({"imported_lights":null})", "invalid type: null, expected a boolean");
    refuse<Scene>(R"({"imported_lights":1})", "invalid type: integer `1`, expected a boolean");
    refuse<Scene>("3", "invalid type: integer `3`, expected struct Scene");
    EXPECT_FALSE(schema::from_text<Scene>("[[],{},null,[],[0,0,0],true,1]"));
    EXPECT_FALSE(schema::from_text<Scene>(R"({"camera":{},"camera":{}})"));
}

TEST(ModelRecord, Forms) {
    for (const char* in : {"{}", "[]"}) EXPECT_EQ(read_same<Model>(in), Model{});
    const Model three = read_same<Model>(R"([[{"name":"M"}],[{"name":"root"}],[0]])");
    EXPECT_EQ(three.meshes.size(), 1u);
    EXPECT_EQ(three.nodes[0].name, "root");
    EXPECT_EQ(three.roots, (std::vector<std::uint64_t>{0}));
    refuse<Model>(R"({"roots":[-1]})", "invalid value: integer `-1`, expected u64");
    refuse<Model>(R"({"roots":[1.5]})", "invalid type: floating point `1.5`, expected u64");
    refuse<Model>(R"({"textures":null})", "invalid type: null, expected a sequence");
    EXPECT_FALSE(schema::from_text<Model>("[[],[],[],[],[],[],[],[],[],[]]"));
}

TEST(SceneObjectRecord, WrittenFormAndSharing) {
    Scene scene;
    scene.lights.clear();
    Model model;
    model.meshes.push_back(Mesh{"Box", {Primitive{}}});
    model.textures.push_back(Shared<Texture>(Texture{1, 1, {{0, 0, 0, 1}}, {TextureWrap::Repeat, TextureWrap::Clamp}}));
    model.lights.push_back(ModelLight{"Sun", {}, {1, 1, 1}, 1, std::nullopt});
    Object obj;
    obj.id = 42;
    obj.model = Shared<Model>(model);
    obj.opacity = 0.1f;
    scene.objects.push_back(obj);

    const std::string text = schema::to_text(obj);
    EXPECT_TRUE(text.starts_with(R"({"id":42,"name":"Model","model":{"meshes":[{"name":"Box","primitives":[)")) << text;
    EXPECT_TRUE(text.ends_with(R"("translation":[0.0,0.0,0.0],"rotation":[0.0,0.0,0.0],"scale":[1.0,1.0,1.0],)"
                               R"("animation":null,"time_offset":0.0,"time_scale":1.0,"looped":true,"opacity":0.1,"visible":true})"))
        << text;
    EXPECT_NE(schema::to_value(obj).to_text().find("\"opacity\":0.10000000149011612"), std::string::npos);

    const std::string whole = schema::to_text(scene);
    const Scene back = read_same<Scene>(whole);
    EXPECT_EQ(back, scene);
    const Scene copy = back;
    EXPECT_TRUE(copy.objects[0].model.shares_with(back.objects[0].model));
    auto measured = schema::count_project_size(scene);
    ASSERT_TRUE(measured.has_value());
    EXPECT_EQ(*measured, whole.size());

    const Object defaults = read_same<Object>(R"({"id":5})");
    EXPECT_EQ(defaults.name, "Model");
    EXPECT_TRUE(defaults.looped && defaults.visible);
    EXPECT_EQ(defaults.scale, (std::array<double, 3>{1, 1, 1}));
}
