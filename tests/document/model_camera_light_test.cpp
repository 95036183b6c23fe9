#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/records_schema.h"
#include "document/scene_records.h"
#include "document/schema/schema.h"
#include "json/text_reader.h"

using namespace tsr;

namespace {

template <class T>
std::expected<T, std::string> read_text(const std::string& in) {
    auto r = schema::from_text<T>(in);
    if (r) return r;
    return std::unexpected(r.error().substr(0, r.error().find(" at line ")));
}
template <class T>
std::expected<T, std::string> read_tree(const std::string& in) {
    return schema::from_value<T>(*json::parse(in));
}

struct Case {
    std::string in;
    std::string error;  // the same from text and tree; empty: reads
};

template <class T>
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        for (auto got : {read_text<T>(c.in), read_tree<T>(c.in)}) {
            if (c.error.empty()) {
                EXPECT_TRUE(got.has_value()) << c.in << " -> " << got.error();
            } else {
                ASSERT_FALSE(got.has_value()) << c.in;
                EXPECT_EQ(got.error(), c.error) << c.in;
            }
        }
}

std::string camera(const std::string& projection) { return R"({"name":"Cam","projection":)" + projection + "}"; }
std::string light(const std::string& rest) { return R"({"name":"Sun","kind":"Directional",)" + rest + "}"; }

}  // namespace

TEST(ModelCameraRecord, Projections) {
    for (const std::string& in : {camera(R"({"Perspective":{"yfov":1,"znear":0.1}})"),
                                 camera(R"({"Perspective":{"yfov":1,"aspect":null,"znear":0.1,"zfar":null,"x":2}})")}) {
        auto got = read_text<ModelCamera>(in);
        ASSERT_TRUE(got) << got.error();
        const auto& p = std::get<camera_projection::Perspective>(got->projection.v);
        EXPECT_EQ(p.yfov, 1.0);
        EXPECT_FALSE(p.aspect || p.zfar);
        EXPECT_EQ(*read_tree<ModelCamera>(in), *got);
    }
    auto ortho = read_tree<ModelCamera>(camera(R"({"Orthographic":{"xmag":2,"ymag":3}})"));
    ASSERT_TRUE(ortho) << ortho.error();
    EXPECT_EQ(std::get<camera_projection::Orthographic>(ortho->projection.v), (camera_projection::Orthographic{2, 3, 0, 1000}));

    // Positional fields come only from text.
    auto three = read_text<ModelCamera>(camera(R"({"Perspective":[1,null,0.1]})"));
    ASSERT_TRUE(three) << three.error();
    EXPECT_FALSE(std::get<camera_projection::Perspective>(three->projection.v).zfar);
    EXPECT_EQ(read_text<ModelCamera>(camera(R"({"Perspective":[1,null]})")).error(),
              "invalid length 2, expected struct variant CameraProjection::Perspective with 4 elements");
    EXPECT_EQ(read_tree<ModelCamera>(camera(R"({"Perspective":[1,null,0.1]})")).error(),
              "invalid type: sequence, expected struct variant");
    auto two = read_text<ModelCamera>(camera(R"({"Orthographic":[2,3]})"));
    ASSERT_TRUE(two) << two.error();
    EXPECT_EQ(std::get<camera_projection::Orthographic>(two->projection.v).zfar, 1000.0);

    const std::string written = schema::to_text(*three);
    EXPECT_EQ(written, R"({"name":"Cam","projection":{"Perspective":{"yfov":1.0,"aspect":null,"znear":0.1,"zfar":null}}})");
    EXPECT_EQ(*read_text<ModelCamera>(written), *three);

    check<ModelCamera>({
        {camera(R"({"Perspective":{"aspect":1,"znear":0.1,"zfar":9}})"), "missing field `yfov`"},
        {camera(R"({"Orthographic":{"xmag":2,"ymag":3,"zfar":null}})"), "invalid type: null, expected f64"},
        {camera(R"("Perspective")"), "invalid type: unit variant, expected struct variant"},
        {camera(R"({"Fisheye":{}})"), "unknown variant `Fisheye`, expected `Perspective` or `Orthographic`"},
        {R"({"projection":{"Orthographic":{"xmag":2,"ymag":3}}})", "missing field `name`"},
        {"7", "invalid type: integer `7`, expected struct ModelCamera"},
    });
}

TEST(ModelLightRecord, Forms) {
    auto sun = read_text<ModelLight>(light(R"("color":[1,1,1],"intensity":3)"));
    ASSERT_TRUE(sun) << sun.error();
    EXPECT_EQ(sun->intensity, 3.0);
    EXPECT_FALSE(sun->range);
    auto arr = read_text<ModelLight>(R"(["Sun","Point",[1,1,1],3,null])");
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_TRUE(std::holds_alternative<model_light_kind::Point>(arr->kind.v));
    auto spot = read_tree<ModelLight>(R"({"name":"S","kind":{"Spot":{"inner":0,"outer":0.78}},"color":[1,0,0],"intensity":1,"range":5})");
    ASSERT_TRUE(spot) << spot.error();
    EXPECT_EQ(std::get<model_light_kind::Spot>(spot->kind.v).outer, 0.78);
    EXPECT_EQ(spot->range, 5.0);
    EXPECT_EQ(schema::to_text(*spot),
              R"({"name":"S","kind":{"Spot":{"inner":0.0,"outer":0.78}},"color":[1.0,0.0,0.0],"intensity":1.0,"range":5.0})");

    check<ModelLight>({
        {light(R"("color":[1,1],"intensity":3)"), "invalid length 2, expected an array of length 3"},
        {R"({"name":"S","kind":{"Spot":{"inner":0}},"color":[1,1,1],"intensity":1})", "missing field `outer`"},
        {R"({"name":"S","kind":"Spot","color":[1,1,1],"intensity":1})",
         "invalid type: unit variant, expected struct variant"},
        {R"({"name":"S","kind":"Area","color":[1,1,1],"intensity":1})",
         "unknown variant `Area`, expected one of `Directional`, `Point`, `Spot`"},
        {R"(["Sun","Point",[1,1,1],3])", "invalid length 4, expected struct ModelLight with 5 elements"},
        {light(R"("color":[1,1,1])"), "missing field `intensity`"},
    });
    EXPECT_FALSE(read_text<ModelLight>(light(R"("color":[1,1,1,1],"intensity":3)")));
    EXPECT_FALSE(read_tree<ModelLight>(light(R"("color":[1,1,1,1],"intensity":3)")));
}
