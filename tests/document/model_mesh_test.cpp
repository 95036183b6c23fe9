#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/records_schema.h"
#include "document/scene_records.h"
#include "document/schema/schema.h"

#include "document/three_forms.h"

using namespace tsr;

using namespace tsr::testing::three_forms;

TEST(PrimitiveRecord, Forms) {
    for (const char* in : {"{}", "[]"}) EXPECT_EQ(read_same<Primitive>(in), Primitive{});
    const Primitive seven = read_same<Primitive>("[[[0,1,2]],[],[],[],[],[],[0]]");
    EXPECT_EQ(seven.positions, (std::vector<std::array<float, 3>>{{0, 1, 2}}));
    EXPECT_EQ(seven.indices, (std::vector<std::uint32_t>{0}));
    EXPECT_FALSE(seven.material);
    EXPECT_EQ(read_same<Primitive>(R"({"material":0,"colors":[[1,1,1,1]]})").material, 0u);
    EXPECT_EQ(read_same<Primitive>(R"({"joints":[[0,1,2,65535]],"indices":[4294967295]})").joints[0][3], 65535);
    EXPECT_EQ(schema::to_text(seven),
              R"({"positions":[[0.0,1.0,2.0]],"normals":[],"uvs":[],"tangents":[],"joints":[],"weights":[],)"
              R"("indices":[0],"material":null})");

    refuse<Primitive>(R"({"positions":[0,1,2,3,4,5]})", "invalid type: integer `0`, expected an array of length 3");
    // Too many numbers in an entry: each source words it its own way.
    for (auto& r : reads<Primitive>(R"({"uvs":[[0,1,2]]})")) EXPECT_FALSE(r.has_value());
    refuse<Primitive>(R"({"joints":[[0,1,2]]})", "invalid length 3, expected an array of length 4");
    refuse<Primitive>(R"({"joints":[[0,1,2,65536]]})", "invalid value: integer `65536`, expected u16");
    refuse<Primitive>(R"({"indices":[4294967296]})", "invalid value: integer `4294967296`, expected u32");
    refuse<Primitive>(R"({"normals":null})", "invalid type: null, expected a sequence");
    refuse<Primitive>(R"({"material":-1})", "invalid value: integer `-1`, expected usize");
    refuse<Primitive>("3", "invalid type: integer `3`, expected struct Primitive");
    EXPECT_FALSE(schema::from_text<Primitive>("[[],[],[],[],[],[],[],null,[]]"));
    EXPECT_FALSE(schema::from_text<Primitive>(R"({"indices":[],"indices":[]})"));
}

TEST(MeshRecord, Forms) {
    for (const char* in : {"{}", "[]"}) EXPECT_EQ(read_same<Mesh>(in), Mesh{});
    EXPECT_EQ(read_same<Mesh>(R"(["Body"])").name, "Body");
    EXPECT_EQ(read_same<Mesh>(R"({"primitives":[{}],"name":"B","x":{"y":[1]}})"), read_same<Mesh>(R"(["B",[{}]])"));
    refuse<Mesh>(R"({"name":null})", "invalid type: null, expected a string");
    EXPECT_FALSE(schema::from_text<Mesh>(R"(["B",[],[]])"));
    EXPECT_FALSE(schema::from_text<std::vector<Mesh>>(R"([{},3])"));
}

TEST(SkinRecord, Forms) {
    EXPECT_EQ(read_same<Skin>("[]"), Skin{});
    const Skin s = read_same<Skin>(R"({"joints":[1,2],"inverse_bind":[[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]]})");
    EXPECT_EQ(s.joints, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(s.inverse_bind[0][3][3], 1.0);
    refuse<Skin>(R"({"inverse_bind":[[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]]})",
                 "invalid type: integer `1`, expected an array of length 4");
    refuse<Skin>(R"({"joints":[-1]})", "invalid value: integer `-1`, expected u64");
    refuse<Skin>("true", "invalid type: boolean `true`, expected struct Skin");
}

TEST(AnimationRecord, Forms) {
    const Animation a = read_same<Animation>(
        R"({"name":"Walk","channels":[{"node":3,"path":"Rotation","interp":"CubicSpline","times":[0,1],"values":[0]}]})");
    ASSERT_EQ(a.channels.size(), 1u);
    EXPECT_EQ(a.channels[0].path, ChannelPath::Rotation);
    EXPECT_EQ(a.channels[0].interp, Interpolation::CubicSpline);
    EXPECT_EQ(schema::to_text(a),
              R"({"name":"Walk","channels":[{"node":3,"path":"Rotation","interp":"CubicSpline","times":[0.0,1.0],"values":[0.0]}]})");
    refuse<Animation>(R"({"channels":[{"node":3,"path":"Scale","times":[],"values":[]}]})", "missing field `interp`");
    refuse<Animation>(R"({"channels":[[3,"Scale","Step",[]]]})", "invalid length 4, expected struct Channel with 5 elements");
    refuse<Animation>(R"({"channels":[[3,"Weights","Step",[],[]]]})",
                      "unknown variant `Weights`, expected one of `Translation`, `Rotation`, `Scale`");
}
