#include <gtest/gtest.h>

#include <string>

#include "document/layer.h"
#include "document/records_schema.h"
#include "tree_cases.h"

using namespace tsr;
using tree_cases::from_tree;
using tree_cases::run;

namespace {

// The written form of a default image, reused as the `pixels` value.
std::string pixels_text() {
    const std::string raster = schema::to_text(LayerKind{LayerKind::Raster{}});
    const std::string head = R"({"Raster":{"pixels":)";
    const auto end = raster.find(R"(,"origin":)");
    return raster.substr(head.size(), end - head.size());
}

}  // namespace

TEST(LayerKindFromTree, Variants) {
    auto v = from_tree<LayerKind>(R"({"Vector":{"shapes":[],"extra":1}})");
    ASSERT_TRUE(v) << v.error();
    EXPECT_TRUE(std::get<LayerKind::Vector>(v->v).shapes.empty());

    auto r = from_tree<LayerKind>(R"({"Raster":{"pixels":)" + pixels_text() + R"(,"rotation":1}})");
    ASSERT_TRUE(r) << r.error();
    const auto& raster = std::get<LayerKind::Raster>(r->v);
    EXPECT_EQ(raster.origin, (Pt{0, 0}));
    EXPECT_EQ(raster.size, (Pt{0, 0}));
    EXPECT_EQ(raster.rotation, 1.0f);
    EXPECT_EQ(raster.shear, 0.0f);
    EXPECT_EQ(schema::to_text(*r), R"({"Raster":{"pixels":)" + pixels_text() +
                                       R"(,"origin":{"x":0.0,"y":0.0},"size":{"x":0.0,"y":0.0},"rotation":1.0,"shear":0.0}})");

    // JSON text also takes the positional form, with trailing defaults.
    auto arr = schema::from_text<LayerKind>(R"({"Raster":[)" + pixels_text() + "]}");
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_EQ(std::get<LayerKind::Raster>(arr->v).rotation, 0.0f);
    auto short_arr = schema::from_text<LayerKind>(R"({"Raster":[]})");
    ASSERT_FALSE(short_arr);
    EXPECT_EQ(short_arr.error().substr(0, short_arr.error().rfind(" at line")),
              "invalid length 0, expected struct variant LayerKind::Raster with 5 elements");
}

TEST(LayerKindFromTree, Errors) {
    const std::string single = "invalid value: map, expected map with a single key";
    run<LayerKind>({
        {R"({"Vector":{}})", "missing field `shapes`"},
        {R"({"Vector":{"shapes":null}})", "invalid type: null, expected a sequence"},
        {R"({"Raster":{"origin":{"x":0,"y":0},"size":{"x":1,"y":1},"rotation":0,"shear":0}})",
         "missing field `pixels`"},
        {R"({"Raster":{"pixels":)" + pixels_text() + R"(,"rotation":null}})", "invalid type: null, expected f32"},
        {"\"Raster\"", "invalid type: unit variant, expected struct variant"},
        {R"({"Raster":[]})", "invalid type: sequence, expected struct variant"},
        {R"({"Raster":null})", "invalid type: null, expected struct variant"},
        {R"({"Raster":{},"Vector":{}})", single},
        {"{}", single},
        {R"({"raster":{}})", "unknown variant `raster`, expected `Vector` or `Raster`"},
        {"[1]", "invalid type: sequence, expected string or map"},
    });
}
