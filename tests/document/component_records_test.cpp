#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/layout_records.h"
#include "document/records_schema.h"
#include "document/schema/schema.h"

#include "document/three_forms.h"

using namespace tsr;
using Binding = ComponentBinding;

using namespace tsr::testing::three_forms;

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

namespace {

// A document of one vector layer holding one frame with `binding`.
Document bound(ComponentBinding binding) {
    Document doc;
    Layer layer = Layer::with_name("Components");
    LayerKind::Vector vec;
    Shape s = Shape::create(Geom{geom::Rect{{0, 0}, {10, 10}, 0}}, Style{});
    s.layout.frame = true;
    s.layout.component = std::move(binding);
    vec.shapes.push_back(std::move(s));
    layer.kind.v = std::move(vec);
    doc.layers.push_back(std::move(layer));
    return doc;
}

ComponentBinding main_with(std::vector<ComponentProperty> properties) {
    return ComponentBinding{component_binding::Main{1, "Default", {}, std::move(properties)}};
}

std::string outcome(const std::expected<void, std::string>& r) { return r ? "" : r.error(); }

}  // namespace

TEST(ComponentCheck, MainsAndInstances) {
    const std::string props = "Component properties need unique IDs, names and valid field bindings";
    const std::string too_many = "A component can expose at most 256 properties";
    const std::string baselines = "Instance baselines cannot contain component bindings";
    using K = ComponentPropertyKind;
    auto numbered = [](std::size_t n) {
        std::vector<ComponentProperty> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(ComponentProperty{i, "P" + std::to_string(i), i, K::Text});
        return out;
    };
    std::string e120;
    for (int i = 0; i < 120; ++i) e120 += "\xc3\xa9";  // é, two bytes each

    InstanceNode plain;
    InstanceNode nested;
    nested.baseline->layout.component = main_with({});
    struct Case {
        const char* name;
        ComponentBinding binding;
        std::string error;
    } cases[] = {
        {"main without properties", main_with({}), ""},
        {"256 properties", main_with(numbered(256)), ""},
        {"257 properties", main_with(numbered(257)), too_many},
        {"name of 120 characters", main_with({{1, e120, 1, K::Text}}), ""},
        {"name of 121 characters", main_with({{1, e120 + "e", 1, K::Text}}), props},
        {"surrounding blanks", main_with({{1, "  Label ", 1, K::Text}}), ""},
        {"empty name", main_with({{1, "", 1, K::Text}}), props},
        {"blank name", main_with({{1, " \t\xe3\x80\x80", 1, K::Text}}), props},
        {"repeated id", main_with({{1, "A", 1, K::Text}, {1, "B", 2, K::Text}}), props},
        {"repeated name", main_with({{1, "A", 1, K::Text}, {2, "A", 2, K::Text}}), props},
        {"names differing in case", main_with({{1, "A", 1, K::Text}, {2, "a", 2, K::Text}}), ""},
        {"same slot and kind", main_with({{1, "A", 1, K::Fill}, {2, "B", 1, K::Fill}}), props},
        {"same slot, other kind", main_with({{1, "A", 1, K::Fill}, {2, "B", 1, K::Visibility}}), ""},
        {"instance of plain nodes", ComponentBinding{component_binding::Instance{1, {plain, plain}}}, ""},
        {"binding in a baseline", ComponentBinding{component_binding::Instance{1, {plain, nested}}}, baselines},
    };
    for (const Case& c : cases) {
        const Document doc = bound(c.binding);
        EXPECT_EQ(outcome(layout_components::validate_component_bindings(doc.layers)), c.error) << c.name;
        EXPECT_EQ(outcome(doc.validate()), c.error) << c.name;
    }
}

TEST(ComponentCheck, RunsAfterTheGridAndTokenChecks) {
    Document doc = bound(main_with({{1, "", 1, ComponentPropertyKind::Text}}));
    Shape& s = doc.layers[0].kind.vector()->shapes[0];
    s.layout.tokens.fill = 99;
    EXPECT_TRUE(outcome(doc.validate()).ends_with(" references a missing design variable"));
    s.layout.grid.column_span = 0;
    EXPECT_EQ(outcome(doc.validate()), "Grid anchors must be 0–1023 and spans must fit within 1024 tracks");
}

TEST(ComponentBindingRecord, PositionalBodiesAndNodes) {
    const std::string shape = schema::to_text(Shape::create(Geom{geom::Rect{{0, 0}, {1, 1}, 0}}, Style{}));
    // The positional body, never written, is read from text and from buffered content.
    for (auto r : {schema::from_text<Binding>(R"({"Main":[5,"A"]})"),
                   schema::from_content<Binding>(*json::parse_content(R"({"Main":[5,"A"]})"))}) {
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(std::get<component_binding::Main>(r->v).family, 5u);
    }
    for (auto r : {schema::from_text<Binding>(R"({"Main":[5]})"),
                   schema::from_content<Binding>(*json::parse_content(R"({"Main":[5]})"))}) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().substr(0, r.error().find(" at line ")),
                  "invalid length 1, expected struct variant ComponentBinding::Main with 4 elements");
    }
    const auto body = schema::from_text<Binding>(R"({"Main":5})");
    ASSERT_FALSE(body.has_value());
    EXPECT_TRUE(body.error().starts_with("invalid type: integer `5`, expected struct variant ComponentBinding::Main at"))
        << body.error();
    refuse<Binding>(R"({"Instance":{"main":7,"nodes":[[1,2]]}})",
                    "invalid length 2, expected struct InstanceNode with 5 elements");
    refuse<Binding>(R"({"Instance":{"main":7,"nodes":[[1,2,3]]}})",
                    "invalid length 4, expected struct InstanceNode with 5 elements");
    refuse<Binding>(R"({"Instance":{"main":7,"nodes":[[1,2,3,null]]}})",
                    "invalid length 4, expected struct InstanceNode with 5 elements");
    refuse<Binding>(R"({"Instance":{"main":7,"nodes":[true]}})", "invalid type: boolean `true`, expected struct InstanceNode");
    for (auto& r : reads<Binding>(R"({"Instance":{"main":7,"nodes":[[1,2,3,null,)" + shape + "]]}}")) {
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_FALSE(std::get<component_binding::Instance>(r->v).nodes[0].nested_main);
    }
}
