#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/records_schema.h"
#include "document/schema/schema.h"
#include "json/content.h"
#include "json/text_reader.h"
#include "document/layout_records.h"

using namespace tsr;
using Binding = ComponentBinding;

namespace {

template <class T>
std::vector<std::expected<T, std::string>> reads(const std::string& in) {
    std::vector<std::expected<T, std::string>> out;
    auto t = schema::from_text<T>(in);
    out.push_back(t ? t : std::unexpected(t.error().substr(0, t.error().find(" at line "))));
    out.push_back(schema::from_value<T>(*json::parse(in)));
    out.push_back(schema::from_content<T>(*json::parse_content(in)));
    return out;
}

template <class T>
void refuse(const std::string& in, const std::string& error) {
    for (auto& r : reads<T>(in)) {
        ASSERT_FALSE(r.has_value()) << in;
        EXPECT_EQ(r.error(), error) << in;
    }
}

}  // namespace

TEST(ComponentBindingRecord, MainWrittenFormAndReads) {
    component_binding::Main main{5, "Primary", {{12, 3}}, {}};
    const Binding bare{main};
    EXPECT_EQ(schema::to_text(bare), R"({"Main":{"family":5,"variant":"Primary","slots":{"12":3}}})");
    main.properties.push_back(ComponentProperty{1, "Label", 3, ComponentPropertyKind::Text});
    const Binding with{main};
    const std::string text = schema::to_text(with);
    EXPECT_EQ(text, R"({"Main":{"family":5,"variant":"Primary","slots":{"12":3},)"
                    R"("properties":[{"id":1,"name":"Label","slot":3,"kind":"Text"}]}})");
    for (auto& r : reads<Binding>(text)) {
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(*r, with);
    }
    for (auto& r : reads<Binding>(R"({"Main":{"family":5,"variant":"A"}})")) {
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_TRUE(std::get<component_binding::Main>(r->v).slots.empty());
    }
    refuse<Binding>(R"({"Main":{"variant":"A"}})", "missing field `family`");
    refuse<Binding>(R"({"Main":{"family":1,"variant":"A","properties":[{"id":1,"name":"x","slot":1,"kind":"Size"}]}})",
                    "unknown variant `Size`, expected one of `Text`, `Visibility`, `Fill`, `Opacity`, `Variant`");
    refuse<Binding>(R"({"Main":{"family":1,"variant":"A","properties":[{"id":1,"name":"x","slot":1}]}})",
                    "missing field `kind`");
    refuse<Binding>(R"("Main")", "invalid type: unit variant, expected struct variant");
}

TEST(ComponentBindingRecord, InstanceNodesCarryWholeBaselines) {
    InstanceNode node;
    node.source = 10;
    node.instance = 20;
    node.slot = 10;
    node.baseline = Shape::create(Geom{geom::Rect{{1, 2}, {3, 4}, 0}}, Style{});
    node.baseline->id = 10;
    const Binding inst{component_binding::Instance{7, {node}}};
    const std::string text = schema::to_text(inst);
    EXPECT_TRUE(text.starts_with(R"({"Instance":{"main":7,"nodes":[{"source":10,"instance":20,"slot":10,"baseline":{"id":10,)"))
        << text;
    for (auto& r : reads<Binding>(text)) {
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(*r, inst);
    }
    node.nested_main = 99;
    const std::string nested = schema::to_text(node);
    EXPECT_NE(nested.find(R"("slot":10,"nested_main":99,"baseline":)"), std::string::npos) << nested;
    EXPECT_EQ(schema::to_text(Binding{component_binding::Instance{7, {}}}), R"({"Instance":{"main":7,"nodes":[]}})");
    refuse<Binding>(R"({"Instance":{"main":7}})", "missing field `nodes`");
    refuse<Binding>(R"({"Instance":{"main":7,"nodes":[{"source":1,"instance":2,"slot":1}]}})", "missing field `baseline`");
}

TEST(ComponentBindingRecord, ValueTreeShapes) {
    const auto tree_error = [](const std::string& in) {
        auto r = schema::from_value<Binding>(*json::parse(in));
        return r ? std::string("read") : r.error();
    };
    EXPECT_EQ(tree_error(R"({"Main":{"family":1,"variant":"A"},"Instance":{"main":1,"nodes":[]}})"),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(tree_error("5"), "invalid type: integer `5`, expected string or map");
    EXPECT_EQ(tree_error(R"({"Main":{"family":1,"variant":"A","slots":{"12":1}}})"), "read");

    // Slot keys: the same rules from text and from a value tree, less the position.
    const std::string numeric = "invalid value: expected key to be a number in quotes";
    for (const auto& [key, error] : std::vector<std::pair<std::string, std::string>>{
             {"ab", numeric},
             {"12x", ""},
             {" 12", numeric},
             {"-1", "invalid value: integer `-1`, expected u64"},
             {"1.5", "invalid type: floating point `1.5`, expected u64"},
         }) {
        const std::string in = R"({"Main":{"family":1,"variant":"A","slots":{")" + key + R"(":1}}})";
        EXPECT_FALSE(schema::from_text<Binding>(in)) << in;
        if (!error.empty()) {
            auto t = schema::from_text<Binding>(in);
            EXPECT_EQ(t.error().substr(0, t.error().find(" at line ")), error) << in;
        }
        EXPECT_EQ(tree_error(in), error.empty() ? numeric : error) << in;
    }
}
