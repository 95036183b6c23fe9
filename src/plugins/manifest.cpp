#include "plugins/manifest.h"

#include <lua.h>

#include "document/records_schema.h"
#include "plugins/lua_records.h"

namespace tsr::plugins {

using namespace schema;

const RecordDesc& describe(tag<Parameter>) {
    static const Record r{"Parameter",
                          field<&Parameter::id>("id"),
                          field<&Parameter::label>("label"),
                          field<&Parameter::kind, dflt>("kind"),
                          field<&Parameter::default_value, dflt>("default"),
                          field<&Parameter::min>("min"),
                          field<&Parameter::max>("max")};
    return r.desc;
}
const RecordDesc& describe(tag<Action>) {
    static const Record r{"Action",
                          field<&Action::id>("id"),
                          field<&Action::name>("name"),
                          field<&Action::category, dflt>("category"),
                          field<&Action::description, dflt>("description"),
                          field<&Action::parameters, dflt>("parameters"),
                          field<&Action::tool, dflt>("tool"),
                          field<&Action::event>("event")};
    return r.desc;
}
const RecordDesc& describe(tag<Plugin>) {
    static const Record r{"Plugin",
                          field<&Plugin::id>("id"),
                          field<&Plugin::name>("name"),
                          field<&Plugin::version>("version"),
                          field<&Plugin::api>("api"),
                          field<&Plugin::description, dflt>("description"),
                          field<&Plugin::actions, dflt>("actions")};
    return r.desc;
}

namespace {

// Values a manifest may hold that have no record form.
bool passed_over(lua_State* L, int i) {
    switch (lua_type(L, i)) {
        case LUA_TFUNCTION:
        case LUA_TTHREAD:
        case LUA_TLIGHTUSERDATA: return true;
        default: return false;
    }
}

// Beyond this nesting the original value is handed on and the reader's own depth limit speaks.
constexpr int kCopyDepth = 200;

bool push_kept(lua_State* L, int i, int memo, int depth);

// Pushes a copy of the table at `i` without the passed-over entries. Copies are remembered by
// original, so a table that contains itself still does and the reader refuses it.
bool push_table_copy(lua_State* L, int i, int memo, int depth) {
    lua_pushvalue(L, i);
    if (lua_rawget(L, memo) == LUA_TTABLE) return true;
    lua_pop(L, 1);
    lua_newtable(L);
    const int out = lua_gettop(L);
    lua_pushvalue(L, i);
    lua_pushvalue(L, out);
    lua_rawset(L, memo);
    if (lua_getmetatable(L, i)) lua_setmetatable(L, out);  // keeps the array marker
    const lua_Unsigned n = lua_rawlen(L, i);
    if (n > 0) {
        // Arrays close up over the elements passed over.
        lua_Integer k = 1;
        for (lua_Unsigned j = 1; j <= n; ++j) {
            lua_rawgeti(L, i, static_cast<lua_Integer>(j));
            if (passed_over(L, -1)) {
                lua_pop(L, 1);
                continue;
            }
            if (!push_kept(L, lua_gettop(L), memo, depth + 1)) return false;
            lua_rawseti(L, out, k++);
            lua_pop(L, 1);
        }
    }
    lua_pushnil(L);
    while (lua_next(L, i)) {
        const int key = lua_gettop(L) - 1;
        const bool in_array = lua_isinteger(L, key) && lua_tointeger(L, key) >= 1 &&
                              static_cast<lua_Unsigned>(lua_tointeger(L, key)) <= n;
        if (!in_array && !passed_over(L, key) && !passed_over(L, key + 1)) {
            if (!push_kept(L, key, memo, depth + 1) || !push_kept(L, key + 1, memo, depth + 1)) return false;
            lua_rawset(L, out);
        }
        lua_pop(L, 1);
    }
    return true;
}

bool push_kept(lua_State* L, int i, int memo, int depth) {
    if (!lua_checkstack(L, 8)) return false;
    if (lua_type(L, i) == LUA_TTABLE && depth < kCopyDepth) return push_table_copy(L, i, memo, depth);
    lua_pushvalue(L, i);
    return true;
}

template <class T>
std::expected<T, std::string> read_manifest_value(lua_State* L, int index) {
    const int top = lua_gettop(L);
    index = lua_absindex(L, index);
    if (!lua_checkstack(L, 16)) return std::unexpected(std::string("stack overflow"));
    lua_newtable(L);
    const int memo = lua_gettop(L);
    if (!push_kept(L, index, memo, 0)) {
        lua_settop(L, top);
        return std::unexpected(std::string("stack overflow"));
    }
    auto r = tsr::plugins::from_lua<T>(L, -1);
    lua_settop(L, top);
    return r;
}

}  // namespace

std::expected<Parameter, std::string> Parameter::from_lua(lua_State* L, int index) {
    return read_manifest_value<Parameter>(L, index);
}
std::expected<Action, std::string> Action::from_lua(lua_State* L, int index) {
    return read_manifest_value<Action>(L, index);
}
std::expected<Plugin, std::string> Plugin::from_lua(lua_State* L, int index) {
    return read_manifest_value<Plugin>(L, index);
}

}  // namespace tsr::plugins
