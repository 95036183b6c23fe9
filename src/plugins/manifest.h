#pragma once
// The records a plug-in's manifest table is read into.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/schema_decl.h"
#include "json/value.h"

struct lua_State;

namespace tsr::plugins {

inline constexpr std::string_view kDefaultCategory = "Commands";
constexpr std::string_view default_parameter_kind() { return "number"; }

// One input of an action.
struct Parameter {
    std::string id;
    std::string label;
    std::string kind{default_parameter_kind()};
    json::Value default_value;
    std::optional<double> min;
    std::optional<double> max;
    friend bool operator==(const Parameter&, const Parameter&) = default;

    static std::expected<Parameter, std::string> from_lua(lua_State* L, int index);
};

// One command of a plug-in; its `run` function stays in the plug-in's Lua state.
struct Action {
    std::string id;
    std::string name;
    std::string category{kDefaultCategory};
    std::string description;
    std::vector<Parameter> parameters;
    bool tool = false;
    std::optional<std::string> event;
    friend bool operator==(const Action&, const Action&) = default;

    static std::expected<Action, std::string> from_lua(lua_State* L, int index);
};

struct Plugin {
    std::string id;
    std::string name;
    std::string version;
    std::uint32_t api = 0;
    std::string description;
    std::vector<Action> actions;
    // Not part of the manifest: the host fills them in when it accepts the plug-in.
    std::string source;
    bool enabled = false;
    friend bool operator==(const Plugin&, const Plugin&) = default;

    // Reads the manifest table at `index`. Functions, threads and light userdata inside it are
    // passed over, so a plug-in may keep its handlers in the manifest.
    static std::expected<Plugin, std::string> from_lua(lua_State* L, int index);
};

const schema::RecordDesc& describe(schema::tag<Parameter>);
const schema::RecordDesc& describe(schema::tag<Action>);
const schema::RecordDesc& describe(schema::tag<Plugin>);

}  // namespace tsr::plugins
