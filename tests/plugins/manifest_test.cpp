// Plug-in manifests read from Lua tables: field names in order, defaults, skipped keys and
// handlers, and the texts of wrong kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/schema/schema.h"
#include "plugins/lua_testing.h"
#include "plugins/manifest.h"

namespace tsr::plugins {
namespace {

std::vector<std::string_view> names_of(const schema::RecordDesc& d) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < d.count; ++i) out.push_back(d.fields[i].name);
    return out;
}

class Manifest : public testing::LuaTest {
public:
    template <class T>
    std::expected<T, std::string> load(const std::string& code) {
        int top = lua_gettop(L);
        eval(code);
        auto r = T::from_lua(L, -1);
        EXPECT_EQ(lua_gettop(L), top + 1);
        lua_settop(L, top);
        return r;
    }
    template <class T>
    std::string error(const std::string& code) {
        auto r = load<T>(code);
        EXPECT_FALSE(r.has_value()) << code;
        return r ? "" : r.error();
    }
};

TEST_F(Manifest, FieldNamesInDeclarationOrder) {
    EXPECT_EQ(names_of(describe(schema::tag<Plugin>{})),
              (std::vector<std::string_view>{"id", "name", "version", "api", "description", "actions"}));
    EXPECT_EQ(names_of(describe(schema::tag<Action>{})),
              (std::vector<std::string_view>{"id", "name", "category", "description", "parameters", "tool", "event"}));
    EXPECT_EQ(names_of(describe(schema::tag<Parameter>{})),
              (std::vector<std::string_view>{"id", "label", "kind", "default", "min", "max"}));
}

TEST_F(Manifest, ReadsARealManifestPassingOverHandlers) {
    auto p = load<Plugin>(R"(
        local function run(ctx, params) return params end
        return {
          id = "org.example.tidy", name = "Tidy", version = "0.3", api = 1, Name = "ignored",
          homepage = { deep = { 1, 2, { 3 } } },
          actions = {
            { id = "align", name = "Align", run = run, parameters = {
                { id = "gap", label = "Gap", min = 0, max = 10, default = 5 },
                { id = "mode", label = "Mode", kind = "text", default = "grid", check = run },
              } },
            run,
            { id = "brush", name = "Brush", category = "Tools", description = "d", tool = true,
              event = "selection_changed", run = run },
          },
        })");
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(p->id, "org.example.tidy");
    EXPECT_EQ(p->name, "Tidy");
    EXPECT_EQ(p->version, "0.3");
    EXPECT_EQ(p->api, 1u);
    EXPECT_EQ(p->description, "");
    EXPECT_EQ(p->source, "");
    EXPECT_FALSE(p->enabled);
    ASSERT_EQ(p->actions.size(), 2u);
    const Action& a = p->actions[0];
    EXPECT_EQ(a.category, "Commands");
    EXPECT_FALSE(a.tool);
    EXPECT_EQ(a.event, std::nullopt);
    ASSERT_EQ(a.parameters.size(), 2u);
    EXPECT_EQ(a.parameters[0].kind, "number");
    EXPECT_EQ(a.parameters[0].min, 0.0);
    EXPECT_EQ(a.parameters[0].max, 10.0);
    EXPECT_EQ(schema::to_text(a.parameters[0].default_value), "5");
    EXPECT_EQ(a.parameters[1].kind, "text");
    EXPECT_EQ(schema::to_text(a.parameters[1].default_value), "\"grid\"");
    EXPECT_EQ(a.parameters[1].min, std::nullopt);
    const Action& b = p->actions[1];
    EXPECT_EQ(b.category, "Tools");
    EXPECT_EQ(b.description, "d");
    EXPECT_TRUE(b.tool);
    EXPECT_EQ(b.event, "selection_changed");

    auto bare = load<Plugin>(R"({ id = "", name = "n", version = "", api = 0 })");
    ASSERT_TRUE(bare.has_value()) << bare.error();
    EXPECT_TRUE(bare->actions.empty());
}

TEST_F(Manifest, ParameterDefaultsAndValues) {
    auto only = load<Parameter>(R"({ id = "a", label = "A" })");
    ASSERT_TRUE(only.has_value()) << only.error();
    EXPECT_EQ(*only, (Parameter{"a", "A", "number", json::Value{}, std::nullopt, std::nullopt}));
    const struct {
        std::string lua, json;
    } defaults[] = {
        {"0.5", "0.5"},
        {"true", "true"},
        {"{1, 2, 3}", "[1,2,3]"},
        {"{}", "{}"},
        {"{ b = { true }, a = 1 }", R"({"a":1,"b":[true]})"},
        {"0/0", "null"},
        {"math.huge", "null"},
        {"function() end", "null"},
        {"{1, function() end, 3}", "[1,3]"},
    };
    for (const auto& c : defaults) {
        auto p = load<Parameter>("{ id = 'a', label = 'A', kind = 'odd', min = 9, max = 1, default = " + c.lua + " }");
        ASSERT_TRUE(p.has_value()) << c.lua << ": " << p.error();
        EXPECT_EQ(schema::to_text(p->default_value), c.json) << c.lua;
        EXPECT_EQ(p->kind, "odd");
        EXPECT_EQ(p->min, 9.0);
    }
}

TEST_F(Manifest, WrongKindsAreRefused) {
    EXPECT_EQ(error<Plugin>(R"({ name = "n", version = "1", api = 1 })"), "missing field `id`");
    EXPECT_EQ(error<Plugin>(R"({ id = "i", name = "n", api = 1 })"), "missing field `version`");
    EXPECT_EQ(error<Plugin>(R"({ id = "i", name = "n", version = "1" })"), "missing field `api`");
    EXPECT_EQ(error<Plugin>(R"({ id = "i", name = "n", version = "1", api = 1.0 })"),
              "invalid type: floating point `1.0`, expected u32");
    EXPECT_EQ(error<Plugin>(R"({ id = 7, name = "n", version = "1", api = 1 })"),
              "invalid type: integer `7`, expected a string");
    EXPECT_EQ(error<Plugin>(R"({ id = "i", name = "n", version = "1", api = 1, actions = { { name = "x" } } })"),
              "missing field `id`");
    EXPECT_EQ(error<Action>(R"({ id = "i", name = "n", tool = 1 })"), "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(error<Parameter>(R"({ id = "a" })"), "missing field `label`");
    EXPECT_EQ(error<Parameter>(R"({ id = "a", label = "A", min = "0" })"),
              "invalid type: string \"0\", expected f64");
    // A table whose only key is 5 has no array part: it is an object with a bad key.
    EXPECT_EQ(error<Parameter>(R"({ id = "a", label = "A", default = { [5] = 1 } })"),
              "invalid type: integer `5`, expected a string key");
    EXPECT_EQ(error<Parameter>(R"(local t = { id = "a", label = "A" }; t.default = { t }; return t)"),
              "recursive table detected");
}

}  // namespace
}  // namespace tsr::plugins
