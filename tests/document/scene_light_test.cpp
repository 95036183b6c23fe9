#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/records_schema.h"
#include "document/scene_records.h"
#include "document/schema/schema.h"
#include "json/content.h"
#include "json/text_reader.h"

using namespace tsr;

namespace {

using Lights = std::vector<Light>;

// Text (position cut off), value tree and buffered content; the first error or the list.
std::vector<std::expected<Lights, std::string>> read_all(const std::string& in) {
    std::vector<std::expected<Lights, std::string>> out;
    auto t = schema::from_text<Lights>(in);
    out.push_back(t ? t : std::unexpected(t.error().substr(0, t.error().find(" at line "))));
    auto v = json::parse(in);
    out.push_back(v ? schema::from_value<Lights>(*v) : std::unexpected(std::string("unparsed")));
    auto c = json::parse_content(in);
    out.push_back(c ? schema::from_content<Lights>(*c) : std::unexpected(std::string("unparsed")));
    return out;
}

const std::string kPoint = R"({"kind":"Point","position":[0,2,3],"direction":[0,0,-1],"color":[1,1,1],"intensity":2)";

}  // namespace

TEST(SceneLights, Reads) {
    const struct {
        std::string in;
        std::size_t count;
    } cases[] = {
        {"[]", 0},
        {"[" + kPoint + "}]", 1},
        {"[" + kPoint + R"(,"range":null,"glow":{"a":[1]}}])", 1},
        {R"([["Directional",[0,0,0],[-0.4,-0.6,-1],[1,1,1],2,null],)" + kPoint + "}]", 2},
    };
    for (const auto& c : cases)
        for (auto& got : read_all(c.in)) {
            ASSERT_TRUE(got.has_value()) << c.in << " -> " << got.error();
            ASSERT_EQ(got->size(), c.count);
        }
    for (auto& got : read_all("[" + kPoint + R"(,"range":10}])")) {
        ASSERT_TRUE(got.has_value()) << got.error();
        const Light& l = got->front();
        EXPECT_TRUE(std::holds_alternative<light_kind::Point>(l.kind.v));
        EXPECT_EQ(l.position, (std::array<double, 3>{0, 2, 3}));
        EXPECT_EQ(l.intensity, 2.0);
        EXPECT_EQ(l.range, 10.0);
    }
    for (auto& got : read_all(R"([{"kind":{"Spot":{"inner":0,"outer":0.5,"x":1}},"position":[0,0,0],)"
                              R"("direction":[0,0,1],"color":[1,1,1],"intensity":-3}])")) {
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(std::get<light_kind::Spot>(got->front().kind.v), (light_kind::Spot{0, 0.5}));
        EXPECT_EQ(got->front().intensity, -3.0);
    }
}

TEST(SceneLights, Errors) {
    const std::string tail = R"(,"position":[0,0,0],"direction":[0,0,1],"color":[1,1,1],"intensity":1}])";
    const struct {
        std::string in;
        std::string error;
    } cases[] = {
        {"{}", "invalid type: map, expected a sequence"},
        {"[3]", "invalid type: integer `3`, expected struct Light"},
        {"[" + kPoint.substr(0, kPoint.find(",\"intensity\"")) + "}]", "missing field `intensity`"},
        {R"([{"position":[0,0,0]}])", "missing field `kind`"},
        {R"([["Directional",[0,0,0],[0,0,1],[1,1,1],2]])", "invalid length 5, expected struct Light with 6 elements"},
        {R"([{"kind":"Point","position":[0,0,0],"direction":[0,0,1],"color":[1,1],"intensity":1}])",
         "invalid length 2, expected an array of length 3"},
        {R"([{"kind":"Point","position":[0,0,0],"direction":[0,0,1],"color":[1,1,1],"intensity":"2"}])",
         "invalid type: string \"2\", expected f64"},
        {R"([{"kind":"Spot")" + tail, "invalid type: unit variant, expected struct variant"},
        {R"([{"kind":"point")" + tail, "unknown variant `point`, expected one of `Directional`, `Point`, `Spot`"},
        {R"([{"kind":{"Spot":{"inner":0.3}})" + tail, "missing field `outer`"},
        {R"([{"kind":{"Spot":{}})" + tail, "missing field `inner`"},
    };
    for (const auto& c : cases)
        for (auto& got : read_all(c.in)) {
            ASSERT_FALSE(got.has_value()) << c.in;
            EXPECT_EQ(got.error(), c.error) << c.in;
        }
    // A kind without data takes null only.
    for (auto& got : read_all(R"([{"kind":{"Point":0})" + tail)) {
        ASSERT_FALSE(got.has_value());
        EXPECT_TRUE(got.error().starts_with("invalid type: integer `0`, expected unit")) << got.error();
    }
}

TEST(SceneLights, SpotFieldsByPositionAndWrittenForm) {
    const std::string spot = R"([{"kind":{"Spot":[0.3,0.5]},"position":[0,0,0],"direction":[0,0,1],"color":[1,1,1],"intensity":1}])";
    auto text = schema::from_text<Lights>(spot);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(std::get<light_kind::Spot>(text->front().kind.v), (light_kind::Spot{0.3, 0.5}));
    auto tree = schema::from_value<Lights>(*json::parse(spot));
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(tree.error(), "invalid type: sequence, expected struct variant");
    auto one = schema::from_text<Lights>(R"([{"kind":{"Spot":[0.3]}}])");
    ASSERT_FALSE(one.has_value());
    EXPECT_TRUE(one.error().starts_with("invalid length 1, expected struct variant LightKind::Spot with 2 elements"));

    const std::string written = schema::to_text(*text);
    EXPECT_EQ(written, R"([{"kind":{"Spot":{"inner":0.3,"outer":0.5}},"position":[0.0,0.0,0.0],)"
                       R"("direction":[0.0,0.0,1.0],"color":[1.0,1.0,1.0],"intensity":1.0,"range":null}])");
    auto back = schema::from_text<Lights>(written);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, *text);
}
